// When a document is written: 2,000 ms after the last change, every 120,000 ms while open, and at
// once on `flush`; only when the serialised text differs from the last saved one, one save at a time.
// A failed save is only logged, but its text is kept on this device (the draft) and tried again
// on its own, sooner at first, so that text typed while the backend is unreachable lands once it
// is back, or survives the editor's end until the document is opened again. A save without an
// answer in time has failed too: a backend that hangs is not one that saved.
// Each save names the version of the note it was edited from (the one loaded, then each one this
// editor saved), and the store refuses it when the note has changed since — another pane, window
// or machine saved meanwhile. A refused text is never written over the newer one: it is kept as a
// draft, which the note's next open offers beside what is stored then.
import { withTimeout } from '../backend';
import { isNoteChangedElsewhere, type NoteVersion } from '../workspace';

export const SAVE_DELAY_MS = 2_000;
export const SAVE_INTERVAL_MS = 120_000;
/** The waits before each new try after failed saves; the last one repeats. */
export const RETRY_DELAYS_MS = [2_000, 4_000, 8_000, 15_000, 30_000];
export const SAVE_FAILED = '[zorva:documents] Save failed:';
/** How long a save waits for its answer before it counts as failed; its late answer is ignored. */
export const SAVE_ANSWER_LIMIT_MS = 10_000;

/** Where unsaved text is kept on this device. */
export interface DraftSlot {
  /** Keeps the text and the saved text it was edited from; false when it could not be kept. */
  keep(markdown: string, base: string): boolean;
  /** The document's text is saved: the kept copy goes. */
  clear(): void;
}

/**
 * Null while every save landed; after a failed one, whether its text is kept on this device, and
 * whether the store refused it because the note changed elsewhere (then no later save is tried).
 */
export type SaveProblem = { kept: boolean; changedElsewhere?: boolean } | null;

export interface SaveControllerOptions {
  serialize(): string;
  /**
   * Writes the text over `base`, the version it was edited from (null: not known), and answers
   * the version written; fails with `NoteChangedElsewhere` when the note is no longer at `base`.
   */
  write(markdown: string, base: NoteVersion | null): Promise<NoteVersion | void>;
  onSaved(markdown: string, at: number, version: NoteVersion | null): void;
  draft?: DraftSlot;
  onProblem?(problem: SaveProblem): void;
}

export interface SaveController {
  /**
   * The text last loaded or saved, and the version of the note it shows; the change test compares
   * against the text, and the next save names the version. Until one is set, and after null (the
   * text could not be shown), nothing is written: a surface that did not load never saves.
   */
  setSaved(markdown: string | null, version?: NoteVersion | null): void;
  lastSaved(): string;
  /** Any edit: restarts the 2,000 ms wait. */
  changed(): void;
  isDirty(): boolean;
  /** Cancels the delayed save, waits for one in flight, then writes when the text differs. */
  flush(): Promise<void>;
  /**
   * Waits for a save in flight, then forgets every pending change and stops all saving. Text the
   * store refused (the note changed elsewhere) stays kept: the store never had it.
   */
  drop(): Promise<void>;
  /**
   * Keeps unsaved text on this device now (the page goes, or the editor ends unsaved). Null when
   * nothing is unsaved (as `isDirty` reads it), else whether the text is kept.
   */
  keepDraft(): SaveProblem;
  /** Stops the timers; unsaved text stays on this device (the owner flushes first to write it). */
  dispose(): void;
}

