// The notes editor alone in a page, for the tests and benchmarks that drive it in the engine
// (tests/engine/): the real panel with its toolbar, hooks and paste handling, over fake document
// services that keep what it writes in one store for every panel of the page. Panels stand one
// under another, or side by side as in the app's Split View (`sideBySide`). Everything is reached
// through `window.engine`.
// First, so that everything the page runs after it is timed when a benchmark asks.
import { armScriptTime, nativeFrame, scriptTime } from './timing';
import { createRef } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { Lexer, marked, type TokensList } from 'marked';
import { LEXER_OPTIONS, lexMarkdown } from '../src/documents/format/lexing';
import { DocumentServicesContext, pageDocumentServices, type DocumentServices } from '../src/documents/documentServices';
import { FilePreviewPanel, type FilePreviewPanelHandle } from '../src/documents/FilePreviewPanel';
import { serializeDocumentHtml } from '../src/documents/documentFormat';
import { fromMarkdown, readStoredNote, writeStoredNote, type Block, type Inline } from '../src/documents/format';
import { readShownNote } from '../src/documents/panel/noteStore';
import { NoteSurface } from '../src/documents/panel/noteSurface';
import { describeSurface } from './describe';
import './engine.css';
import type { EditorStats } from '../src/documents/documentPageText';

interface Mounted {
  root: Root;
  host: HTMLElement;
  ref: React.RefObject<FilePreviewPanelHandle>;
  content: string;
  writes: string[];
  /** When the mount began (the page's clock). */
  started: number;
  /** Statistics reports so far: the first one says the note is open. */
  reports: number;
  /** The last statistics reported (the status bar's). */
  stats?: EditorStats;
  onReport: (() => void) | null;
}

const mounted = new Map<string, Mounted>();
// What the panels wrote, by product and path: one store, as the app's panes share one.
const store = new Map<string, string>();

function services(writes: string[]): DocumentServices {
  return {
    ...pageDocumentServices,
    readProductFile: async (productId, path) => {
      const found = store.get(`${productId}/${path}`);
      return found === undefined ? Promise.reject(new Error(`no file ${path} in this page`)) : found;
    },
    writeProductFile: async (productId, path, content) => {
      store.set(`${productId}/${path}`, content);
      writes.push(content);
    },
    writeProductBinary: async (_productId, path) => path,
    resolveProductPath: async (productId, path) => `/products/${productId}/${path}`,
    convertFileSrc: (path) => `data:image/gif;base64,R0lGODlhAQABAAAAACw=#${encodeURIComponent(path)}`,
    openPath: async () => undefined,
    openUrl: async () => undefined,
    alert: (message) => console.warn('[alert]', message),
  };
}

function slot(name: string): Mounted {
  const found = mounted.get(name);
  if (!found) throw new Error(`no editor mounted as "${name}"`);
  return found;
}

function surfaceOf(name: string): HTMLElement {
  const surface = slot(name).host.querySelector<HTMLElement>('[data-testid="file-preview-surface"]');
  if (!surface) throw new Error(`the editor "${name}" shows no surface`);
  return surface;
}

const frame = () => new Promise<void>((resolve) => nativeFrame(() => resolve()));

// When the surface last ended loading a note: an open's fill (mount, read, draw) ends there.
let loadEnded = 0;
const models = new WeakMap<HTMLElement, NoteSurface>();
const surfaceLoad = NoteSurface.prototype.load;
NoteSurface.prototype.load = function (this: NoteSurface, ...args: Parameters<NoteSurface['load']>) {
  models.set(this.surface, this);
  try {
    return surfaceLoad.apply(this, args);
  } finally {
    loadEnded = performance.now();
  }
};

/**
 * Mounts the panel on `markdown` as `name`; resolves once it has opened the note (its first
 * statistics): the time, of it the fill (until the surface has loaded the note), and the elements drawn.
 */
