// The terminal under output without end, in the page's own code (React's production build in jsdom):
// 1. the store alone: one-line chunks (a shell `echo` loop) on an empty terminal and with the history
//    full, taken in alone and each drawn as it comes (the store's display read after every chunk, as
//    the panel's frame reads it when a program writes a line a frame); 50 MB without a line break in
//    4 KB reads; `yes` in the large events the native reader gathers;
// 2. the mounted panel: output events as they come, drawn once a frame, and what one frame costs with
//    the history full.
// Prints per-chunk costs, so that a cost that grows with what is kept shows as a ratio above 1.
// Run by bench/terminal/run. ZORVA_BENCH_ROUNDS sets the rounds (7).
import { JSDOM } from 'jsdom';
import { fmt, median, ROUNDS } from '../support/pairs';

const dom = new JSDOM('<!doctype html><html><body></body></html>', { url: 'http://localhost/', pretendToBeVisual: true });
// Frames are drawn when the bench says so.
let frames: FrameRequestCallback[] = [];
Object.assign(globalThis, {
  window: dom.window,
  document: dom.window.document,
  navigator: dom.window.navigator,
  HTMLElement: dom.window.HTMLElement,
  requestAnimationFrame: (run: FrameRequestCallback) => frames.push(run),
  cancelAnimationFrame: () => undefined,
});

const { createElement } = await import('react');
const { createRoot } = await import('react-dom/client');
const { flushSync } = await import('react-dom');
const { ShellProvider } = await import('../../frontend/src/shell');
const { createFakeBridge } = await import('../../frontend/src/shell/testing/fakeBridge');
const { TerminalPanel } = await import('../../frontend/src/documents/TerminalPanel');
const { createTerminalStore, HISTORY_MAX_CHARS, HISTORY_MAX_LINES } = await import('../../frontend/src/documents/terminalStore');
type Store = ReturnType<typeof createTerminalStore>;

const us = (ms: number) => (ms * 1000).toFixed(2);
// A 100-byte line, as `echo` writes one, numbered so that no two are alike.
const line = (n: number) => `line ${String(n).padStart(10, '0')} ${'x'.repeat(82)}\r\n`;

/**
 * Microseconds a chunk of each case, the median over the rounds; the cases take turns round by round.
 * `drawn`: the display is read after every chunk, as a frame that draws each chunk reads it.
 */
function perChunk(cases: { prepare: () => Store; chunks: readonly string[] }[], { drawn = false } = {}): number[] {
  const rounds: number[][] = cases.map(() => []);
  // Round 0 warms up.
  for (let round = 0; round <= ROUNDS; round += 1) {
    for (const [index, { prepare, chunks }] of cases.entries()) {
      const store = prepare();
      const start = performance.now();
      if (drawn) {
        for (const chunk of chunks) {
          store.appendOutput(chunk);
          store.display();
        }
      } else for (const chunk of chunks) store.appendOutput(chunk);
      const took = performance.now() - start;
      if (round > 0) rounds[index].push(took / chunks.length);
    }
  }
  return rounds.map(median);
}

const full = () => {
  const store = createTerminalStore();
  for (let n = 0; n < HISTORY_MAX_LINES + 10; n += 1) store.appendOutput(line(n));
  store.appendOutput('w'.repeat(HISTORY_MAX_CHARS));
  for (let n = 0; n < HISTORY_MAX_LINES + 10; n += 1) store.appendOutput(line(n));
  return store;
};

// 1. The store alone.
const lines100k = Array.from({ length: 100_000 }, (_, n) => line(1_000_000 + n));
// On an empty terminal: as many lines as stay below both bounds, from empty each round.
const emptyCount = Math.min(Math.floor(HISTORY_MAX_LINES / 2), Math.floor(HISTORY_MAX_CHARS / 200));
const emptyChunks = lines100k.slice(0, emptyCount);
// The empty terminal's chunks repeated, from empty each time, as many as the full case appends.
const [empty, whenFull] = perChunk([
  {
    prepare: () => {
      const stores = Array.from({ length: lines100k.length / emptyCount }, () => createTerminalStore());
      let at = 0;
      // One store per run of chunks: each run starts on an empty terminal.
      return {
        appendOutput: (chunk: string) => {
          stores[Math.floor(at / emptyCount)].appendOutput(chunk);
          at += 1;
        },
      } as Store;
    },
    chunks: Array.from({ length: lines100k.length }, (_, i) => emptyChunks[i % emptyCount]),
  },
  { prepare: full, chunks: lines100k },
]);
const ofFull = full();
console.log('| store alone | per chunk |\n|---|---|');
console.log(`| 100,000 one-line chunks of 100 bytes, on an empty terminal (runs of ${emptyCount.toLocaleString('en')}, each from empty) | ${us(empty)} us |`);
console.log(`| 100,000 one-line chunks of 100 bytes, history full (${HISTORY_MAX_LINES.toLocaleString('en')} lines, ${ofFull.history().length.toLocaleString('en')} characters) | ${us(whenFull)} us (${(whenFull / empty).toFixed(2)}x empty) |`);

