import fc from 'fast-check';
import { describe, expect, it, vi } from 'vitest';
import {
  BLOCK_LINES,
  commandToSend,
  createTerminalStore,
  HISTORY_MAX_CHARS,
  HISTORY_MAX_LINES,
  outputText,
  splitTerminalHistory,
  writeErrorLine,
} from './terminalStore';

describe('splitting the history at the prompt', () => {
  it.each([
    ['', '', ''],
    ['PS C:\\> ', '', 'PS C:\\> '],
    ['hello\r\nPS C:\\> ', 'hello\n', 'PS C:\\> '],
    ['hello\r\nPS C:\\> dir\r\n', 'hello\n', 'PS C:\\> dir'],
    ['a\rb\rPS> ', 'a\nb\n', 'PS> '],
    ['a\n\n', 'a\n', ''],
    ['one\ntwo\nthree', 'one\ntwo\n', 'three'],
  ])('%j shows head %j and prompt %j', (history, head, prompt) => {
    expect(splitTerminalHistory(history)).toEqual({ head, prompt });
  });

  it('a prompt without a final newline moves into the head once a CR LF follows', () => {
    const store = createTerminalStore();
    store.appendOutput('Windows PowerShell\r\nPS C:\\work> ');
    expect(splitTerminalHistory(store.history()).prompt).toBe('PS C:\\work> ');
    store.appendOutput('\r\n');
    expect(splitTerminalHistory(store.history())).toEqual({
      head: 'Windows PowerShell\n',
      prompt: 'PS C:\\work> ',
    });
    store.appendOutput('x\r\n');
    expect(splitTerminalHistory(store.history())).toEqual({
      head: 'Windows PowerShell\nPS C:\\work> \n',
      prompt: 'x',
    });
  });

  it('a CR LF split over two chunks still reads as one line break', () => {
    const store = createTerminalStore();
    store.appendOutput('out\r');
    store.appendOutput('\nPS> ');
    expect(splitTerminalHistory(store.history())).toEqual({ head: 'out\n', prompt: 'PS> ' });
  });
});