function mount(name: string, markdown: string): Promise<{ ms: number; fill: number; elements: number }> {
  unmount(name);
  const host = document.createElement('div');
  host.className = 'engine-slot';
  host.dataset.slot = name;
  document.getElementById('root')!.append(host);
  const writes: string[] = [];
  const ref = createRef<FilePreviewPanelHandle>();
  const started = performance.now();
  const entry: Mounted = { root: createRoot(host), host, ref, content: markdown, writes, started, reports: 0, onReport: null };
  mounted.set(name, entry);
  const opened = new Promise<{ ms: number; fill: number; elements: number }>((resolve) => {
    entry.onReport = () => {
      entry.onReport = null;
      const fill = loadEnded - started;
      // The surface as laid out and drawn: a forced layout, then the next frame.
      const surface = surfaceOf(name);
      surface.getBoundingClientRect();
      void frame().then(() => resolve({ ms: performance.now() - started, fill, elements: surface.getElementsByTagName('*').length }));
    };
  });
  entry.root.render(
    <DocumentServicesContext.Provider value={services(writes)}>
      <FilePreviewPanel
        ref={ref}
        productId="engine"
        filename={`${name}.md`}
        relativePath={`docs/${name}.md`}
        supabaseDocumentId={null}
        content={markdown}
        hideHeader
        onNoteEditorStatus={(stats) => {
          entry.reports += 1;
          entry.stats = stats;
          entry.onReport?.();
        }}
      />
    </DocumentServicesContext.Provider>,
  );
  return opened;
}

/**
 * The reference for a keystroke: a plain editable element holding marked's HTML of `markdown`, as
 * the engine shows it with no style or script of the page's own. Unmounted as the panels are.
 */
function mountPlain(name: string, markdown: string): void {
  unmount(name);
  const host = document.createElement('div');
  host.className = 'engine-slot';
  host.dataset.slot = name;
  const plain = document.createElement('div');
  plain.dataset.testid = 'file-preview-surface';
  plain.contentEditable = 'true';
  plain.innerHTML = marked.parse(markdown, { async: false }) as string;
  host.append(plain);
  document.getElementById('root')!.append(host);
  const root = createRoot(document.createElement('div'));
  mounted.set(name, { root, host, ref: createRef(), content: markdown, writes: [], started: performance.now(), reports: 0, onReport: null });
}

/** Once the surface has drawn the whole note, laid out and painted: the time since the mount, and the elements drawn. */
async function drawn(name: string): Promise<{ ms: number; elements: number }> {
  const surface = surfaceOf(name);
  await models.get(surface)?.whenDrawn();
  surface.getBoundingClientRect();
  await frame();
  return { ms: performance.now() - slot(name).started, elements: surface.getElementsByTagName('*').length };
}

function unmount(name: string) {
  const entry = mounted.get(name);
  if (!entry) return;
  mounted.delete(name);
  entry.root.unmount();
  entry.host.remove();
}

/** The panel's own save now; answers the stored text (the note as opened when it wrote nothing). */
async function save(name: string): Promise<{ text: string; wrote: boolean; ms: number }> {
  const entry = slot(name);
  const before = entry.writes.length;
  const started = performance.now();
  await entry.ref.current!.flushSave();
  const ms = performance.now() - started;
  const wrote = entry.writes.length > before;
  return { text: entry.writes.at(-1) ?? entry.content, wrote, ms };
}

