import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  createSaveController,
  RETRY_DELAYS_MS,
  SAVE_ANSWER_LIMIT_MS,
  SAVE_DELAY_MS,
  SAVE_FAILED,
  SAVE_INTERVAL_MS,
  type SaveProblem,
} from './saveController';
import { NoteChangedElsewhere } from '../workspace';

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

describe('when saves fail', () => {
  // A backend that refuses every write until `up` is set, or takes it and never answers while
  // `hung` is; the draft slot records what it keeps.
  function offline(options: { storageFull?: boolean } = {}) {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const state = { up: false, hung: false, text: 'a' };
    const unanswered: (() => void)[] = [];
    const writes: string[] = [];
    const kept: { markdown: string; base: string }[] = [];
    const problems: SaveProblem[] = [];
    const events: string[] = [];
    const controller = createSaveController({
      serialize: () => state.text,
      async write(t) {
        events.push(`try ${t}`);
        if (state.hung) return new Promise<void>((resolve) => unanswered.push(resolve));
        if (!state.up) throw new TypeError('Failed to fetch');
        writes.push(t);
      },
      onSaved: (t) => events.push(`saved ${t}`),
      draft: {
        keep(markdown, base) {
          if (options.storageFull) return false;
          kept.push({ markdown, base });
          return true;
        },
        clear: () => void events.push('draft cleared'),
      },
      onProblem: (p) => problems.push(p),
    });
    controller.setSaved('a');
    const type = (t: string) => {
      state.text = t;
      controller.changed();
    };
    return { state, writes, kept, problems, events, controller, type, unanswered };
  }

  it('a save without an answer in time has failed: reported, kept and tried again; its late answer changes nothing', async () => {
    const s = offline();
    s.state.hung = true;
    s.type('a typed into a hang');
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS + SAVE_ANSWER_LIMIT_MS - 1);
    expect(s.problems).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(s.problems).toEqual([{ kept: true }]);
    expect(s.kept).toEqual([{ markdown: 'a typed into a hang', base: 'a' }]);
    expect(s.controller.isDirty()).toBe(true);
    // The backend answers again: the next try lands.
    s.state.hung = false;
    s.state.up = true;
    await vi.advanceTimersByTimeAsync(RETRY_DELAYS_MS[0]);
    expect(s.writes).toEqual(['a typed into a hang']);
    expect(s.problems).toEqual([{ kept: true }, null]);
    const settled = [...s.events];
    s.unanswered.forEach((answer) => answer());
    await vi.advanceTimersByTimeAsync(0);
    expect(s.events).toEqual(settled);
    s.controller.dispose();
  });

  it('a flush during a hang ends once the save has failed for want of an answer', async () => {
    const s = offline();
    s.state.hung = true;
    s.type('b');
    let done = false;
    void s.controller.flush().then(() => (done = true));
    await vi.advanceTimersByTimeAsync(SAVE_ANSWER_LIMIT_MS);
    expect(done).toBe(true);
    expect(s.problems).toEqual([{ kept: true }]);
    s.controller.dispose();
  });

  it('keeps the text on this device, reports it unsaved, and tries again by itself until the backend is back', async () => {
    const s = offline();
    s.type('a typed offline');
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    expect(s.kept).toEqual([{ markdown: 'a typed offline', base: 'a' }]);
    expect(s.problems).toEqual([{ kept: true }]);
    expect(s.controller.isDirty()).toBe(true);
    // No edit, no flush: the retries alone, each wait longer than the one before.
    await vi.advanceTimersByTimeAsync(RETRY_DELAYS_MS[0] + RETRY_DELAYS_MS[1]);
    expect(s.events.filter((e) => e.startsWith('try'))).toHaveLength(3);
    s.state.up = true;
    await vi.advanceTimersByTimeAsync(RETRY_DELAYS_MS[2]);
    expect(s.writes).toEqual(['a typed offline']);
    expect(s.events.slice(-2)).toEqual(['draft cleared', 'saved a typed offline']);
    expect(s.problems).toEqual([{ kept: true }, null]);
    expect(s.controller.isDirty()).toBe(false);
    // Saved: nothing is tried again.
    await vi.advanceTimersByTimeAsync(RETRY_DELAYS_MS.at(-1)! * 2);
    expect(s.events.filter((e) => e.startsWith('try'))).toHaveLength(4);
    s.controller.dispose();
  });

  it('edited back to the saved text while unsaved: nothing is unsaved, and the kept copy goes', async () => {
    const s = offline();
    s.type('a typed');
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    expect(s.problems).toEqual([{ kept: true }]);
    s.type('a');
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    expect(s.problems).toEqual([{ kept: true }, null]);
    expect(s.events.at(-1)).toBe('draft cleared');
    // Nothing left to try.
    await vi.advanceTimersByTimeAsync(RETRY_DELAYS_MS.at(-1)! * 2);
    expect(s.events.filter((e) => e.startsWith('try'))).toHaveLength(1);
    s.controller.dispose();
  });

  it('the network coming back is a trigger', async () => {
    const s = offline();
    s.type('b');
    await s.controller.flush();
    s.state.up = true;
    window.dispatchEvent(new Event('online'));
    await vi.advanceTimersByTimeAsync(0);
    expect(s.writes).toEqual(['b']);
    s.controller.dispose();
  });

  it('says when the text could not be kept on this device either', async () => {
    const s = offline({ storageFull: true });
    s.type('b');
    await s.controller.flush();
    expect(s.problems).toEqual([{ kept: false }]);
    s.controller.dispose();
  });

  // The panel's "what stays unsaved" reads this one answer.
  it('keepDraft answers null when nothing is unsaved, else whether the text is kept', async () => {
    const s = offline();
    expect(s.controller.keepDraft()).toBeNull();
    s.type('b');
    expect(s.controller.keepDraft()).toEqual({ kept: true });
    s.type('a');
    expect(s.controller.keepDraft()).toBeNull();
    s.type('c');
    await s.controller.drop();
    expect(s.controller.keepDraft()).toBeNull();

    const full = offline({ storageFull: true });
    full.type('b');
    expect(full.controller.keepDraft()).toEqual({ kept: false });
    full.controller.dispose();
  });

  it('an editor that ends, or a page that goes, keeps its unsaved text; a drop forgets it', async () => {
    const s = offline();
    s.type('typed then closed');
    window.dispatchEvent(new Event('pagehide'));
    expect(s.kept.at(-1)).toEqual({ markdown: 'typed then closed', base: 'a' });
    s.type('typed more then closed');
    s.controller.dispose();
    expect(s.kept.at(-1)).toEqual({ markdown: 'typed more then closed', base: 'a' });
    // After its end nothing is tried, also not on its former triggers.
    await vi.advanceTimersByTimeAsync(SAVE_INTERVAL_MS);
    expect(s.events.filter((e) => e.startsWith('try'))).toEqual([]);

    const d = offline();
    d.type('b');
    await d.controller.flush();
    await d.controller.drop();
    expect(d.events.at(-1)).toBe('draft cleared');
    expect(d.problems.at(-1)).toBeNull();
    await vi.advanceTimersByTimeAsync(RETRY_DELAYS_MS.at(-1)!);
    expect(d.events.filter((e) => e.startsWith('try'))).toHaveLength(1);
  });
});

