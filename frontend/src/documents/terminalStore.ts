// The terminal pane's output and command line, one store for the whole page: closing and reopening
// the pane for the same product shows the earlier output; another product starts afresh.

export interface TerminalState {
  /** Command lines sent, oldest first. */
  cmdHistory: string[];
  /** The line being typed. */
  line: string;
  /** Index into `cmdHistory` while browsing it with Up and Down. */
  histNav: number | null;
}

const EMPTY: TerminalState = { cmdHistory: [], line: '', histNav: null };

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

/** A first-in first-out list whose front is dropped in constant time (the array is compacted now and then). */
class Queue<T> {
  private items: T[] = [];
  private head = 0;

  get length(): number {
    return this.items.length - this.head;
  }
  /** The item at `index` from the front. */
  at(index: number): T {
    return this.items[this.head + index];
  }
  setAt(index: number, item: T) {
    this.items[this.head + index] = item;
  }
  push(item: T) {
    this.items.push(item);
  }
  shift(): T {
    const item = this.items[this.head];
    this.head += 1;
    if (this.head >= 1024 && this.head * 2 >= this.items.length) {
      this.items = this.items.slice(this.head);
      this.head = 0;
    }
    return item;
  }
  slice(from: number, to: number): T[] {
    return this.items.slice(this.head + from, this.head + to);
  }
  clear() {
    this.items = [];
    this.head = 0;
  }
}

type LineEnd = '\n' | '\r\n' | '\r';
/**
 * A finished line: its text and the break that ended it, as the shell sent it, and where its shown
 * text starts among all shown characters since the last clear (a line cut at the front starts later).
 */
interface Line {
  readonly text: string;
  end: LineEnd;
  readonly start: number;
}

const LF = 10;
const CR = 13;
const isLowSurrogate = (code: number) => code >= 0xdc00 && code <= 0xdfff;

/**
 * Where the last `count` lines finished in `text[from..]` begin, when more than that many breaks
 * (CR LF, CR or LF) are in it; otherwise `from`. Reads backwards, so no further than those lines.
 */
function startOfLastLines(text: string, from: number, count: number): number {
  let breaks = 0;
  for (let i = text.length - 1; i >= from; i -= 1) {
    const code = text.charCodeAt(i);
    if (code !== LF && code !== CR) continue;
    // The LF of a CR LF: one break, with the CR before it.
    const after = i + 1;
    if (code === LF && i > from && text.charCodeAt(i - 1) === CR) i -= 1;
    breaks += 1;
    if (breaks > count) return after;
  }
  return from;
}

/** A run of finished lines drawn as one piece, so that a frame redraws only the runs that changed. */
export interface OutputBlock {
  key: number;
  text: string;
  /** Finished lines in it. */
  lines: number;
}

// Finished lines per drawn run.
export const BLOCK_LINES = 256;

/** A drawn run and its lines: sequence numbers `from` to `to` (exclusive); its text starts at `start` among the shown characters. */
interface Run extends OutputBlock {
  readonly from: number;
  readonly to: number;
  readonly start: number;
}

/**
 * The kept history, grown chunk by chunk at a cost in proportion to the chunk: finished lines in a
 * queue (dropped from the front as the bounds require), the line being written as the pieces that
 * arrived for it. The shown text is every break (CR LF, CR or LF) as one LF; it never depends on how
 * the output was cut into chunks.
 */