/** Where a click puts the caret before the character at `fraction` of the shown text (viewport pixels). */
function pointAt(name: string, fraction: number): { x: number; y: number } | null {
  const surface = surfaceOf(name);
  const walker = document.createTreeWalker(surface, NodeFilter.SHOW_TEXT);
  const texts: Text[] = [];
  let total = 0;
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const text = node as Text;
    if (!text.data.trim()) continue;
    texts.push(text);
    total += text.data.length;
  }
  if (!total) {
    const box = surface.getBoundingClientRect();
    return { x: Math.round(box.left + 20), y: Math.round(box.top + 12) };
  }
  let at = Math.min(total - 1, Math.floor(fraction * total));
  for (const text of texts) {
    if (at >= text.data.length) {
      at -= text.data.length;
      continue;
    }
    const range = document.createRange();
    range.setStart(text, at);
    range.setEnd(text, at + 1);
    const measure = () => [...range.getClientRects()].find((r) => r.width > 0) ?? range.getBoundingClientRect();
    let box = measure();
    if (box.top < 0 || box.bottom > innerHeight) {
      // Scroll the character itself to the middle: its element may be taller than the window.
      text.parentElement?.scrollIntoView({ block: 'center' });
      box = measure();
      const scroller = scrollingAncestor(text.parentElement);
      if (scroller && (box.top < 0 || box.bottom > innerHeight)) {
        scroller.scrollTop += box.top - innerHeight / 2;
        box = measure();
      }
    }
    if (!box.width && !box.height) return null;
    const x = Math.round(box.left + 1);
    const y = Math.round(box.top + box.height / 2);
    return x >= 0 && y >= 0 && x < innerWidth && y < innerHeight ? { x, y } : null;
  }
  return null;
}

function scrollingAncestor(element: Element | null): Element | null {
  for (let at = element; at; at = at.parentElement) {
    if (at.scrollHeight > at.clientHeight && /(auto|scroll)/.test(getComputedStyle(at).overflowY)) return at;
  }
  return document.scrollingElement;
}

/** Whether a node is a paragraph drawn empty (a break alone); an empty heading is stored, it stays. */
const isEmptyLine = (node: Node) =>
  node instanceof HTMLElement && /^(P|DIV)$/.test(node.tagName) && /^[ \t\n\r\f]*$/.test(node.textContent ?? '') && [...node.children].every((child) => child.tagName === 'BR');

/** A top-level line that is empty, or a quote holding an empty line. */
const holdsEmptyLine = (node: Node) => isEmptyLine(node) || (node instanceof HTMLElement && node.tagName === 'BLOCKQUOTE' && [...node.children].some(isEmptyLine));

/**
 * The empty lines of the surface (a quote's among them): the places of the top-level nodes holding
 * them, and the one the caret stands in (-1 when it stands in none, or a range is selected).
 */
function emptyLines(name: string): { lines: number[]; caret: number } {
  const surface = surfaceOf(name);
  const nodes = [...surface.childNodes];
  const lines = nodes.flatMap((node, i) => (holdsEmptyLine(node) ? [i] : []));
  const selection = document.getSelection();
  let caret = -1;
  if (selection?.isCollapsed && selection.anchorNode && surface.contains(selection.anchorNode)) {
    let top: Node | null = selection.anchorNode;
    while (top && top.parentNode !== surface) top = top.parentNode;
    const at = top ? nodes.indexOf(top as ChildNode) : -1;
    if (lines.includes(at)) caret = at;
  }
  return { lines, caret };
}

/** A drop of text from elsewhere at `fraction` of the shown text, as the engine delivers one. */
function dropText(name: string, fraction: number, text: string): boolean {
  const surface = surfaceOf(name);
  const point = pointAt(name, fraction) ?? { x: 10, y: 10 };
  const target = document.elementFromPoint(point.x, point.y) ?? surface;
  const data = new DataTransfer();
  data.setData('text/plain', text);
  const init = { bubbles: true, cancelable: true, clientX: point.x, clientY: point.y, dataTransfer: data };
  target.dispatchEvent(new DragEvent('dragenter', init));
  target.dispatchEvent(new DragEvent('dragover', init));
  return !target.dispatchEvent(new DragEvent('drop', init));
}

/** A paste event carrying `text`, as the engine delivers a paste (for engines whose clipboard cannot be set). */
function pasteEvent(name: string, text: string): void {
  const surface = surfaceOf(name);
  const data = new DataTransfer();
  data.setData('text/plain', text);
  const target = document.getSelection()?.anchorNode?.parentElement ?? surface;
  target.dispatchEvent(new ClipboardEvent('paste', { bubbles: true, cancelable: true, clipboardData: data }));
}

