// `yes` in the terminal panel: the shell's output events (4,096 bytes of "y\n" each, as the native
// session reads them) delivered to a mounted panel, each drawn before the next (flushSync), for
// ZORVA_BENCH_OUTPUT_MB megabytes. Prints the time each megabyte took and the slowest single event,
// so a cost that grows with what was already sent shows as a rising column. Run by bench/terminal/run.
import { JSDOM } from 'jsdom';
import { fmt, median } from '../support/pairs';

const dom = new JSDOM('<!doctype html><html><body></body></html>', { url: 'http://localhost/' });
Object.assign(globalThis, {
  window: dom.window,
  document: dom.window.document,
  navigator: dom.window.navigator,
  HTMLElement: dom.window.HTMLElement,
  requestAnimationFrame: (run: () => void) => setTimeout(run, 0),
  cancelAnimationFrame: (id: ReturnType<typeof setTimeout>) => clearTimeout(id),
});

const { createElement } = await import('react');
const { createRoot } = await import('react-dom/client');
const { flushSync } = await import('react-dom');
const { ShellProvider } = await import('../../frontend/src/shell');
const { createFakeBridge } = await import('../../frontend/src/shell/testing/fakeBridge');
const { TerminalPanel } = await import('../../frontend/src/documents/TerminalPanel');
const { createTerminalStore } = await import('../../frontend/src/documents/terminalStore');

const MEGABYTES = Number(process.env.ZORVA_BENCH_OUTPUT_MB ?? 60);
const CHUNK = 'y\n'.repeat(2048);
const CHUNKS_PER_MB = Math.ceil((1 << 20) / CHUNK.length);

const fake = createFakeBridge({ terminal_session_start: () => null, terminal_session_write: () => null, terminal_session_kill: () => null });
const store = createTerminalStore();
const container = document.createElement('div');
document.body.appendChild(container);
const root = createRoot(container);
flushSync(() => root.render(createElement(ShellProvider, { shell: fake.shell }, createElement(TerminalPanel, { productPath: '/w/p', onClose: () => undefined, store }))));
// Let the session start and the listener attach.
for (let i = 0; i < 20 && !fake.calls.some((call) => call.cmd === 'terminal_session_start'); i += 1) await new Promise((r) => setTimeout(r, 0));
await new Promise((r) => setTimeout(r, 10));

const perMb: number[] = [];
const rows: string[] = [];
let slowest = 0;
for (let mb = 1; mb <= MEGABYTES; mb += 1) {
  const start = performance.now();
  for (let i = 0; i < CHUNKS_PER_MB; i += 1) {
    const t0 = performance.now();
    flushSync(() => fake.emitEvent('terminal-output', CHUNK));
    slowest = Math.max(slowest, performance.now() - t0);
  }
  const took = performance.now() - start;
  perMb.push(took);
  if ([1, 2, 5, 10, 20, 30, 45, 60].includes(mb) || mb === MEGABYTES) rows.push(`| ${mb} MB | ${fmt(took)} ms |`);
}
const shown = document.querySelector('.terminal-history-head')?.textContent?.length ?? 0;
console.log(`| output sent | that megabyte |\n|---|---|\n${rows.join('\n')}`);
console.log(`median megabyte ${fmt(median(perMb))} ms; slowest event ${fmt(slowest)} ms; history kept ${store.getState().history.length} characters, ${shown} drawn above the prompt`);
root.unmount();