describe('two editors of one note', () => {
  // One stored note with a version that moves on each change of its text, as both stores keep it;
  // a write names the version it was edited from and is refused over any other.
  function store(text: string) {
    const note = { text, version: 1 };
    const writes: string[] = [];
    let held: (() => void)[] = [];
    const state = { hold: false };
    const write = async (markdown: string, base: string | null): Promise<string> => {
      if (state.hold) await new Promise<void>((resolve) => held.push(resolve));
      if (base !== String(note.version)) throw new NoteChangedElsewhere({ content: note.text, version: String(note.version) });
      writes.push(markdown);
      if (markdown !== note.text) note.version += 1;
      note.text = markdown;
      return String(note.version);
    };
    const release = () => {
      const waiting = held;
      held = [];
      waiting.forEach((go) => go());
    };
    return { note, writes, write, state, release };
  }

  function editor(backing: ReturnType<typeof store>) {
    let text = backing.note.text;
    const problems: SaveProblem[] = [];
    const kept: { markdown: string; base: string }[] = [];
    const controller = createSaveController({
      serialize: () => text,
      write: backing.write,
      onSaved: () => undefined,
      onProblem: (problem) => problems.push(problem),
      draft: { keep: (markdown, base) => (kept.push({ markdown, base }), true), clear: () => undefined },
    });
    controller.setSaved(backing.note.text, String(backing.note.version));
    const type = (next: string) => {
      text = next;
      controller.changed();
    };
    return { controller, problems, kept, type };
  }

  beforeEach(() => vi.spyOn(console, 'error').mockImplementation(() => undefined));

  it('the second save from the same version is refused, kept as a draft and never tried again', async () => {
    const backing = store('start');
    const left = editor(backing);
    const right = editor(backing);
    left.type('start left');
    await left.controller.flush();
    right.type('start right');
    await right.controller.flush();
    expect(backing.note).toEqual({ text: 'start left', version: 2 });
    expect(right.problems).toEqual([{ kept: true, changedElsewhere: true }]);
    expect(right.kept).toEqual([{ markdown: 'start right', base: 'start' }]);
    // More typing is kept too, never written: no retry, no interval, no flush writes it.
    right.type('start right more');
    await vi.advanceTimersByTimeAsync(SAVE_INTERVAL_MS + RETRY_DELAYS_MS[RETRY_DELAYS_MS.length - 1]);
    await right.controller.flush();
    expect(backing.writes).toEqual(['start left']);
    expect(right.kept.at(-1)).toEqual({ markdown: 'start right more', base: 'start' });
    expect(right.controller.keepDraft()).toEqual({ kept: true, changedElsewhere: true });
    // The editor that saved goes on saving from its own new version.
    left.type('start left again');
    await left.controller.flush();
    expect(backing.note.text).toBe('start left again');
    expect(left.problems).toEqual([]);
    // Loaded afresh, the refused editor saves over what it now shows.
    right.controller.setSaved(backing.note.text, String(backing.note.version));
    right.type('start left again, then right');
    await right.controller.flush();
    expect(backing.note.text).toBe('start left again, then right');
    [left, right].forEach((e) => e.controller.dispose());
  });

  it('the member\'s own saves in quick succession each move the version they save from', async () => {
    const backing = store('a');
    const one = editor(backing);
    for (const text of ['a1', 'a12', 'a123']) {
      one.type(text);
      await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    }
    expect(backing.writes).toEqual(['a1', 'a12', 'a123']);
    expect(one.problems).toEqual([]);
    one.controller.dispose();
  });

  it('a save given up for want of an answer that lands later is taken as its own, and the next text follows it', async () => {
    const backing = store('a');
    const one = editor(backing);
    backing.state.hold = true;
    one.type('a hung');
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS + SAVE_ANSWER_LIMIT_MS);
    expect(one.problems).toEqual([{ kept: true }]);
    one.type('a hung, then more');
    // The hung save lands after all, just before the retry is answered.
    backing.state.hold = false;
    backing.release();
    await vi.advanceTimersByTimeAsync(RETRY_DELAYS_MS[0]);
    await one.controller.flush();
    expect(backing.writes).toEqual(['a hung', 'a hung, then more']);
    expect(backing.note.text).toBe('a hung, then more');
    expect(one.problems).toEqual([{ kept: true }, null]);
    one.controller.dispose();
  });

  it('a text already stored by another editor is no conflict', async () => {
    const backing = store('x');
    const [left, right] = [editor(backing), editor(backing)];
    left.type('same words');
    right.type('same words');
    await left.controller.flush();
    await right.controller.flush();
    expect(right.problems).toEqual([]);
    expect(right.controller.isDirty()).toBe(false);
    [left, right].forEach((e) => e.controller.dispose());
  });
});