// --- The note as text blocks, for a driver that predicts what keys make ---------------------

/**
 * The surface's text blocks in reading order: a paragraph, heading or code block of its own, each
 * list item, and each paragraph of a quote. A rule holds no text: it is none of them.
 */
function textBlocks(surface: HTMLElement): HTMLElement[] {
  const out: HTMLElement[] = [];
  for (const node of Array.from(surface.childNodes)) {
    if (!(node instanceof HTMLElement)) continue;
    if (node.tagName === 'HR') continue;
    if (node.tagName === 'UL' || node.tagName === 'OL') {
      for (const item of Array.from(node.children)) if (item.tagName === 'LI') out.push(item as HTMLElement);
    } else if (node.tagName === 'BLOCKQUOTE') {
      const inner = Array.from(node.children).filter((child) => child.tagName !== 'HR') as HTMLElement[];
      out.push(...(inner.length ? inner : [node]));
    } else out.push(node);
  }
  return out;
}

/** The text nodes of a block that the member can type in (not in a chip), in order. */
function typableTexts(block: HTMLElement): Text[] {
  const walker = document.createTreeWalker(block, NodeFilter.SHOW_TEXT);
  const out: Text[] = [];
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (node.parentElement?.closest('[contenteditable="false"]')) continue;
    if (!(node as Text).data) continue;
    out.push(node as Text);
  }
  return out;
}

/**
 * Where a click puts the caret in text block `block` of the surface (see `textBlocks`) before its
 * character `offset` (code points; at or past its end: after its last character, a click right of
 * the line's end): viewport pixels, or null when there is no such block or place on screen.
 */
function placePoint(name: string, block: number, offset: number, scrolled = false): { x: number; y: number } | null {
  const point = pointOfPlace(name, block, offset);
  if (!point) return null;
  // A place can be out of sight in a block scrolled sideways (a long line of code beside another
  // panel): the click would land on whatever is drawn there. The block is scrolled to it first.
  const surface = surfaceOf(name);
  const hit = document.elementFromPoint(point.x, point.y);
  if (hit && surface.contains(hit)) return point;
  const scroller = hit && !scrolled ? scrollerAround(textBlocks(surface)[block], surface) : null;
  if (!scroller) return null;
  const box = scroller.getBoundingClientRect();
  scroller.scrollLeft += point.x > box.right - 24 ? point.x - box.right + 48 : point.x - box.left - 48;
  return placePoint(name, block, offset, true);
}

function scrollerAround(element: HTMLElement | undefined, surface: HTMLElement): HTMLElement | null {
  for (let at: HTMLElement | null = element ?? null; at && at !== surface; at = at.parentElement) if (at.scrollWidth > at.clientWidth) return at;
  return null;
}

function pointOfPlace(name: string, block: number, offset: number): { x: number; y: number } | null {
  const surface = surfaceOf(name);
  const blocks = textBlocks(surface);
  if (!blocks.length && block === 0) {
    // An empty note: the caret can only stand at the surface's start.
    const box = surface.getBoundingClientRect();
    return { x: Math.round(box.left + 20), y: Math.round(box.top + 12) };
  }
  const element = blocks[block];
  if (!element) return null;
  element.scrollIntoView({ block: 'nearest' });
  const texts = typableTexts(element);
  const box = element.getBoundingClientRect();
  const inside = (x: number, y: number) => (x >= 0 && y >= 0 && x < innerWidth && y < innerHeight ? { x: Math.round(x), y: Math.round(y) } : null);
  if (!texts.length) return inside(box.left + 6, box.top + Math.min(box.height / 2, 10));
  // The code points before the wanted one, counted through the block's texts.
  let left = offset;
  for (const text of texts) {
    const points = Array.from(text.data);
    if (left >= points.length) {
      left -= points.length;
      continue;
    }
    const start = points.slice(0, left).join('').length;
    const range = document.createRange();
    range.setStart(text, start);
    range.setEnd(text, start + points[left].length);
    const rect = [...range.getClientRects()].find((r) => r.width > 0) ?? range.getBoundingClientRect();
    // On the character's left edge: whichever pixel the point rounds to, the nearest caret place
    // is before this character (a point inside a narrow one may be nearer its right edge).
    return inside(rect.left + 0.4, rect.top + rect.height / 2);
  }
  // After the last character: right of the end of its line, inside the block.
  const last = texts[texts.length - 1];
  const range = document.createRange();
  range.setStart(last, Math.max(0, last.data.length - 1));
  range.setEnd(last, last.data.length);
  const rects = [...range.getClientRects()].filter((r) => r.width > 0);
  const rect = rects.at(-1) ?? range.getBoundingClientRect();
  const right = Math.max(rect.right + 2, Math.min(box.right - 4, rect.right + 40));
  return inside(right, rect.top + rect.height / 2);
}