// Drawn as they come: 2,000 chunks onto a terminal that starts empty, against the same onto 10,000
// lines kept, the cases taking turns; each case's store is made before its time starts.
const DRAWN_CHUNKS = 2_000;
const drawnChunks = lines100k.slice(0, DRAWN_CHUNKS);
const drawnRatios: number[] = [];
const drawnTimes: [number, number][] = [];
for (let run = 0; run < 5; run += 1) {
  const [drawnEmpty, drawnFull] = perChunk(
    [
      { prepare: () => createTerminalStore(), chunks: drawnChunks },
      { prepare: full, chunks: drawnChunks },
    ],
    { drawn: true },
  );
  drawnTimes.push([drawnEmpty, drawnFull]);
  drawnRatios.push(drawnFull / drawnEmpty);
}
const [drawnEmpty, drawnFull] = drawnTimes[drawnRatios.indexOf(median(drawnRatios))];
console.log(`| one-line chunks of 100 bytes, each drawn as it comes (${DRAWN_CHUNKS.toLocaleString('en')} a round), onto an empty terminal | ${us(drawnEmpty)} us |`);
console.log(`| the same, ${HISTORY_MAX_LINES.toLocaleString('en')} lines kept | ${us(drawnFull)} us (x${(drawnFull / drawnEmpty).toFixed(2)} empty; 5 runs: x${drawnRatios.map((ratio) => ratio.toFixed(2)).join(', x')}) |`);

const noBreak = 'z'.repeat(4096);
const noBreakChunks = Array.from({ length: Math.ceil((50 * 1e6) / 4096) }, () => noBreak);
const [noBreakCost] = perChunk([{ prepare: () => createTerminalStore(), chunks: noBreakChunks }]);
console.log(`| 50 MB without a line break in 4 KB chunks (${noBreakChunks.length.toLocaleString('en')}) | ${us(noBreakCost)} us, ${fmt((noBreakCost * noBreakChunks.length) / 1000)} s in all |`);

const yesEvent = 'y\n'.repeat(1 << 17);
const yesChunks = Array.from({ length: 200 }, () => yesEvent);
const [yesCost] = perChunk([{ prepare: () => createTerminalStore(), chunks: yesChunks }]);
console.log(`| \`yes\`: 200 events of 256 KiB ("y\\n" lines), as the native reader gathers them | ${fmt(yesCost)} ms, ${fmt(yesCost * yesChunks.length)} ms in all |`);

// 2. The mounted panel.
const fake = createFakeBridge({ terminal_session_start: () => null, terminal_session_write: () => null, terminal_session_kill: () => null });
const store = full();
const container = document.createElement('div');
document.body.appendChild(container);
const root = createRoot(container);
flushSync(() => root.render(createElement(ShellProvider, { shell: fake.shell }, createElement(TerminalPanel, { productPath: '/w/p', onClose: () => undefined, store }))));
for (let i = 0; i < 50 && !fake.calls.some((call) => call.cmd === 'terminal_session_start'); i += 1) await new Promise((r) => setTimeout(r, 0));
await new Promise((r) => setTimeout(r, 10));

const drawFrame = () => {
  const due = frames;
  frames = [];
  flushSync(() => {
    for (const run of due) run(performance.now());
  });
};
drawFrame();

// Events between two frames, as a 60 Hz display sees an echo loop: about 200 a frame.
const PER_FRAME = 200;
const eventTimes: number[] = [];
const frameTimes: number[] = [];
let drawn = 0;
for (let at = 0; at < lines100k.length; at += PER_FRAME) {
  const start = performance.now();
  for (let i = at; i < at + PER_FRAME; i += 1) fake.emitEvent('terminal-output', lines100k[i]);
  eventTimes.push((performance.now() - start) / PER_FRAME);
  const frameStart = performance.now();
  if (frames.length > 0) drawn += 1;
  drawFrame();
  frameTimes.push(performance.now() - frameStart);
}
const shownLines = (document.querySelector('.terminal-history-head')?.textContent ?? '').split('\n').length - 1;
console.log(`\n| mounted panel, history full | median | slowest |\n|---|---|---|`);
console.log(`| one output event (store and frame request) | ${us(median(eventTimes))} us | ${us(Math.max(...eventTimes))} us |`);
console.log(`| one frame drawn after ${PER_FRAME} events | ${fmt(median(frameTimes))} ms | ${fmt(Math.max(...frameTimes))} ms |`);
console.log(`frames drawn ${drawn} for ${lines100k.length.toLocaleString('en')} events; ${shownLines.toLocaleString('en')} lines drawn above the prompt`);
root.unmount();
