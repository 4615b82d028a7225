// When a document is written: 2,000 ms after the last change, every 120,000 ms while open, and at
// once on `flush`; only when the serialised text differs from the last saved one, one save at a time.

export const SAVE_DELAY_MS = 2_000;
export const SAVE_INTERVAL_MS = 120_000;
export const SAVE_FAILED = '[zorva:documents] Save failed:';

export interface SaveControllerOptions {
  serialize(): string;
  write(markdown: string): Promise<void>;
  onSaved(markdown: string, at: number): void;
}

export interface SaveController {
  /**
   * The text last loaded or saved; the change test compares against it. Until one is set, and after
   * null (the text could not be shown), nothing is written: a surface that did not load never saves.
   */
  setSaved(markdown: string | null): void;
  lastSaved(): string;
  /** Any edit: restarts the 2,000 ms wait. */
  changed(): void;
  isDirty(): boolean;
  /** Cancels the delayed save, waits for one in flight, then writes when the text differs. */
  flush(): Promise<void>;
  /** Waits for a save in flight, then forgets every pending change and stops all saving. */
  drop(): Promise<void>;
  /** Stops the timers (the owner flushes first when it wants the text kept). */
  dispose(): void;
}

export function createSaveController(options: SaveControllerOptions): SaveController {
  let saved: string | null = null;
  let delay: ReturnType<typeof setTimeout> | null = null;
  let running: Promise<void> | null = null;
  let dropped = false;
  const interval: ReturnType<typeof setInterval> = setInterval(() => void attempt(), SAVE_INTERVAL_MS);

  const cancelDelay = () => {
    if (delay !== null) clearTimeout(delay);
    delay = null;
  };

  const serialize = (): string | null => {
    try {
      return options.serialize();
    } catch (error) {
      console.error(SAVE_FAILED, error);
      return null;
    }
  };

  // A timer that fires during a save does nothing; the next trigger catches up.
  function attempt(): Promise<void> {
    if (running || dropped || saved === null) return running ?? Promise.resolve();
    const markdown = serialize();
    if (markdown === null || markdown === saved) return Promise.resolve();
    running = (async () => {
      try {
        await options.write(markdown);
        if (dropped || saved === null) return;
        saved = markdown;
        options.onSaved(markdown, Date.now());
      } catch (error) {
        console.error(SAVE_FAILED, error);
      } finally {
        running = null;
      }
    })();
    return running;
  }

  return {
    setSaved(markdown) {
      saved = markdown;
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
      if (saved === null) return false;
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
      clearInterval(interval);
    },
    dispose() {
      cancelDelay();
      clearInterval(interval);
    },
  };
}