export function createSaveController(options: SaveControllerOptions): SaveController {
  let saved: string | null = null;
  let base: NoteVersion | null = null;
  // The store refused a save: the note changed elsewhere, and this editor writes no more until
  // it is loaded afresh.
  let refused = false;
  // The text of the last save that failed without a clear answer: it may have landed all the same.
  let maybeLanded: string | null = null;
  let delay: ReturnType<typeof setTimeout> | null = null;
  let running: Promise<void> | null = null;
  let dropped = false;
  let problem: SaveProblem = null;
  let failures = 0;
  let retry: ReturnType<typeof setTimeout> | null = null;
  const interval: ReturnType<typeof setInterval> = setInterval(() => void attempt(), SAVE_INTERVAL_MS);

  const cancelDelay = () => {
    if (delay !== null) clearTimeout(delay);
    delay = null;
  };
  const cancelRetry = () => {
    if (retry !== null) clearTimeout(retry);
    retry = null;
  };
  const report = (next: SaveProblem) => {
    const same =
      problem === next ||
      (problem !== null && next !== null && problem.kept === next.kept && Boolean(problem.changedElsewhere) === Boolean(next.changedElsewhere));
    if (same) return;
    problem = next;
    options.onProblem?.(next);
  };
  const keep = (markdown: string, from: string): SaveProblem => {
    let kept = false;
    try {
      kept = options.draft?.keep(markdown, from) ?? false;
    } catch {
      kept = false;
    }
    return refused ? { kept, changedElsewhere: true } : { kept };
  };
  const landed = (markdown: string, version: NoteVersion | void) => {
    saved = markdown;
    base = typeof version === 'string' && version !== '' ? version : null;
    maybeLanded = null;
    failures = 0;
    options.draft?.clear();
    report(null);
    options.onSaved(markdown, Date.now(), base);
  };
  // The network coming back is a trigger too.
  const onOnline = () => void attempt();
  // A page that goes (a reload) takes its timers along: what is unsaved stays on this device.
  const onPageHide = () => void controller.keepDraft();
  if (typeof window !== 'undefined') {
    window.addEventListener('online', onOnline);
    window.addEventListener('pagehide', onPageHide);
  }
  const stop = () => {
    cancelDelay();
    cancelRetry();
    clearInterval(interval);
    if (typeof window !== 'undefined') {
      window.removeEventListener('online', onOnline);
      window.removeEventListener('pagehide', onPageHide);
    }
  };

  const serialize = (): string | null => {
    try {
      return options.serialize();
    } catch (error) {
      console.error(SAVE_FAILED, error);
      return null;
    }
  };

  // Edited back to the saved text: nothing is unsaved any more, and no kept copy may bring the
  // undone edit back.
  const settleUnchanged = () => {
    cancelRetry();
    if (problem === null) return;
    options.draft?.clear();
    report(null);
  };

  // A timer that fires during a save does nothing; the next trigger catches up.
  function attempt(): Promise<void> {
    if (running || dropped || saved === null) return running ?? Promise.resolve();
    const markdown = serialize();
    if (markdown === null) return Promise.resolve();
    if (markdown === saved) {
      settleUnchanged();
      return Promise.resolve();
    }
    if (refused) {
      report(keep(markdown, saved));
      return Promise.resolve();
    }
    cancelRetry();
    let again = false;
    running = (async () => {
      try {
        const version = await withTimeout(options.write(markdown, base), SAVE_ANSWER_LIMIT_MS, 'No answer to the save');
        if (dropped || saved === null) return;
        landed(markdown, version);
      } catch (error) {
        if (dropped || saved === null) return;
        if (isNoteChangedElsewhere(error)) {
          const current = error.current;
          // What is stored is this very text, or the text of an earlier save of this editor that
          // landed after its answer was given up on: nothing is lost, and the version is ours.
          if (current && current.content === markdown) {
            landed(markdown, current.version);
            return;
          }
          if (current && maybeLanded !== null && current.content === maybeLanded) {
            landed(maybeLanded, current.version);
            again = true;
            return;
          }
          console.error(SAVE_FAILED, error);
          refused = true;
          report(keep(markdown, saved));
          return;
        }
        console.error(SAVE_FAILED, error);
        maybeLanded = markdown;
        report(keep(markdown, saved));
        const wait = RETRY_DELAYS_MS[Math.min(failures, RETRY_DELAYS_MS.length - 1)];
        failures += 1;
        retry = setTimeout(() => {
          retry = null;
          void attempt();
        }, wait);
      } finally {
        running = null;
        // At once with the version now known to be ours; `flush` waits for this one too.
        if (again) void attempt();
      }
    })();
    return running;
  }

  const controller: SaveController = {
    setSaved(markdown, version = null) {
      saved = markdown;
      base = version || null;
      refused = false;
      maybeLanded = null;
    },
    lastSaved: () => saved ?? '',
    changed() {
      if (dropped) return;
      cancelDelay();
      delay = setTimeout(() => {
        delay = null;
        void attempt();
      }, SAVE_DELAY_MS);
    },
    isDirty() {
      if (saved === null || dropped) return false;
      const markdown = serialize();
      return markdown !== null && markdown !== saved;
    },
    async flush() {
      cancelDelay();
      while (running) await running;
      await attempt();
    },
    async drop() {
      cancelDelay();
      dropped = true;
      while (running) await running;
      stop();
      if (!refused) options.draft?.clear();
      report(null);
    },
    keepDraft() {
      if (dropped || saved === null) return null;
      const markdown = serialize();
      if (markdown === null) return null;
      if (markdown === saved) {
        settleUnchanged();
        return null;
      }
      report(keep(markdown, saved));
      return problem;
    },
    dispose() {
      stop();
      controller.keepDraft();
    },
  };
  return controller;
}