function createHistory() {
  const lines = new Queue<Line>();
  // Sequence number of the front line since the last clear: the drawn runs are keyed by it.
  let frontSeq = 0;
  // Shown characters of the finished lines: each line's text and its break.
  let lineChars = 0;
  // Shown characters of every line finished since the last clear: where the next one starts.
  let shownEnd = 0;
  // The line being written: its pieces, less `skip` characters cut from the front of the first.
  const pieces = new Queue<string>();
  let pieceChars = 0;
  let skip = 0;
  // The last line ended in a CR that closed a chunk: an LF opening the next chunk completes a CR LF.
  let crAtChunkEnd = false;

  let version = 0;
  let shownVersion = -1;
  let shown: { blocks: OutputBlock[]; prompt: string } = { blocks: [], prompt: '' };
  // The runs drawn last, in order. A frame makes anew only the runs whose lines changed: the first
  // one loses the lines dropped from its front (a slice of its text), the last one gains the lines
  // finished since; the rest are kept as they are, so a frame costs what changed, not what is kept.
  let runs: Run[] = [];

  const partialChars = () => pieceChars - skip;
  const partialText = (): string => {
    if (pieces.length === 0) return '';
    const whole = pieces.length === 1 ? pieces.at(0) : pieces.slice(0, pieces.length).join('');
    return skip ? whole.slice(skip) : whole;
  };

  const dropFrontLine = () => {
    const line = lines.shift();
    lineChars -= line.text.length + 1;
    frontSeq += 1;
  };

  // The front of a lone line longer than the bound goes; never half of a surrogate pair.
  const cutFront = (text: string, excess: number) => (isLowSurrogate(text.charCodeAt(excess)) ? excess + 1 : excess);

  const keepBounds = () => {
    while (lines.length > HISTORY_MAX_LINES) dropFrontLine();
    // The fewest whole lines that bring it within bounds, keeping the last line.
    while (lineChars + partialChars() > HISTORY_MAX_CHARS && lines.length + (partialChars() > 0 ? 1 : 0) > 1) dropFrontLine();
    const excess = lineChars + partialChars() - HISTORY_MAX_CHARS;
    if (excess <= 0) return;
    if (partialChars() > 0) {
      skip += excess;
      while (skip >= pieces.at(0).length) {
        skip -= pieces.at(0).length;
        pieceChars -= pieces.shift().length;
      }
      if (isLowSurrogate(pieces.at(0).charCodeAt(skip))) {
        skip += 1;
        if (skip >= pieces.at(0).length) {
          skip = 0;
          pieceChars -= pieces.shift().length;
        }
      }
    } else {
      const line = lines.at(0);
      const cut = line.text.slice(cutFront(line.text, excess));
      lineChars -= line.text.length - cut.length;
      // What is shown of it is the end of what was: it starts later by what was cut.
      lines.setAt(0, { text: cut, end: line.end, start: line.start + line.text.length - cut.length });
    }
  };

  const isEmpty = () => lines.length === 0 && pieces.length === 0;

  const dropAll = () => {
    frontSeq += lines.length;
    lines.clear();
    lineChars = 0;
    pieces.clear();
    pieceChars = 0;
    skip = 0;
  };

  const finishLine = (rest: string, end: LineEnd) => {
    let text = rest;
    if (pieces.length > 0) {
      text = partialText() + rest;
      pieces.clear();
      pieceChars = 0;
      skip = 0;
    }
    lines.push({ text, end, start: shownEnd });
    lineChars += text.length + 1;
    shownEnd += text.length + 1;
  };

  const append = (chunk: string) => {
    if (!chunk) return;
    version += 1;
    let at = 0;
    if (crAtChunkEnd) {
      crAtChunkEnd = false;
      if (chunk.charCodeAt(0) === LF && lines.length > 0) {
        lines.at(lines.length - 1).end = '\r\n';
        at = 1;
      }
    }
    // A chunk that finishes more lines than are kept replaces everything before its last ones: only
    // they are read, so a flood costs no more than the history holds.
    const start = chunk.length - at > HISTORY_MAX_LINES ? startOfLastLines(chunk, at, HISTORY_MAX_LINES) : at;
    if (start > at) {
      dropAll();
      at = start;
    }
    let nextLf = chunk.indexOf('\n', at);
    let nextCr = chunk.indexOf('\r', at);
    for (;;) {
      if (nextLf >= 0 && nextLf < at) nextLf = chunk.indexOf('\n', at);
      if (nextCr >= 0 && nextCr < at) nextCr = chunk.indexOf('\r', at);
      const cut = nextLf < 0 ? nextCr : nextCr < 0 ? nextLf : Math.min(nextLf, nextCr);
      if (cut < 0) break;
      let end: LineEnd = '\n';
      if (chunk.charCodeAt(cut) === CR) {
        if (chunk.charCodeAt(cut + 1) === LF) end = '\r\n';
        else {
          end = '\r';
          crAtChunkEnd = cut + 1 === chunk.length;
        }
      }
      finishLine(chunk.slice(at, cut), end);
      at = cut + end.length;
    }
    if (at < chunk.length) {
      const piece = at === 0 ? chunk : chunk.slice(at);
      pieces.push(piece);
      pieceChars += piece.length;
    }
    keepBounds();
  };

  // The text of lines `from` to `to` (sequence numbers), after `before`.
  const linesText = (from: number, to: number, before = ''): string => {
    let text = before;
    for (let seq = from; seq < to; seq += 1) text += lines.at(seq - frontSeq).text + '\n';
    return text;
  };
  const run = (key: number, from: number, to: number, start: number, text: string): Run => ({ key, text, lines: to - from, from, to, start });

  // The finished lines above the prompt, as runs of whole lines keyed by sequence number.
  const display = (): { blocks: OutputBlock[]; prompt: string } => {
    if (shownVersion === version) return shown;
    const hasPartial = partialChars() > 0;
    const headCount = hasPartial ? lines.length : Math.max(0, lines.length - 1);
    const prompt = hasPartial ? partialText() : lines.length > 0 ? lines.at(lines.length - 1).text : '';
    const headFrom = frontSeq;
    const headTo = frontSeq + headCount;
    // Runs whose lines have all been dropped go, and so do runs past the end (after a clear).
    let first = 0;
    while (first < runs.length && runs[first].to <= headFrom) first += 1;
    let end = runs.length;
    while (end > first && runs[end - 1].from >= headTo) end -= 1;
    const next = runs.slice(first, end);
    if (next.length > 0 && next[0].from > headFrom) next.length = 0;
    if (next.length > 0) {
      const front = next[0];
      const start = lines.at(0).start;
      // Lines dropped from its front, or its first line cut at the front: what is left is the end of its text.
      if (front.from < headFrom || front.start !== start) next[0] = run(front.key, headFrom, front.to, start, front.text.slice(start - front.start));
      const back = next[next.length - 1];
      const keyEnd = (back.key + 1) * BLOCK_LINES;
      if (back.to > headTo) next[next.length - 1] = run(back.key, back.from, headTo, back.start, linesText(back.from, headTo));
      else if (back.to < headTo && back.to < keyEnd) {
        const to = Math.min(headTo, keyEnd);
        next[next.length - 1] = run(back.key, back.from, to, back.start, linesText(back.to, to, back.text));
      }
    }
    for (let from = next.length > 0 ? next[next.length - 1].to : headFrom; from < headTo; ) {
      const key = Math.floor(from / BLOCK_LINES);
      const to = Math.min(headTo, (key + 1) * BLOCK_LINES);
      next.push(run(key, from, to, lines.at(from - frontSeq).start, linesText(from, to)));
      from = to;
    }
    runs = next;
    shown = { blocks: next, prompt };
    shownVersion = version;
    return shown;
  };

  return {
    append,
    display,
    version: () => version,
    isEmpty,
    /** The kept history as the shell sent it (breaks unchanged). */
    raw(): string {
      let text = '';
      for (let i = 0; i < lines.length; i += 1) text += lines.at(i).text + lines.at(i).end;
      return text + partialText();
    },
    clear() {
      if (isEmpty()) return;
      version += 1;
      dropAll();
      frontSeq = 0;
      shownEnd = 0;
      crAtChunkEnd = false;
      runs = [];
    },
  };
}

