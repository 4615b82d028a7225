import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { readRecalls, recallsKey, setWorkspaceLocalStorageScope } from '../documents';
import { ShellProvider } from '../shell';
import { browserShell, createFakeBridge, type FakeBridge } from '../shell/testing/fakeBridge';
import { media } from '../design';
import { RECALL_BOUNDS_KEY, RECALL_REWARD_MS, RecallWindow } from './RecallWindow';

function fakeWindow(label: string, minimized = true): FakeBridge {
  const fake = createFakeBridge();
  fake.bridge.metadata.windowLabel = label;
  for (const call of ['minimize', 'close', 'unminimize', 'show', 'set_focus', 'start_dragging']) fake.handle(`plugin:window|${call}`, () => null);
  fake.handle('plugin:window|is_minimized', () => minimized);
  fake.handle('plugin:window|scale_factor', () => 2);
  fake.handle('plugin:window|outer_position', () => ({ x: 200, y: 100 }));
  fake.handle('plugin:window|outer_size', () => ({ width: 800, height: 600 }));
  return fake;
}

const windowCalls = (fake: FakeBridge) => fake.calls.filter((call) => call.cmd.startsWith('plugin:window|')).map((call) => [call.cmd.slice(14), call.args.label]);

beforeEach(() => setWorkspaceLocalStorageScope('/w/standalone'));
afterEach(() => {
  setWorkspaceLocalStorageScope(null);
  vi.useRealTimers();
});

describe('the stand-alone recall window', () => {
  it('titles the page and focuses the text', async () => {
    render(
      <ShellProvider shell={browserShell()}>
        <RecallWindow />
      </ShellProvider>,
    );
    expect(document.title).toBe('ZORVA RECALL');
    await vi.waitFor(() => expect(screen.getByRole('textbox', { name: 'Recall text' })).toHaveFocus());
  });

  it('a blank text without a picture cannot be sent', () => {
    render(
      <ShellProvider shell={browserShell()}>
        <RecallWindow />
      </ShellProvider>,
    );
    fireEvent.change(screen.getByRole('textbox', { name: 'Recall text' }), { target: { value: '   ' } });
    expect(screen.getByRole('button', { name: 'ADD TO RECALL' })).toBeDisabled();
    fireEvent.keyDown(screen.getByRole('textbox', { name: 'Recall text' }), { key: 'Enter' });
    expect(readRecalls()).toEqual([]);
  });

  it('shows the home brand picture in its chrome', () => {
    render(
      <ShellProvider shell={browserShell()}>
        <RecallWindow />
      </ShellProvider>,
    );
    expect(screen.getByRole('img', { name: 'ZORVA' })).toHaveAttribute('src', media.brandHome);
  });

  it('sends a picture-only recall once on a double press, plays the reward, confirms, and closes 700 ms later', async () => {
    const fake = fakeWindow('recall-capture');
    const { rerender } = render(
      <ShellProvider shell={fake.shell}>
        <RecallWindow />
      </ShellProvider>,
    );
    const input = screen.getByTestId('recall-image-input');
    fireEvent.change(input, { target: { files: [new File([new Uint8Array([1, 2, 3])], 'a.png', { type: 'image/png' })] } });
    await screen.findByRole('button', { name: 'Remove image' });
    fireEvent.change(screen.getByRole('textbox', { name: 'TAG (optional)' }), { target: { value: 'snap' } });
    vi.useFakeTimers();
    const send = screen.getByRole('button', { name: 'ADD TO RECALL' });
    fireEvent.click(send);
    fireEvent.click(send);
    expect(readRecalls()).toHaveLength(1);
    expect(readRecalls()[0]).toMatchObject({ text: '', tag: 'snap' });
    expect(readRecalls()[0].imageDataUrl).toMatch(/^data:image\/png/);
    await act(async () => void vi.advanceTimersToNextFrame());
    expect(send).toHaveClass('recall-send-btn--reward');
    expect(screen.queryByRole('status')).toBeNull();
    await act(async () => void vi.advanceTimersByTime(RECALL_REWARD_MS - 1));
    expect(send).toHaveClass('recall-send-btn--reward');
    await act(async () => void vi.advanceTimersByTime(1));
    expect(screen.getByRole('status')).toHaveTextContent('Recall submitted.');
    await act(async () => void vi.advanceTimersByTime(699));
    expect(windowCalls(fake).filter(([call]) => call === 'close')).toEqual([]);
    await act(async () => void vi.advanceTimersByTime(1));
    expect(windowCalls(fake).filter(([call]) => call === 'close')).toEqual([['close', 'recall-capture']]);
    rerender(<p />);
  });

  it('keeps what the main window wrote before the send', () => {
    render(
      <ShellProvider shell={browserShell()}>
        <RecallWindow />
      </ShellProvider>,
    );
    // The main window's panel writes after this window opened.
    localStorage.setItem(recallsKey(), JSON.stringify([{ id: 'main', text: 'from main', tag: null, timestamp: 1 }]));
    fireEvent.change(screen.getByRole('textbox', { name: 'Recall text' }), { target: { value: 'from window' } });
    fireEvent.click(screen.getByRole('button', { name: 'ADD TO RECALL' }));
    expect(readRecalls().map((item) => item.text)).toEqual(['from window', 'from main']);
  });

  it('View All posts on the channel, minimises itself and brings the main window up', async () => {
    const posted: unknown[] = [];
    const listener = new BroadcastChannel('zorva-recall-nav');
    listener.onmessage = (event) => posted.push(event.data);
    const fake = fakeWindow('recall-capture');
    render(
      <ShellProvider shell={fake.shell}>
        <RecallWindow />
      </ShellProvider>,
    );
    fireEvent.click(screen.getByRole('button', { name: 'View All' }));
    await vi.waitFor(() => expect(windowCalls(fake).map(([call]) => call)).toContain('set_focus'));
    expect(windowCalls(fake).filter(([call]) => call !== 'start_dragging')).toEqual([
      ['minimize', 'recall-capture'],
      ['is_minimized', 'main'],
      ['unminimize', 'main'],
      ['show', 'main'],
      ['set_focus', 'main'],
    ]);
    await vi.waitFor(() => expect(posted).toEqual([{ type: 'open-recall-full' }]));
    listener.close();
  });

  it('saves its bounds in logical pixels when moved', async () => {
    const fake = fakeWindow('recall-capture');
    render(
      <ShellProvider shell={fake.shell}>
        <RecallWindow />
      </ShellProvider>,
    );
    await vi.waitFor(() => expect(fake.calls.filter((call) => call.cmd === 'plugin:event|listen')).toHaveLength(2));
    act(() => fake.emitEvent('zorva://moved', { x: 200, y: 100 }));
    await vi.waitFor(() => expect(JSON.parse(localStorage.getItem(RECALL_BOUNDS_KEY) ?? 'null')).toEqual({ x: 100, y: 50, width: 400, height: 300 }));
  });

  it('another window label saves no bounds', async () => {
    // The previous view's last save lands after its removal.
    await new Promise((resolve) => setTimeout(resolve, 20));
    localStorage.removeItem(RECALL_BOUNDS_KEY);
    const fake = fakeWindow('main');
    const view = render(
      <ShellProvider shell={fake.shell}>
        <RecallWindow />
      </ShellProvider>,
    );
    view.unmount();
    await Promise.resolve();
    expect(localStorage.getItem(RECALL_BOUNDS_KEY)).toBeNull();
    expect(fake.calls.filter((call) => call.cmd === 'plugin:event|listen')).toEqual([]);
  });
});