const MARK_LETTERS: Record<string, string> = { strong: 'b', em: 'i', underline: 'u', strike: 's', span: 'x', link: 'l' };

interface FlatBlock {
  kind: string;
  cells: [string, string][];
}

/**
 * A stored text as the driver's note: its text blocks (as `textBlocks` counts them) and rules in
 * order, each with its kind (p, h1–h6, ul, ol, quote, code, rule; `other:…` for what the driver
 * does not make) and its characters (code points, a line break as "\n") with their marks as
 * letters: b(old), i(talic), u(nderline), s(trike), x (a styled span), l(ink), c(ode).
 */
function storedBlocks(markdown: string): FlatBlock[] {
  const out: FlatBlock[] = [];
  const inlineCells = (inlines: Inline[], marks: string, into: [string, string][]) => {
    for (const node of inlines) {
      if (node.type === 'text') for (const c of node.text) into.push([c, marks]);
      else if (node.type === 'mark') inlineCells(node.content, [...new Set([...marks, MARK_LETTERS[node.mark.type] ?? '?'])].sort().join(''), into);
      else if (node.type === 'code') for (const c of node.text) into.push([c, [...new Set([...marks, 'c'])].sort().join('')]);
      else if (node.type === 'break') into.push(['\n', marks]);
      else into.push([`⟨${node.type}⟩`, marks]);
    }
  };
  const leaf = (kind: string, inlines: Inline[]) => {
    const cells: [string, string][] = [];
    inlineCells(inlines, '', cells);
    out.push({ kind, cells });
  };
  for (const block of fromMarkdown(markdown, document)) {
    if (block.type === 'paragraph') leaf('p', block.content);
    else if (block.type === 'heading') leaf(`h${block.level}`, block.content);
    else if (block.type === 'rule') out.push({ kind: 'rule', cells: [] });
    else if (block.type === 'code') out.push({ kind: 'code', cells: Array.from(block.text, (c): [string, string] => [c, '']) });
    else if (block.type === 'list') {
      for (const item of block.items) {
        const [only, ...more] = item.blocks;
        const kind = block.ordered ? 'ol' : 'ul';
        if (!only) out.push({ kind, cells: [] });
        else if (only.type === 'paragraph' && !more.length && !item.task) leaf(kind, only.content);
        else out.push({ kind: `other:${kind} item`, cells: [] });
      }
    } else if (block.type === 'quote') {
      for (const inner of block.blocks) {
        if (inner.type === 'paragraph') leaf('quote', inner.content);
        else out.push({ kind: `other:quote ${inner.type}`, cells: [] });
      }
    } else out.push({ kind: `other:${block.type}`, cells: [] });
  }
  return out;
}

// Keys the page has been given (their releases, modifiers left out): a driver that sends keys
// without waiting for them can wait until they all arrived before it looks where to click.
let keysSeen = 0;
addEventListener(
  'keyup',
  (event) => {
    if (!['Shift', 'Control', 'Alt', 'Meta', 'AltGraph', 'CapsLock'].includes(event.key)) keysSeen += 1;
  },
  { capture: true },
);