export function createTerminalStore() {
  let state: TerminalState = EMPTY;
  const history = createHistory();
  let lastProductPath: string | null = null;
  const listeners = new Set<() => void>();

  const notify = () => {
    for (const listener of Array.from(listeners)) listener();
  };
  const set = (next: Partial<TerminalState>) => {
    state = { ...state, ...next };
    notify();
  };
  const clearAll = () => {
    history.clear();
    set(EMPTY);
  };

  return {
    /** The command line and the sent commands; output is read through `history`, `view` and `display`. */
    getState: (): TerminalState => state,
    /** Told of every change, output included. */
    subscribe(listener: () => void): () => void {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
    appendOutput(text: string) {
      if (!text) return;
      history.append(text);
      notify();
    },
    /**
     * What the shell sent, plus the page's own error lines: the last `HISTORY_MAX_LINES` lines and
     * at most `HISTORY_MAX_CHARS` characters, whole lines dropped from the front. Built on each call.
     */
    history: (): string => history.raw(),
    hasOutput: (): boolean => !history.isEmpty(),
    /** Changes whenever the output does. */
    outputVersion: (): number => history.version(),
    /** The history as shown, in runs of finished lines (unchanged runs keep their text), and the prompt. */
    display: () => history.display(),
    /** The history as shown (`splitTerminalHistory` of it). */
    view(): { head: string; prompt: string } {
      const { blocks, prompt } = history.display();
      return { head: blocks.map((block) => block.text).join(''), prompt };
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
    /** Ctrl+C: the typed line goes unsent, shown after its prompt with "^C" as a terminal does. */
    interruptLine() {
      history.append(`${state.line}^C\n`);
      set({ line: '', histNav: null });
    },
    /** Up or Down in the input: moves through the sent commands; answers false when nothing moved. */
    browseHistory(direction: 'up' | 'down'): boolean {
      const step = (direction === 'up' ? historyUp : historyDown)(state.cmdHistory, state.histNav);
      if (!step) return false;
      set(step);
      return true;
    },
    resetTerminal() {
      clearAll();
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
      if (kill) clearAll();
      lastProductPath = trimmed;
      return { kill, productPath: trimmed || null };
    },
  };
}

export type TerminalStore = ReturnType<typeof createTerminalStore>;

export const terminalStore: TerminalStore = createTerminalStore();
export const { appendOutput, setLine, setHistNav, pushCommand, resetTerminal } = terminalStore;
