// The terminal pane's output and command line, one store for the whole page: closing and reopening
// the pane for the same product shows the earlier output; another product starts afresh.

export interface TerminalState {
  /**
   * What the shell sent, plus the page's own error lines: the last `HISTORY_MAX_LINES` lines and at
   * most `HISTORY_MAX_CHARS` characters, whole lines dropped from the front.
   */
  history: string;
  /** Command lines sent, oldest first. */
  cmdHistory: string[];
  /** The line being typed. */
  line: string;
  /** Index into `cmdHistory` while browsing it with Up and Down. */
  histNav: number | null;
}

const EMPTY: TerminalState = { history: '', cmdHistory: [], line: '', histNav: null };

// A program such as `yes` writes without end; the pane keeps what a person scrolls back through:
// this many finished lines beside the one being written, within this many characters.
export const HISTORY_MAX_LINES = 10_000;
export const HISTORY_MAX_CHARS = 1_000_000;

/** The history as shown: the finished lines above, the shell's current prompt beside the input. */
export function splitTerminalHistory(history: string): { head: string; prompt: string } {
  let text = history.replace(/\r\n?/g, '\n');
  if (text.endsWith('\n')) text = text.slice(0, -1);
  const cut = text.lastIndexOf('\n');
  return cut < 0 ? { head: '', prompt: text } : { head: text.slice(0, cut + 1), prompt: text.slice(cut + 1) };
}

/** The line Enter sends, or null when there is nothing to send. */
export function commandToSend(line: string): string | null {
  const trimmed = line.trim();
  return trimmed ? trimmed : null;
}

export interface HistoryStep {
  histNav: number | null;
  line: string;
}

/** Arrow Up: the previous command (the last one when not browsing, never before the first). */
export function historyUp(cmdHistory: readonly string[], histNav: number | null): HistoryStep | null {
  if (cmdHistory.length === 0) return null;
  const index = histNav === null ? cmdHistory.length - 1 : Math.max(0, histNav - 1);
  return { histNav: index, line: cmdHistory[index] };
}

/** Arrow Down while browsing: the next command; past the last one, browsing ends with an empty line. */
export function historyDown(cmdHistory: readonly string[], histNav: number | null): HistoryStep | null {
  if (histNav === null) return null;
  if (histNav >= cmdHistory.length - 1) return { histNav: null, line: '' };
  return { histNav: histNav + 1, line: cmdHistory[histNav + 1] };
}

export function writeErrorLine(message: string): string {
  return `\r\n[terminal write error] ${message}\r\n`;
}

/** An output event's payload as text. */
export function outputText(payload: unknown): string {
  if (typeof payload === 'string') return payload;
  if (payload === null || payload === undefined) return '';
  if (typeof payload === 'object') {
    try {
      return JSON.stringify(payload);
    } catch {
      return String(payload);
    }
  }
  return String(payload);
}

const BREAK = /\r\n?|\n/g;

/** Index just past the `count`-th line break of `text` (CR LF, CR or LF, as the display reads them). */
function afterBreaks(text: string, count: number): number {
  BREAK.lastIndex = 0;
  let end = 0;
  for (let seen = 0; seen < count; seen += 1) {
    const found = BREAK.exec(text);
    if (!found) break;
    end = found.index + found[0].length;
  }
  return end;
}

function countBreaks(shown: string): number {
  let count = 0;
  for (let at = shown.indexOf('\n'); at >= 0; at = shown.indexOf('\n', at + 1)) count += 1;
  return count;
}

/**
 * The history and its display form, grown chunk by chunk: each chunk is read once, and the text
 * is cut back to the bounds at whole lines, so a chunk costs the same however long the session runs.
 * `shown` is the history with every break as LF (`splitTerminalHistory`'s reading of it).
 */