/** Where the caret stands in panel `name`, as text block and code point offset (null: not in it, or a range). */
function caretPlace(name: string): { block: number; offset: number } | null {
  const selection = document.getSelection();
  if (!selection?.isCollapsed || !selection.focusNode) return null;
  const blocks = textBlocks(surfaceOf(name));
  const block = blocks.findIndex((element) => element.contains(selection.focusNode));
  if (block < 0) return null;
  const range = document.createRange();
  range.setStart(blocks[block], 0);
  range.setEnd(selection.focusNode, selection.focusOffset);
  return { block, offset: Array.from(range.toString()).length };
}

/** Which panel holds the focus and the selection: the slot names, or null. */
function focusedSlot(): { focus: string | null; selection: string | null } {
  const slotOf = (node: Node | null | undefined) => (node instanceof Element ? node : node?.parentElement)?.closest<HTMLElement>('.engine-slot')?.dataset.slot ?? null;
  return { focus: slotOf(document.activeElement), selection: slotOf(document.getSelection()?.focusNode) };
}

/** Panels side by side (as Split View shows two) or one under another. */
function sideBySide(on: boolean): void {
  document.getElementById('root')!.classList.toggle('engine-row', on);
}

/** Waits until the page has run its queued work: two frames and a task. */
async function settle(): Promise<void> {
  await frame();
  await frame();
  await new Promise((resolve) => setTimeout(resolve, 0));
}

function reset() {
  for (const name of [...mounted.keys()]) unmount(name);
  store.clear();
  keysSeen = 0;
  localStorage.clear();
  sessionStorage.clear();
  document.getSelection()?.removeAllRanges();
  window.scrollTo(0, 0);
}

/** Timings of the engine's own steps for the benchmarks. */
function timeMarked(markdown: string): { parse: number; inner: number; elements: number } {
  const host = document.createElement('div');
  const started = performance.now();
  const html = marked.parse(markdown, { async: false }) as string;
  const parsed = performance.now();
  host.innerHTML = html;
  document.body.append(host);
  host.getBoundingClientRect();
  const drawn = performance.now();
  const elements = host.getElementsByTagName('*').length;
  host.remove();
  return { parse: parsed - started, inner: drawn - parsed, elements };
}

/** `innerHTML` and a layout alone of HTML made elsewhere (marked's of a note, from Node). */
function timeHtml(html: string): { inner: number; elements: number } {
  const host = document.createElement('div');
  const started = performance.now();
  host.innerHTML = html;
  document.body.append(host);
  host.getBoundingClientRect();
  const inner = performance.now() - started;
  const elements = host.getElementsByTagName('*').length;
  host.remove();
  return { inner, elements };
}

/** The panel's reading of a note as it opens one (the stored text read as the surface shows it). */
function timeShownNote(markdown: string): number {
  const started = performance.now();
  readShownNote(markdown);
  return performance.now() - started;
}

/** The texts (by index) whose tokens and definitions as the note format reads them are not marked's lexer's of the whole text. */
function lexedOtherwise(texts: string[]): number[] {
  const lexed = (tokens: TokensList) => JSON.stringify([tokens, tokens.links]);
  return texts.flatMap((text, index) => (lexed(lexMarkdown(text)) === lexed(Lexer.lex(text, LEXER_OPTIONS)) ? [] : [index]));
}

function timeFromMarkdown(markdown: string): number {
  const started = performance.now();
  fromMarkdown(markdown, document);
  return performance.now() - started;
}

/**
 * The note format's own steps on a text: reading it with each block's text made ready, then one
 * keystroke's writing (a letter added to a paragraph in the middle: that block written and read
 * back, the note's text joined, its counts summed).
 */