describe('the history as it grows', () => {
  const text = 'Windows PowerShell\r\nPS C:\\> dir\r\n\r\na\rb\nc\r\r\nPS> ';
  it.each([1, 2, 3, 5, 7, text.length])('chunks of %i characters show what the whole text shows', (size) => {
    const store = createTerminalStore();
    for (let at = 0; at < text.length; at += size) {
      store.appendOutput(text.slice(at, at + size));
      const history = store.history();
      expect(history).toBe(text.slice(0, at + size));
      expect(store.view()).toEqual(splitTerminalHistory(history));
    }
  });

  // Cuts of a text into chunks: every size from one up, every single cut, and cuts at every break.
  const chunkings = (text: string): [string, string[]][] => {
    const cuts: [string, string[]][] = [];
    for (const size of [1, 2, 3, 5]) {
      const chunks: string[] = [];
      for (let at = 0; at < text.length; at += size) chunks.push(text.slice(at, at + size));
      cuts.push([`every ${size}`, chunks]);
    }
    for (let at = 1; at < text.length; at += 1) cuts.push([`at ${at}`, [text.slice(0, at), text.slice(at)]]);
    cuts.push(['around breaks', text.split(/(?=[\r\n])|(?<=[\r\n])/)]);
    return cuts;
  };
  it.each([
    ['a lone CR before LF-only chunks', 'a\r\n\nb'],
    ['CRs, CR LFs and LFs mixed', 'one\r\ntwo\rthree\n\r\r\n\nfour\r'],
    ['a progress line redrawn with CRs', '10%\r20%\r100%\r\ndone\r\nPS> '],
    ['colour escapes', '\u001b[31mred\u001b[0m\r\n\u001b[1;32mPS>\u001b[0m '],
    ['multi-byte characters and surrogate pairs', 'caf\u00e9 \u20ac\r\n\u65e5\u672c\ud83d\ude00\r\ud83c\udf89 end\n'],
    ['only breaks', '\r\n\r\r\n\n\r'],
  ])('%s: every chunking shows what the whole text shows', (_name, text) => {
    const whole = splitTerminalHistory(text);
    for (const [how, chunks] of chunkings(text)) {
      const store = createTerminalStore();
      for (const chunk of chunks) store.appendOutput(chunk);
      expect([how, store.view(), store.history()]).toEqual([how, whole, text]);
    }
  });

  it('"a\\r", "\\n", "\\n", "b" shows a, an empty line and b', () => {
    const store = createTerminalStore();
    for (const chunk of ['a\r', '\n', '\n', 'b']) store.appendOutput(chunk);
    expect(store.view()).toEqual({ head: 'a\n\n', prompt: 'b' });
  });

  const lines = (from: number, to: number, end = '\n') => Array.from({ length: to - from }, (_, i) => `line ${from + i}${end}`).join('');
  it.each([
    ['LF', '\n'],
    ['CR LF', '\r\n'],
    ['CR', '\r'],
  ])('keeps the last lines, whole, of output without end (%s)', (_name, end) => {
    const all = lines(0, HISTORY_MAX_LINES + 5_000, end) + 'PS> ';
    // Chunks that cut lines in two, as a pipe does, and all of it at once.
    for (const size of [4096, 4097, all.length]) {
      const store = createTerminalStore();
      store.appendOutput('before\r\n');
      for (let at = 0; at < all.length; at += size) store.appendOutput(all.slice(at, at + size));
      const history = store.history();
      expect(history).toBe(lines(5_000, HISTORY_MAX_LINES + 5_000, end) + 'PS> ');
      expect(store.view()).toEqual(splitTerminalHistory(history));
    }
  });

  it('a flood of lines shows the same last lines however it was cut', () => {
    const all = lines(0, 3 * HISTORY_MAX_LINES, '\r\n');
    const shown = (size: number) => {
      const store = createTerminalStore();
      for (let at = 0; at < all.length; at += size) store.appendOutput(all.slice(at, at + size));
      return store.view();
    };
    const whole = shown(all.length);
    expect(whole).toEqual(splitTerminalHistory(lines(2 * HISTORY_MAX_LINES, 3 * HISTORY_MAX_LINES, '\r\n')));
    // A chunk ending between the CR and the LF of a break, and one starting there.
    for (const size of [1, 12, 13, 70_001]) expect(shown(size)).toEqual(whole);
  });

  it.each([
    ['the line being written', ''],
    ['a finished line', '\n'],
  ])('a cut history never starts with half a surrogate pair (%s)', (_name, end) => {
    // The cut falls before a pair's first half and, one character later, inside a pair.
    for (const tail of ['', 'z']) {
      const store = createTerminalStore();
      store.appendOutput('\ud83d\ude00'.repeat(HISTORY_MAX_CHARS / 2 + 3) + tail + end);
      const history = store.history();
      const first = history.charCodeAt(0);
      expect([tail, first >= 0xdc00 && first <= 0xdfff]).toEqual([tail, false]);
      expect(history.length).toBeLessThanOrEqual(HISTORY_MAX_CHARS);
      expect(history.length).toBeGreaterThanOrEqual(HISTORY_MAX_CHARS - 2);
    }
  });

  it('keeps at most its characters, dropping whole lines first and cutting a longer last line', () => {
    const store = createTerminalStore();
    // Lines of 100,001 characters: nine fit.
    const line = (n: number) => `${String(n).padStart(2, '0')}${'x'.repeat(99_998)}\n`;
    for (let n = 0; n < 15; n += 1) store.appendOutput(line(n));
    expect(store.history() === Array.from({ length: 9 }, (_, i) => line(i + 6)).join('')).toBe(true);
    store.appendOutput('y'.repeat(HISTORY_MAX_CHARS + 10));
    expect(store.history() === 'y'.repeat(HISTORY_MAX_CHARS)).toBe(true);
    expect(store.view().prompt === 'y'.repeat(HISTORY_MAX_CHARS)).toBe(true);
  });
});