function createHistory() {
  let raw = '';
  let shown = '';
  let breaks = 0;
  // A chunk that ends in CR: an LF opening the next one belongs to the same break.
  let pendingCr = false;

  const dropLines = (count: number) => {
    if (count <= 0) return;
    raw = raw.slice(afterBreaks(raw, count));
    shown = shown.slice(afterBreaks(shown, count));
    breaks -= count;
  };

  const append = (chunk: string) => {
    let text = chunk;
    if (pendingCr && text.startsWith('\n')) {
      raw += '\n';
      text = text.slice(1);
    }
    raw += text;
    const normal = text.replace(BREAK, '\n');
    shown += normal;
    breaks += countBreaks(normal);
    if (text) pendingCr = text.endsWith('\r');

    dropLines(breaks - HISTORY_MAX_LINES);
    if (shown.length > HISTORY_MAX_CHARS) {
      // The fewest whole lines that bring it within bounds; a last line longer than that keeps its end.
      const at = shown.indexOf('\n', shown.length - HISTORY_MAX_CHARS - 1);
      if (at >= 0 && at + 1 < shown.length) dropLines(countBreaks(shown.slice(0, at + 1)));
      if (shown.length > HISTORY_MAX_CHARS) {
        raw = raw.slice(raw.length - HISTORY_MAX_CHARS);
        shown = shown.slice(shown.length - HISTORY_MAX_CHARS);
        breaks = countBreaks(shown);
      }
    }
  };

  const view = (): { head: string; prompt: string } => {
    const text = shown.endsWith('\n') ? shown.slice(0, -1) : shown;
    const cut = text.lastIndexOf('\n');
    return cut < 0 ? { head: '', prompt: text } : { head: text.slice(0, cut + 1), prompt: text.slice(cut + 1) };
  };

  return {
    append,
    view,
    raw: () => raw,
    clear() {
      raw = '';
      shown = '';
      breaks = 0;
      pendingCr = false;
    },
  };
}

export function createTerminalStore() {
  let state: TerminalState = EMPTY;
  const history = createHistory();
  let lastProductPath: string | null = null;
  const listeners = new Set<() => void>();

  const set = (next: Partial<TerminalState>) => {
    state = { ...state, ...next };
    for (const listener of Array.from(listeners)) listener();
  };

  return {
    getState: (): TerminalState => state,
    subscribe(listener: () => void): () => void {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
    appendOutput(text: string) {
      if (!text) return;
      history.append(text);
      set({ history: history.raw() });
    },
    /** The history as shown (`splitTerminalHistory` of it), kept in step with each chunk. */
    view: (): { head: string; prompt: string } => history.view(),
    setLine(line: string) {
      set({ line });
    },
    setHistNav(histNav: number | null) {
      set({ histNav });
    },
    pushCommand(line: string) {
      set({ cmdHistory: [...state.cmdHistory, line], line: '', histNav: null });
    },
    /** Up or Down in the input: moves through the sent commands; answers false when nothing moved. */
    browseHistory(direction: 'up' | 'down'): boolean {
      const step = (direction === 'up' ? historyUp : historyDown)(state.cmdHistory, state.histNav);
      if (!step) return false;
      set(step);
      return true;
    },
    resetTerminal() {
      history.clear();
      set(EMPTY);
    },
    /** Trimmed product path of the most recently mounted panel; null before the first. */
    lastProductPath: (): string | null => lastProductPath,
    /**
     * A panel mounts (or changes product): a session for another product is killed and the store
     * cleared before the new one starts. Answers whether the caller must kill the running session.
     */
    enterProductPath(productPath: string | null): { kill: boolean; productPath: string | null } {
      const trimmed = (productPath ?? '').trim();
      const kill = lastProductPath !== null && lastProductPath !== trimmed;
      if (kill) {
        history.clear();
        set(EMPTY);
      }
      lastProductPath = trimmed;
      return { kill, productPath: trimmed || null };
    },
  };
}

export type TerminalStore = ReturnType<typeof createTerminalStore>;

export const terminalStore: TerminalStore = createTerminalStore();
export const { appendOutput, setLine, setHistNav, pushCommand, resetTerminal } = terminalStore;