function timeStoredNote(markdown: string): { read: number; keystroke: number; write: number; join: number; blocks: number; same: boolean } {
  const started = performance.now();
  const stored = readStoredNote(markdown, document);
  const read = performance.now() - started;
  const note = stored.note;
  let at = Math.floor(note.length / 2);
  while (at < note.length && note[at].type !== 'paragraph') at++;
  const typed = note.slice();
  const target = note[at] as Extract<Block, { type: 'paragraph' }> | undefined;
  if (target) typed[at] = { type: 'paragraph', content: [...target.content, { type: 'text', text: 'x' }] };
  const before = performance.now();
  const next = writeStoredNote(stored, typed, document);
  const counts = next.counts;
  const written = performance.now();
  const text = next.text;
  const joined = performance.now();
  return { read, keystroke: joined - before, write: written - before, join: joined - written, blocks: note.length, same: text.length === counts.characters };
}

/**
 * The main thread's work for one key press: armed before the press, it notes when the key reached
 * the page and the longest gap between two frames from then on; `keystrokeCost` answers, once the
 * page has run what the key queued (two frames and a task), the time since the key and that gap,
 * the page's own script time meanwhile (its listeners, frame callbacks, timers and tasks) and, of
 * it, the surface's input passes.
 */
let keyAt: number | null = null;
let longestFrame = 0;
let framing = false;
// The surface's input pass, timed around each run (within the page's script time).
let passTime = 0;
const surfacePass = NoteSurface.prototype as unknown as { pass: () => boolean };
const pass = surfacePass.pass;
surfacePass.pass = function (this: NoteSurface) {
  const started = performance.now();
  try {
    return pass.call(this);
  } finally {
    passTime += performance.now() - started;
  }
};
function armKeystroke(): void {
  keyAt = null;
  longestFrame = 0;
  passTime = 0;
  armScriptTime();
  document.addEventListener('keydown', () => (keyAt ??= performance.now()), { capture: true, once: true });
  if (framing) return;
  framing = true;
  let last = performance.now();
  const tick = (now: number) => {
    if (keyAt !== null) longestFrame = Math.max(longestFrame, now - Math.max(last, keyAt));
    last = now;
    if (framing) nativeFrame(tick);
  };
  nativeFrame(tick);
}
async function keystrokeCost(): Promise<{ sinceKey: number; longestFrame: number; script: number; pass: number } | null> {
  await settle();
  framing = false;
  const script = scriptTime();
  if (keyAt === null) return null;
  return { sinceKey: performance.now() - keyAt, longestFrame, script, pass: passTime };
}

const engine = {
  mount,
  mountPlain,
  unmount,
  drawn,
  reset,
  save,
  settle,
  pointAt,
  dropText,
  pasteEvent,
  emptyLines,
  placePoint,
  storedBlocks,
  focusedSlot,
  caretPlace,
  sideBySide,
  keysSeen: () => keysSeen,
  textBlockLengths: (name: string) => textBlocks(surfaceOf(name)).map((block) => typableTexts(block).reduce((sum, text) => sum + Array.from(text.data).length, 0)),
  /** The centre of the element matching `selector` in panel `name` (viewport pixels), or null. */
  centreOf: (name: string, selector: string, index = 0) => {
    const element = slot(name).host.querySelectorAll(selector)[index];
    if (!element) return null;
    element.scrollIntoView({ block: 'nearest' });
    const box = element.getBoundingClientRect();
    return { x: Math.round((box.left + box.right) / 2), y: Math.round((box.top + box.bottom) / 2) };
  },
  describe: (name: string) => describeSurface(surfaceOf(name)),
  serialize: (name: string) => serializeDocumentHtml(surfaceOf(name)),
  html: (name: string) => surfaceOf(name).innerHTML,
  focus: (name: string) => surfaceOf(name).focus(),
  reports: (name: string) => slot(name).reports,
  stats: (name: string) => slot(name).stats ?? null,
  timeMarked,
  timeHtml,
  timeShownNote,
  storedText: (markdown: string) => readShownNote(markdown).text,
  timeFromMarkdown,
  lexedOtherwise,
  timeStoredNote,
  armKeystroke,
  keystrokeCost,
  ready: true,
};

declare global {
  interface Window {
    engine: typeof engine;
  }
}
window.engine = engine;
