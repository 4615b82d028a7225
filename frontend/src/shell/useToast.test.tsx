import { act, renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { TOAST_MS, useToast } from './useToast';

describe('useToast', () => {
  afterEach(() => vi.useRealTimers());

  it('clears a toast after its time, and a later one restarts the time', () => {
    vi.useFakeTimers();
    const { result } = renderHook(() => useToast());
    act(() => result.current[1]('Saved.'));
    act(() => vi.advanceTimersByTime(TOAST_MS - 100));
    act(() => result.current[1]('Posted.'));
    act(() => vi.advanceTimersByTime(TOAST_MS - 100));
    expect(result.current[0]).toBe('Posted.');
    act(() => vi.advanceTimersByTime(100));
    expect(result.current[0]).toBeNull();
  });

  it('starts no timer for a toast asked for after the screen has gone', () => {
    vi.useFakeTimers();
    const { result, unmount } = renderHook(() => useToast());
    const show = result.current[1];
    unmount();
    show('Too late.');
    expect(vi.getTimerCount()).toBe(0);
  });
});
