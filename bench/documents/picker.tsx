// Drawing the split view's doc picker over 5,000 documents as the page does: React's production
// build, the right pane rendered with createRoot into jsdom, "Add Doc" pressed, until the list is
// drawn. Against the same number of plain items of the same markup rendered with flushSync. The
// listing itself is answered at once (its cost is bench/workspace-store's), so the picker's side
// is its path filter and sort, the "Loading…" step and the list. Run by bench/documents/run.
import { JSDOM } from 'jsdom';
import { ROUNDS } from '../support/pairs';

const dom = new JSDOM('<!doctype html><html><body></body></html>', { url: 'http://localhost/' });
Object.assign(globalThis, {
  window: dom.window,
  document: dom.window.document,
  navigator: dom.window.navigator,
  HTMLElement: dom.window.HTMLElement,
  localStorage: dom.window.localStorage,
});
// Node 20 has no WebSocket, which the hosted client asks for when it is made; no channel is opened.
(globalThis as { WebSocket?: unknown }).WebSocket ??= class {};

const { createElement } = await import('react');
const { createRoot } = await import('react-dom/client');
const { flushSync } = await import('react-dom');
const { WorkspaceSplitRight } = await import('../../frontend/src/documents/WorkspaceSplitRight');
const { workspaceStore } = await import('../../frontend/src/workspace/workspaceStore');
type ProductRecord = import('../../frontend/src/workspace/plainFileStorage').ProductRecord;
type ProductFileEntry = import('../../frontend/src/workspace/hostedDocuments').ProductFileEntry;

const DOCUMENTS = Number(process.env.ZORVA_BENCH_DOCUMENTS ?? 5000);
const FOLDERS = 50;

// The store's entries in its own order (newest first), not the picker's: the picker sorts.
const entries: ProductFileEntry[] = Array.from({ length: DOCUMENTS }, (_, i) => {
  const n = DOCUMENTS - 1 - i;
  const folder = `folder-${n % FOLDERS}`;
  return { filename: `Note ${n}`, relative_path: `docs/${folder}/Note ${n}.md`, in_subfolder: true, folder };
});
workspaceStore.listProductFiles = async () => entries;
const sortedPaths = entries.map((entry) => entry.relative_path).sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));

const product = { id: 'bench', name: 'Bench', path: '/w/products/bench' } as ProductRecord;
const pane = createElement(WorkspaceSplitRight, {
  product,
  products: [product],
  content: { type: 'menu' },
  setContent: () => undefined,
  excludeNotePath: 'docs/Left.md',
  onCancelSplit: () => undefined,
  onNoteMovedAway: () => undefined,
  onNotesRefresh: () => undefined,
});

const nextTask = () => new Promise<void>((resolve) => setImmediate(resolve));

/** Milliseconds from pressing "Add Doc" on the pane's menu to the picker's list drawn. */
async function drawPicker(): Promise<number> {
  const host = document.createElement('div');
  document.body.appendChild(host);
  const root = createRoot(host);
  flushSync(() => root.render(pane));
  const addDoc = [...host.querySelectorAll('button')].find((button) => button.textContent === 'Add Doc');
  if (!addDoc) throw new Error('no "Add Doc" button');
  const start = performance.now();
  flushSync(() => addDoc.click());
  // The listing answers in a later task, and the list is drawn in the task after that.
  while (host.querySelectorAll('.workspace-split-right__picker-item').length < DOCUMENTS) {
    if (host.textContent?.includes('No docs') || performance.now() - start > 120_000) throw new Error('the picker did not draw the list');
    await nextTask();
  }
  const time = performance.now() - start;
  const first = host.querySelector('.workspace-split-right__picker-item');
  if (first?.getAttribute('title') !== sortedPaths[0]) throw new Error(`picker starts with ${first?.getAttribute('title')}`);
  root.unmount();
  host.remove();
  return time;
}

/** The same dialog and items as plain markup, names worked out beforehand, drawn in one flushSync. */
async function drawPlain(): Promise<number> {
  const host = document.createElement('div');
  document.body.appendChild(host);
  const root = createRoot(host);
  const start = performance.now();
  flushSync(() =>
    root.render(
      createElement(
        'div',
        { className: 'workspace-split-right__picker-backdrop' },
        createElement(
          'div',
          { className: 'workspace-split-right__picker', role: 'dialog', 'aria-label': 'Choose doc' },
          createElement(
            'div',
            { className: 'workspace-split-right__picker-head' },
            createElement('h3', null, 'Select doc'),
            createElement('button', { type: 'button', className: 'workspace-split-right__close', 'aria-label': 'Close' }, '×'),
          ),
          createElement(
            'ul',
            { className: 'workspace-split-right__picker-list' },
            entries.map((entry) =>
              createElement(
                'li',
                { key: entry.relative_path },
                createElement('button', { type: 'button', className: 'workspace-split-right__picker-item', title: entry.relative_path }, `${entry.filename}.md`),
              ),
            ),
          ),
        ),
      ),
    ),
  );
  const time = performance.now() - start;
  if (host.querySelectorAll('.workspace-split-right__picker-item').length !== DOCUMENTS) throw new Error('plain list incomplete');
  root.unmount();
  host.remove();
  return time;
}

// Both sides round by round in turn after one warm-up each, so load swings hit both alike.
await drawPicker();
await drawPlain();
const picker: number[] = [];
const plain: number[] = [];
const ratios: number[] = [];
for (let round = 0; round < ROUNDS; round += 1) {
  picker.push(await drawPicker());
  plain.push(await drawPlain());
  ratios.push(picker[round] / plain[round]);
}
const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ours = median(picker);
const reference = median(plain);
console.log(
  `| doc picker drawn over ${DOCUMENTS.toLocaleString('en')} documents ("Add Doc" to the list) | ${ours.toFixed(1)} ms | ` +
    `${DOCUMENTS.toLocaleString('en')} plain \`li\` > \`button\` items, one flushSync | ${reference.toFixed(1)} ms | ${median(ratios).toFixed(2)} |`,
);
console.log(
  `per document: picker ${((ours / DOCUMENTS) * 1000).toFixed(0)} µs, plain ${((reference / DOCUMENTS) * 1000).toFixed(0)} µs, ` +
    `the picker's own part ${(((ours - reference) / DOCUMENTS) * 1000).toFixed(0)} µs`,
);
process.exit(0);
