import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createSaveController, SAVE_DELAY_MS, SAVE_FAILED, SAVE_INTERVAL_MS } from './saveController';

function setup(options: { write?: (text: string) => Promise<void> } = {}) {
  let text = 'a';
  const writes: string[] = [];
  const saved: string[] = [];
  const controller = createSaveController({
    serialize: () => text,
    write: options.write ?? (async (t) => void writes.push(t)),
    onSaved: (t) => saved.push(t),
  });
  controller.setSaved('a');
  return {
    controller,
    writes,
    saved,
    type(next: string) {
      text = next;
      controller.changed();
    },
    set(next: string) {
      text = next;
    },
  };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('when a document is saved', () => {
  it('writes 2,000 ms after the last change, each change restarting the wait', async () => {
    const s = setup();
    s.type('ab');
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS - 1);
    s.type('abc');
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS - 1);
    expect(s.writes).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(s.writes).toEqual(['abc']);
    expect(s.saved).toEqual(['abc']);
    s.controller.dispose();
  });

  it('writes every 120,000 ms only when the text differs from the last saved one', async () => {
    const s = setup();
    await vi.advanceTimersByTimeAsync(SAVE_INTERVAL_MS);
    expect(s.writes).toEqual([]);
    s.set('changed without an input event');
    await vi.advanceTimersByTimeAsync(SAVE_INTERVAL_MS);
    expect(s.writes).toEqual(['changed without an input event']);
    await vi.advanceTimersByTimeAsync(SAVE_INTERVAL_MS);
    expect(s.writes).toHaveLength(1);
    s.controller.dispose();
  });

  it('runs one save at a time: a timer during a save does nothing, a flush waits and then writes the latest', async () => {
    let release!: () => void;
    const writes: string[] = [];
    const s = setup({
      write: (t) => {
        writes.push(t);
        return new Promise<void>((resolve) => (release = resolve));
      },
    });
    s.type('one');
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    expect(writes).toEqual(['one']);
    s.type('two');
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    expect(writes).toEqual(['one']);
    const flushed = s.controller.flush();
    let done = false;
    void flushed.then(() => (done = true));
    await vi.advanceTimersByTimeAsync(0);
    expect(done).toBe(false);
    release();
    await vi.advanceTimersByTimeAsync(0);
    expect(writes).toEqual(['one', 'two']);
    release();
    await flushed;
    expect(s.controller.isDirty()).toBe(false);
    s.controller.dispose();
  });

  it('flush cancels the delayed save and writes at once; an unchanged text is never written', async () => {
    const s = setup();
    await s.controller.flush();
    expect(s.writes).toEqual([]);
    s.type('b');
    await s.controller.flush();
    expect(s.writes).toEqual(['b']);
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    expect(s.writes).toEqual(['b']);
    s.controller.dispose();
  });

  it('logs a failed save, keeps the text unsaved and tries again at the next trigger; flush still resolves', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    let fail = true;
    const writes: string[] = [];
    const s = setup({
      write: async (t) => {
        if (fail) throw new Error('disk full');
        writes.push(t);
      },
    });
    s.type('b');
    await expect(s.controller.flush()).resolves.toBeUndefined();
    expect(log).toHaveBeenCalledWith(SAVE_FAILED, expect.any(Error));
    expect(s.controller.isDirty()).toBe(true);
    fail = false;
    await vi.advanceTimersByTimeAsync(SAVE_INTERVAL_MS);
    expect(writes).toEqual(['b']);
    s.controller.dispose();
  });

  it('drop waits for the save in flight and forgets what is pending', async () => {
    let release!: () => void;
    const writes: string[] = [];
    const s = setup({
      write: (t) => {
        writes.push(t);
        return new Promise<void>((resolve) => (release = resolve));
      },
    });
    s.type('one');
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    s.type('two');
    const dropped = s.controller.drop();
    release();
    await dropped;
    await s.controller.flush();
    await vi.advanceTimersByTimeAsync(SAVE_INTERVAL_MS);
    expect(writes).toEqual(['one']);
  });
});
