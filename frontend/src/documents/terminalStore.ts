// The terminal pane's output and command line, one store for the whole page: closing and reopening
// the pane for the same product shows the earlier output; another product starts afresh.

export interface TerminalState {
  /** Everything the shell sent, plus the page's own error lines. */
  history: string;
  /** Command lines sent, oldest first. */
  cmdHistory: string[];
  /** The line being typed. */
  line: string;
  /** Index into `cmdHistory` while browsing it with Up and Down. */
  histNav: number | null;
}

const EMPTY: TerminalState = { history: '', cmdHistory: [], line: '', histNav: null };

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

export function createTerminalStore() {
  let state: TerminalState = EMPTY;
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
      if (text) set({ history: state.history + text });
    },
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
      if (kill) set(EMPTY);
      lastProductPath = trimmed;
      return { kill, productPath: trimmed || null };
    },
  };
}

export type TerminalStore = ReturnType<typeof createTerminalStore>;

export const terminalStore: TerminalStore = createTerminalStore();
export const { appendOutput, setLine, setHistNav, pushCommand, resetTerminal } = terminalStore;
