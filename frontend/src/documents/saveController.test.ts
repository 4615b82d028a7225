import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createSaveController, SAVE_DELAY_MS, SAVE_FAILED, SAVE_INTERVAL_MS } from './saveController';

/**
 * A controller over a text that starts saved as "a". Writes are recorded; with `hold` each one
 * finishes only when `release` is called, as on a slow disk.
 */
function setup(options: { write?: (text: string) => Promise<void>; hold?: boolean } = {}) {
  let text = 'a';
  let release: () => void = () => undefined;
  const writes: string[] = [];
  const saved: string[] = [];
  const record = async (t: string) => {
    writes.push(t);
    if (options.hold) await new Promise<void>((resolve) => (release = resolve));
  };
  const controller = createSaveController({
    serialize: () => text,
    write: options.write ?? record,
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
    release: () => release(),
  };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

// type: an edit with its input event; set: the text changes without one; wait: time passes;
// flush: a flush awaited; writes: what has been written so far.
type Step = ['type', string] | ['set', string] | ['wait', number] | ['flush'] | ['writes', string[]];

describe('when a document is saved', () => {
  const cases: { name: string; steps: Step[] }[] = [
    {
      name: 'writes 2,000 ms after the last change, each change restarting the wait',
      steps: [
        ['type', 'ab'],
        ['wait', SAVE_DELAY_MS - 1],
        ['type', 'abc'],
        ['wait', SAVE_DELAY_MS - 1],
        ['writes', []],
        ['wait', 1],
        ['writes', ['abc']],
      ],
    },
    {
      name: 'writes every 120,000 ms only when the text differs from the last saved one',
      steps: [
        ['wait', SAVE_INTERVAL_MS],
        ['writes', []],
        ['set', 'changed without an input event'],
        ['wait', SAVE_INTERVAL_MS],
        ['writes', ['changed without an input event']],
        ['wait', SAVE_INTERVAL_MS],
        ['writes', ['changed without an input event']],
      ],
    },
    {
      name: 'flush cancels the delayed save and writes at once; an unchanged text is never written',
      steps: [['flush'], ['writes', []], ['type', 'b'], ['flush'], ['writes', ['b']], ['wait', SAVE_DELAY_MS], ['writes', ['b']]],
    },
  ];

  it.each(cases)('$name', async ({ steps }) => {
    const s = setup();
    for (const [index, step] of steps.entries()) {
      if (step[0] === 'type') s.type(step[1]);
      else if (step[0] === 'set') s.set(step[1]);
      else if (step[0] === 'wait') await vi.advanceTimersByTimeAsync(step[1]);
      else if (step[0] === 'flush') await s.controller.flush();
      else expect(s.writes, `after step ${index}`).toEqual(step[1]);
    }
    // Every write that succeeded is reported saved.
    expect(s.saved).toEqual(s.writes);
    s.controller.dispose();
  });

  it('runs one save at a time: a timer during a save does nothing, a flush waits and then writes the latest', async () => {
    const s = setup({ hold: true });
    s.type('one');
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    expect(s.writes).toEqual(['one']);
    s.type('two');
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    expect(s.writes).toEqual(['one']);
    const flushed = s.controller.flush();
    let done = false;
    void flushed.then(() => (done = true));
    await vi.advanceTimersByTimeAsync(0);
    expect(done).toBe(false);
    s.release();
    await vi.advanceTimersByTimeAsync(0);
    expect(s.writes).toEqual(['one', 'two']);
    s.release();
    await flushed;
    expect(s.controller.isDirty()).toBe(false);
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
    const s = setup({ hold: true });
    s.type('one');
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    s.type('two');
    const dropped = s.controller.drop();
    s.release();
    await dropped;
    await s.controller.flush();
    await vi.advanceTimersByTimeAsync(SAVE_INTERVAL_MS);
    expect(s.writes).toEqual(['one']);
  });
});