describe('the display drawn as output arrives', () => {
  // What the pane draws is made anew only where lines changed since the last frame; whenever it is
  // read, it shows what the whole kept history shows, runs of whole lines with the prompt beside.
  const piece = fc.oneof(
    { weight: 8, arbitrary: fc.stringMatching(/^[a-z ]{0,120}$/) },
    { weight: 4, arbitrary: fc.constantFrom('\n', '\r\n', '\r', '\r\n\r\n', '> ') },
    // Many short lines at once: whole runs end and the front is dropped by the line bound.
    { weight: 1, arbitrary: fc.integer({ min: 1, max: 900 }).map((count) => 'l\n'.repeat(count)) },
    // A long line: the character bound drops lines and cuts the one left at the front.
    { weight: 1, arbitrary: fc.integer({ min: 1_000, max: HISTORY_MAX_CHARS / 2 }).map((length) => 'w'.repeat(length)) },
  );
  const step = fc.record({ chunk: piece, drawn: fc.boolean() });

  it('shows what the kept history shows, frame after frame, near the bounds and from empty', () => {
    fc.assert(
      fc.property(fc.boolean(), fc.array(step, { minLength: 1, maxLength: 40 }), (nearlyFull, steps) => {
        const store = createTerminalStore();
        if (nearlyFull) store.appendOutput(`kept line\n`.repeat(HISTORY_MAX_LINES - 300));
        store.view();
        for (const { chunk, drawn } of steps) {
          store.appendOutput(chunk);
          if (!drawn) continue;
          const { blocks, prompt } = store.display();
          const expected = splitTerminalHistory(store.history());
          expect({ head: blocks.map((block) => block.text).join(''), prompt }).toEqual(expected);
          expect(blocks.reduce((lines, block) => lines + block.lines, 0)).toBe(expected.head.split('\n').length - 1);
          expect(new Set(blocks.map((block) => block.key)).size).toBe(blocks.length);
        }
        expect(store.view()).toEqual(splitTerminalHistory(store.history()));
      }),
      { numRuns: 60 },
    );
  });

  it('a last run that ends just before, at or just after a run boundary grows into the next', () => {
    const shows = (store: ReturnType<typeof createTerminalStore>) => {
      const { blocks, prompt } = store.display();
      return { head: blocks.map((block) => block.text).join(''), prompt, keys: new Set(blocks.map((block) => block.key)).size === blocks.length };
    };
    // From empty, and with the history full, so that the front is dropped as the end grows.
    for (const before of [0, HISTORY_MAX_LINES]) {
      // Lines up to the next boundary: the last finished line stands as the prompt.
      const toBoundary = BLOCK_LINES - (before % BLOCK_LINES) + 1;
      for (let first = toBoundary - 3; first <= toBoundary + 3; first += 1) {
        for (const more of [1, 2, BLOCK_LINES + 1]) {
          const store = createTerminalStore();
          store.appendOutput('a\n'.repeat(before));
          store.display();
          store.appendOutput('b\n'.repeat(first));
          expect([before, first, shows(store)]).toEqual([before, first, { ...splitTerminalHistory(store.history()), keys: true }]);
          store.appendOutput('c\n'.repeat(more));
          expect([before, first, more, shows(store)]).toEqual([before, first, more, { ...splitTerminalHistory(store.history()), keys: true }]);
        }
      }
    }
  });

  it('keeps the runs whose lines did not change, text and all', () => {
    const store = createTerminalStore();
    store.appendOutput('line\n'.repeat(HISTORY_MAX_LINES + 1_000));
    const before = store.display().blocks;
    store.appendOutput('one more\n');
    const after = store.display().blocks;
    // The first run lost a line at its front and the last gained one; every run between is the same.
    expect(after.slice(1, -1)).toEqual(before.slice(1, -1));
    for (let index = 1; index < after.length - 1; index += 1) expect(after[index]).toBe(before[index]);
  });
});

describe('the line Enter sends', () => {
  it.each([
    ['  dir  ', 'dir'],
    ['\tGet-ChildItem -Force\t', 'Get-ChildItem -Force'],
    ['   ', null],
    ['', null],
  ])('%j sends %j', (line, sent) => {
    expect(commandToSend(line)).toBe(sent);
  });
});

