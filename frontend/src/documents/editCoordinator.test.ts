import { afterEach, describe, expect, it, vi } from 'vitest';
import { createFakeBridge } from '../shell/testing/fakeBridge';
import { CLOSE_GUARD_LIMIT_MS, CLOSE_REQUESTED_EVENT, STILL_SAVING_EVERY_MS, listenForCloseRequests } from '../shell';
import { drop, flush, flushAll, register, track } from './editCoordinator';

afterEach(() => vi.useRealTimers());

function editor(order: string[], name: string, ms = 0) {
  return {
    flush: () => new Promise<void>((resolve) => setTimeout(() => (order.push(`flushed ${name}`), resolve()), ms)),
    drop: async () => void order.push(`dropped ${name}`),
  };
}

describe('the edit coordinator', () => {
  it('flushes one editor, all of them, and the ones already on their way out', async () => {
    const order: string[] = [];
    const stopA = register('a', editor(order, 'a'));
    const stopB = register('b', editor(order, 'b'));
    await flush('a');
    expect(order).toEqual(['flushed a']);
    stopB();
    void track(new Promise<void>((resolve) => setTimeout(() => (order.push('leaving b'), resolve()), 5)));
    await flushAll();
    expect(order.slice(1).sort()).toEqual(['flushed a', 'leaving b']);
    await drop('a');
    expect(order.at(-1)).toBe('dropped a');
    stopA();
  });

  it('a window close, from the title bar or the window manager, waits for the flush before closing', async () => {
    const order: string[] = [];
    const stop = register('slow', editor(order, 'slow', 50));
    const fake = createFakeBridge({ 'plugin:window|close': () => void order.push('closed') });
    await fake.shell.window.close();
    expect(order).toEqual(['flushed slow', 'closed']);

    await listenForCloseRequests(fake.shell);
    fake.emitEvent(CLOSE_REQUESTED_EVENT, null);
    await vi.waitFor(() => expect(order).toEqual(['flushed slow', 'closed', 'flushed slow', 'closed']));
    stop();
  });

  it('a flush that hangs holds the close for at most the limit', async () => {
    vi.useFakeTimers();
    const order: string[] = [];
    const stop = register('hung', { flush: () => new Promise<void>(() => undefined), drop: async () => undefined });
    const fake = createFakeBridge({ 'plugin:window|close': () => void order.push('closed') });
    const closing = fake.shell.window.close();
    await vi.advanceTimersByTimeAsync(CLOSE_GUARD_LIMIT_MS - 1);
    expect(order).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    await closing;
    expect(order).toEqual(['closed']);
    stop();
  });

  // The native side closes a few seconds after a window-manager close unless the page keeps saying
  // it is still saving; a save longer than that still lands before the window goes.
  it('a window-manager close during a slow save says it is still saving until the save lands', async () => {
    vi.useFakeTimers();
    const order: string[] = [];
    const stop = register('slow', editor(order, 'slow', 5_000));
    const fake = createFakeBridge({
      'plugin:window|hold_close': () => void order.push('still saving'),
      'plugin:window|close': () => void order.push('closed'),
    });
    await listenForCloseRequests(fake.shell);
    fake.emitEvent(CLOSE_REQUESTED_EVENT, null);
    await vi.advanceTimersByTimeAsync(5_000 - 1);
    expect(order).toEqual(Array(Math.ceil(5_000 / STILL_SAVING_EVERY_MS)).fill('still saving'));
    await vi.advanceTimersByTimeAsync(1);
    await vi.waitFor(() => expect(order.slice(-2)).toEqual(['flushed slow', 'closed']));
    stop();
  });
});
