import { renderHook, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { usePlayableSource } from './usePlayableSource';

afterEach(() => vi.restoreAllMocks());

function stubFiles() {
  const fetched: string[] = [];
  vi.spyOn(globalThis, 'fetch').mockImplementation(async (input) => {
    fetched.push(String(input));
    return new Response('ID3 bytes', { headers: { 'Content-Type': 'audio/mpeg' } });
  });
  let made = 0;
  const create = vi.fn(() => `blob:app://localhost/${++made}`);
  const revoke = vi.fn();
  Object.assign(URL, { createObjectURL: create, revokeObjectURL: revoke });
  return { fetched, create, revoke };
}

describe('usePlayableSource', () => {
  it.each(['http:', 'https:'])('plays a file of an %s page from its own address', (protocol) => {
    const files = stubFiles();
    const { result } = renderHook(() => usePlayableSource('/battle.mp3', protocol));
    expect(result.current).toBe('/battle.mp3');
    expect(files.fetched).toEqual([]);
  });

  it("plays a file of the window's own scheme from a blob: address it gives back on leaving", async () => {
    const files = stubFiles();
    const { result, unmount } = renderHook(() => usePlayableSource('/battle.mp3', 'app:'));
    expect(result.current).toBeUndefined();
    await waitFor(() => expect(result.current).toBe('blob:app://localhost/1'));
    expect(files.fetched).toEqual(['/battle.mp3']);
    const blob = files.create.mock.calls[0] as unknown as [Blob];
    expect(blob[0].type).toBe('audio/mpeg');
    unmount();
    expect(files.revoke).toHaveBeenCalledWith('blob:app://localhost/1');
  });

  it('leaves the element without a source when the file cannot be read', async () => {
    const files = stubFiles();
    vi.mocked(fetch).mockImplementation(async () => new Response('asset not found', { status: 500 }));
    const { result } = renderHook(() => usePlayableSource('/battle.mp3', 'app:'));
    await waitFor(() => expect(fetch).toHaveBeenCalled());
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(result.current).toBeUndefined();
    expect(files.create).not.toHaveBeenCalled();
  });
});
