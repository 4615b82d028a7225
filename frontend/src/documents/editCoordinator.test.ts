import { afterEach, describe, expect, it, vi } from 'vitest';
import { createFakeBridge } from '../shell/testing/fakeBridge';
import { CLOSE_GUARD_LIMIT_MS, CLOSE_REQUESTED_EVENT, STILL_SAVING_EVERY_MS, listenForCloseRequests } from '../shell';
import { CLOSE_NOTICE_UNTIL_MS, CLOSE_RETRY_EVERY_MS, CLOSE_SAVE_FOR_MS, drop, flush, flushAll, register, strand, track } from './editCoordinator';
import { CLOSE_NOW, UNSAVED_HEADING, UNSAVED_KEPT, UNSAVED_LOST } from './unsavedNotice';
import { writeDraft } from './noteDrafts';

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

describe('a window close with text that does not land', () => {
  // An editor whose saves fail until `landsAfter` tries; unsaved while its last try failed.
  function failing(name: string, landsAfter = Infinity, kept = true) {
    const state = { tries: 0, saved: false };
    const editor = {
      flush: async () => {
        state.tries += 1;
        state.saved = state.tries >= landsAfter;
      },
      drop: async () => undefined,
      unsaved: () => (state.saved ? null : { name, kept, draftKey: `k-${name}` }),
    };
    return { state, stop: register(name, editor) };
  }
  const notice = () => document.querySelector('[role="alertdialog"]');

  it('keeps trying while a save can land, then lists what stays unsaved until "Close now"', async () => {
    vi.useFakeTimers();
    const order: string[] = [];
    const a = failing('Plan.md');
    const b = failing('Draft.md', Infinity, false);
    const fake = createFakeBridge({ 'plugin:window|close': () => void order.push('closed') });
    const closing = fake.shell.window.close();
    await vi.advanceTimersByTimeAsync(CLOSE_SAVE_FOR_MS - 1);
    expect(notice()).toBeNull();
    expect(a.state.tries).toBeGreaterThanOrEqual(CLOSE_SAVE_FOR_MS / CLOSE_RETRY_EVERY_MS - 1);
    await vi.advanceTimersByTimeAsync(1);
    expect(notice()?.textContent).toContain(UNSAVED_HEADING);
    const items = [...document.querySelectorAll('[role="alertdialog"] li')].map((li) => li.textContent);
    expect(items).toEqual([`Plan.md: ${UNSAVED_KEPT}`, `Draft.md: ${UNSAVED_LOST}`]);
    expect(order).toEqual([]);
    expect(document.activeElement?.textContent).toBe(CLOSE_NOW);
    (document.activeElement as HTMLButtonElement).click();
    await closing;
    expect(order).toEqual(['closed']);
    expect(notice()).toBeNull();
    a.stop();
    b.stop();
  });

  it('a save that lands on a later try closes without a notice; an unanswered notice ends before the limit', async () => {
    vi.useFakeTimers();
    const order: string[] = [];
    const fake = createFakeBridge({ 'plugin:window|close': () => void order.push('closed') });
    const landing = failing('Plan.md', 3);
    const first = fake.shell.window.close();
    await vi.advanceTimersByTimeAsync(3 * CLOSE_RETRY_EVERY_MS);
    await first;
    expect(order).toEqual(['closed']);
    expect(landing.state.tries).toBe(3);
    landing.stop();

    const stuck = failing('Plan.md');
    const second = fake.shell.window.close();
    await vi.advanceTimersByTimeAsync(CLOSE_NOTICE_UNTIL_MS - 1);
    expect(notice()).not.toBeNull();
    expect(order).toEqual(['closed']);
    await vi.advanceTimersByTimeAsync(1);
    await second;
    expect(order).toEqual(['closed', 'closed']);
    expect(notice()).toBeNull();
    stuck.stop();
  });

  it('names an editor on its way out whose save is still in flight, rather than waiting for it unsaid', async () => {
    vi.useFakeTimers();
    let answer: () => void = () => undefined;
    const inFlight = track(
      new Promise<void>((resolve) => (answer = resolve)),
      () => ({ name: 'Leaving.md', kept: true, draftKey: 'k-leaving' }),
    );
    const order: string[] = [];
    const fake = createFakeBridge({ 'plugin:window|close': () => void order.push('closed') });
    const closing = fake.shell.window.close();
    await vi.advanceTimersByTimeAsync(CLOSE_SAVE_FOR_MS);
    expect([...document.querySelectorAll('[role="alertdialog"] li')].map((li) => li.textContent)).toEqual([`Leaving.md: ${UNSAVED_KEPT}`]);
    (document.activeElement as HTMLButtonElement).click();
    await closing;
    expect(order).toEqual(['closed']);
    answer();
    await inFlight;
  });

  it('also names an editor already gone whose kept text has not landed since', async () => {
    vi.useFakeTimers();
    localStorage.clear();
    writeDraft('k-gone', { markdown: 'x', base: '', at: 1 });
    strand({ name: 'Gone.md', kept: true, draftKey: 'k-gone' });
    strand({ name: 'Landed.md', kept: true, draftKey: 'k-landed' });
    const fake = createFakeBridge({ 'plugin:window|close': () => undefined });
    const closing = fake.shell.window.close();
    await vi.advanceTimersByTimeAsync(CLOSE_SAVE_FOR_MS);
    expect([...document.querySelectorAll('[role="alertdialog"] li strong')].map((n) => n.textContent)).toEqual(['Gone.md']);
    localStorage.clear();
    await vi.advanceTimersByTimeAsync(CLOSE_NOTICE_UNTIL_MS);
    await closing;
  });
});