describe('browsing the sent commands with Up and Down', () => {
  it('walks a, b, c as keys are pressed', () => {
    const store = createTerminalStore();
    for (const command of ['a', 'b', 'c']) store.pushCommand(command);
    const steps: [('up' | 'down'), string, number | null][] = [
      ['up', 'c', 2],
      ['up', 'b', 1],
      ['up', 'a', 0],
      ['up', 'a', 0],
      ['down', 'b', 1],
      ['down', 'c', 2],
      ['down', '', null],
    ];
    for (const [key, line, histNav] of steps) {
      store.browseHistory(key);
      expect([key, store.getState().line, store.getState().histNav]).toEqual([key, line, histNav]);
    }
    // Not browsing: Down does nothing and keeps the typed line.
    store.setLine('typed');
    expect(store.browseHistory('down')).toBe(false);
    expect(store.getState().line).toBe('typed');
  });

  it('Up with no commands sent changes nothing', () => {
    const store = createTerminalStore();
    store.setLine('half');
    expect(store.browseHistory('up')).toBe(false);
    expect(store.getState()).toMatchObject({ line: 'half', histNav: null });
  });

  it('sending a command clears the line and leaves browsing', () => {
    const store = createTerminalStore();
    store.pushCommand('a');
    store.browseHistory('up');
    store.pushCommand('a');
    expect(store.getState()).toEqual({ cmdHistory: ['a', 'a'], line: '', histNav: null });
    expect(store.history()).toBe('');
  });
});

describe('products, kill and reset', () => {
  it.each([
    ['the first panel never kills', [null], [false]],
    ['the same product, trimmed, keeps the session', ['/w/A', ' /w/A '], [false, false]],
    ['another product kills and clears', ['/w/A', '/w/B'], [false, true]],
    ['a blank path after a product kills', ['/w/A', '  '], [false, true]],
    ['back to the first product kills again', ['/w/A', '/w/B', '/w/A'], [false, true, true]],
  ] as [string, (string | null)[], boolean[]][])('%s', (_, paths, kills) => {
    const store = createTerminalStore();
    const seen = paths.map((path) => {
      store.appendOutput('output of ' + path);
      store.pushCommand('cmd');
      return store.enterProductPath(path).kill;
    });
    expect(seen).toEqual(kills);
  });

  it('switching product clears output and commands before the new session starts', () => {
    const store = createTerminalStore();
    const listener = vi.fn();
    store.enterProductPath('/w/A');
    store.appendOutput('A> ');
    store.pushCommand('dir');
    store.subscribe(listener);
    expect(store.enterProductPath(' /w/B ')).toEqual({ kill: true, productPath: '/w/B' });
    expect(store.getState()).toEqual({ cmdHistory: [], line: '', histNav: null });
    expect(store.history()).toBe('');
    expect(store.lastProductPath()).toBe('/w/B');
    expect(listener).toHaveBeenCalled();
    expect(store.enterProductPath('   ').productPath).toBeNull();
  });

  it('reset empties everything and tells subscribers; unsubscribing stops the calls', () => {
    const store = createTerminalStore();
    const listener = vi.fn();
    const stop = store.subscribe(listener);
    store.appendOutput('x');
    store.setLine('y');
    store.setHistNav(0);
    store.resetTerminal();
    expect(store.getState()).toEqual({ cmdHistory: [], line: '', histNav: null });
    expect(store.history()).toBe('');
    expect(listener).toHaveBeenCalledTimes(4);
    stop();
    store.appendOutput('z');
    expect(listener).toHaveBeenCalledTimes(4);
  });
});

describe('output and error lines', () => {
  it('a failed write adds its line and keeps the command', () => {
    const store = createTerminalStore();
    store.appendOutput('PS> ');
    store.pushCommand('dir');
    store.appendOutput(writeErrorLine('No active terminal session. Open the terminal first.'));
    expect(store.getState().cmdHistory).toEqual(['dir']);
    // The final line break is dropped for display, so the error line stands last.
    expect(splitTerminalHistory(store.history())).toEqual({
      head: 'PS> \n',
      prompt: '[terminal write error] No active terminal session. Open the terminal first.',
    });
  });

  it.each([
    ['text', 'text'],
    [42, '42'],
    [null, ''],
    [{ a: 1 }, '{"a":1}'],
  ])('payload %j appends %j', (payload, text) => {
    expect(outputText(payload)).toBe(text);
  });
});
