// Test support for the round-trip suites: what a surface shows, its element tree, typing as a key
// press would, and the real editor opened on one note after another.
import { act, fireEvent, render } from '@testing-library/react';
import { createRef, memo } from 'react';
import { vi } from 'vitest';
import { normalizeColor, parseDeclarations, type PictureResolver } from './documentFormat';
import { DocumentServicesContext, pageDocumentServices, type DocumentServices } from './documentServices';
import { FilePreviewPanel, type FilePreviewPanelHandle } from './FilePreviewPanel';

export const resolver: PictureResolver = {
  resolveProductPath: async (productId: string, path: string) => `/root/products/${productId}/${path}`,
  convertFileSrc: (path: string) => `http://asset.localhost/${encodeURIComponent(path)}`,
};

const BLOCKS = new Set([
  'address', 'article', 'aside', 'blockquote', 'dd', 'details', 'dialog', 'div', 'dl', 'dt', 'fieldset', 'figcaption',
  'figure', 'footer', 'form', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'header', 'hr', 'li', 'main', 'nav', 'ol', 'p',
  'pre', 'section', 'table', 'thead', 'tbody', 'tfoot', 'tr', 'ul',
]);

const isBlock = (node: Node | null) => node instanceof Element && BLOCKS.has(node.tagName.toLowerCase());

/** Whether text keeps its own line breaks and spaces where it is shown. */
function keepsSpacing(node: Node): boolean {
  const parent = node.parentElement;
  return !!parent?.closest('pre, .file-preview-raw');
}

/** The text a surface shows, one line per block and break, runs of spaces as one, links in braces. */
export function shownText(root: Node): string {
  const parts: string[] = [];
  const walk = (node: Node) => {
    if (node.nodeType === Node.TEXT_NODE) {
      const text = node.textContent ?? '';
      parts.push(keepsSpacing(node) ? text : text.replace(/\n/g, ' '));
      return;
    }
    if (!(node instanceof Element)) return;
    const tag = node.tagName.toLowerCase();
    if (tag === 'br') {
      // A break alone in a one-line place only holds the empty line open.
      const line = node.closest('td, th, h1, h2, h3, h4, h5, h6');
      if (line && !line.textContent && line.querySelectorAll('br').length === 1) return;
      return void parts.push('\n');
    }
    if (tag === 'img') return void parts.push(`[picture ${node.getAttribute('alt') ?? ''} ${node.getAttribute('data-width') ?? ''}]`);
    if (tag === 'input') return void parts.push(node.hasAttribute('checked') ? '[x] ' : '[ ] ');
    const block = isBlock(node);
    if (block) parts.push('\n');
    if (tag === 'td' || tag === 'th') parts.push(' | ');
    const link = tag === 'a' && node.getAttribute('href');
    if (link) parts.push('{link ');
    for (const child of Array.from(node.childNodes)) walk(child);
    if (link) parts.push('}');
    if (block) parts.push('\n');
  };
  walk(root);
  return parts
    .join('')
    .split('\n')
    .map((line) => line.replace(/[ \t]+/g, ' ').trim())
    .filter(Boolean)
    .join('\n');
}

/**
 * The element tree of a surface as lines: every element with its attributes in name order, and
 * the text between them as the reader sees it (spaces collapsed, none at a block's edges, none
 * between blocks), so only a difference that shows or that a later save reads counts.
 */
export function elementTree(root: Node): string {
  const lines: string[] = [];
  const isEdge = (node: Node | null) => !node || isBlock(node) || node.nodeName === 'BR';
  const walk = (parent: Node, depth: number) => {
    const pad = '  '.repeat(depth);
    const children = Array.from(parent.childNodes);
    for (let i = 0; i < children.length; i++) {
      const node = children[i];
      if (node.nodeType === Node.TEXT_NODE) {
        // Neighbouring text nodes read as one text.
        let text = node.textContent ?? '';
        while (children[i + 1]?.nodeType === Node.TEXT_NODE) text += children[++i].textContent ?? '';
        if (!keepsSpacing(node)) {
          text = text.replace(/[ \t\n\r\f]+/g, ' ');
          if (isEdge(node.previousSibling)) text = text.replace(/^ /, '');
          if (isEdge(children[i].nextSibling)) text = text.replace(/ $/, '');
        }
        if (text) lines.push(`${pad}${JSON.stringify(text)}`);
      } else if (node instanceof Element) {
        const attributes = Array.from(node.attributes)
          .map((a) => `${a.name}=${JSON.stringify(a.value)}`)
          .sort()
          .join(' ');
        lines.push(`${pad}<${node.tagName.toLowerCase()}${attributes ? ' ' + attributes : ''}>`);
        walk(node, depth + 1);
      }
    }
  };
  walk(root, 0);
  return lines.join('\n');
}

// What each kind of element does to the characters inside it, as the reader sees them.
const MARK_OF_TAG: Record<string, string> = {
  b: 'bold', strong: 'bold', i: 'italic', em: 'italic', u: 'underline', s: 'struck', strike: 'struck', del: 'struck',
  code: 'code', pre: 'code', h1: 'h1', h2: 'h2', h3: 'h3', h4: 'h4', h5: 'h5', h6: 'h6',
};

// The surface's own text colour: a span that names it looks no different from text without one.
const SURFACE_COLOR = '#ffffff';

/** The marks on a character inside `element` (and its ancestors up to `root`), as one sorted text. */
function marksAt(element: Element | null, root: Node): string {
  const flags = new Set<string>();
  // Innermost wins for the values a span sets.
  const values = new Map<string, string>();
  for (let e = element; e && e !== root; e = e.parentElement) {
    const tag = e.tagName.toLowerCase();
    if (MARK_OF_TAG[tag]) flags.add(MARK_OF_TAG[tag]);
    if (tag === 'a' && !values.has('link')) values.set('link', e.getAttribute('data-href') || e.getAttribute('href') || '');
    // The engine's colour command writes `font color` where a coloured selection meets other marks.
    if (tag === 'font' && e.getAttribute('color') && !values.has('color')) values.set('color', normalizeColor(e.getAttribute('color')!));
    // Its size command's `font size` 1 to 7 draws the keyword sizes x-small to xxx-large.
    const fontSize = tag === 'font' ? ['10px', '13px', '16px', '18px', '24px', '32px', '48px'][Number(e.getAttribute('size')) - 1] : undefined;
    if (fontSize && !values.has('size')) values.set('size', fontSize);
    if (tag === 'span' && e.hasAttribute('style')) {
      const d = parseDeclarations(e.getAttribute('style') ?? '');
      const set = (name: string, value: string | undefined) => value && !values.has(name) && values.set(name, value);
      set('color', d.get('color') && normalizeColor(d.get('color')!));
      const background = d.get('background-color');
      if (background && !/^(transparent|rgba\(0, 0, 0, 0\))$/.test(background)) set('background', normalizeColor(background));
      set('size', d.get('font-size'));
      if (/line-through/.test(`${d.get('text-decoration') ?? ''} ${d.get('text-decoration-line') ?? ''}`)) {
        flags.add('struck');
        set('strike colour', d.get('text-decoration-color') && normalizeColor(d.get('text-decoration-color')!));
      }
    }
  }
  if (values.get('color') === SURFACE_COLOR) values.delete('color');
  return [...flags, ...[...values].map(([k, v]) => `${k} ${v}`)].sort().join(', ');
}

/**
 * Every shown character with its marks, line by line; spaces are left out, since their number and
 * their marks at a line's edges are not shown.
 */
export function shownMarks(root: Node): string[] {
  const lines: string[][] = [[]];
  const newLine = () => {
    if (lines[lines.length - 1].length) lines.push([]);
  };
  const walk = (node: Node) => {
    if (node.nodeType === Node.TEXT_NODE) {
      const marks = marksAt(node.parentElement, root);
      for (const c of node.textContent ?? '') {
        if (c === '\n' && keepsSpacing(node)) newLine();
        else if (!/\s/.test(c) || c === '\u00a0') lines[lines.length - 1].push(marks ? `${c} (${marks})` : c);
      }
      return;
    }
    if (!(node instanceof Element)) return;
    const tag = node.tagName.toLowerCase();
    if (tag === 'br') return newLine();
    if (tag === 'img') return void lines[lines.length - 1].push(`[picture ${node.getAttribute('alt') ?? ''}]`);
    if (isBlock(node)) newLine();
    for (const child of Array.from(node.childNodes)) walk(child);
    if (isBlock(node)) newLine();
  };
  walk(root);
  return lines.filter((line) => line.length).map((line) => line.join(' '));
}

/** The text nodes a member can type into, in document order. */
function editableTexts(root: HTMLElement): Text[] {
  const found: Text[] = [];
  const walker = root.ownerDocument.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if ((node.textContent ?? '').trim() && !node.parentElement?.closest('[contenteditable="false"]')) found.push(node as Text);
  }
  return found;
}

export type TypingPlace = 'at the end' | 'inside the first text';

/**
 * Puts a letter in as a key press would: after the last character the member can edit, or in the
 * middle of the first text; on a surface with no such text, in a new line at its end.
 */
export function typeLetter(root: HTMLElement, letter: string, place: TypingPlace) {
  const texts = editableTexts(root);
  if (texts.length === 0) {
    const line = root.ownerDocument.createElement('p');
    line.textContent = letter;
    root.append(line);
  } else if (place === 'at the end') {
    texts[texts.length - 1].data += letter;
  } else {
    const text = texts[0];
    text.insertData(Math.floor(text.data.length / 2), letter);
  }
  fireEvent.input(root);
}

/** True when `after` is `before` with one `letter` put in somewhere. */
export function isOneInsertion(before: string, after: string, letter: string): boolean {
  if (after.length !== before.length + 1) return false;
  for (let i = 0; i < after.length; i++) {
    if (after[i] === letter && after.slice(0, i) + after.slice(i + 1) === before) return true;
  }
  return false;
}

/** Lets the editor's promises and timers run as far as `ms` of fake time. */
export async function settle(ms = 20) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

// Memoised, so that opening a note in one editor leaves the other one as it is.
const Editor = memo(function Editor({ index, content, editorRef }: { index: number; content: string; editorRef: Slot['ref'] }) {
  return (
    <div data-slot={index}>
      <FilePreviewPanel
        ref={editorRef}
        productId="garden"
        filename="Plan.md"
        relativePath={`docs/Plan${index}.md`}
        supabaseDocumentId={null}
        content={content}
        hideHeader
      />
    </div>
  );
});

interface Slot {
  ref: React.RefObject<FilePreviewPanelHandle>;
  content: string;
  generation: number;
  lastSaved: string | null;
}

/**
 * Two real editors on one page that take turns: one opens a note and saves it, the other opens
 * what was saved. Reusing mounted editors keeps hundreds of notes within a test's time, and an
 * editor never re-renders the text it saved itself, so the reopening is always done by the other
 * (or, when it saved that very text last time, by a fresh mount of it).
 */
export function createEditorPair() {
  const files = new Map<string, string>();
  const slots: Slot[] = [0, 1].map(() => ({ ref: createRef<FilePreviewPanelHandle>() as Slot['ref'], content: '', generation: 0, lastSaved: null }));
  const services: DocumentServices = {
    ...pageDocumentServices,
    writeProductFile: async (_productId, path, content) => void files.set(path, content),
    resolveProductPath: resolver.resolveProductPath,
    convertFileSrc: resolver.convertFileSrc,
  };
  const tree = () => (
    <DocumentServicesContext.Provider value={services}>
      {slots.map((slot, index) => (
        <Editor key={`${index}-${slot.generation}`} index={index} content={slot.content} editorRef={slot.ref} />
      ))}
    </DocumentServicesContext.Provider>
  );
  const view = render(tree());
  let turn = 0;

  const surfaceOf = (index: number) =>
    view.container.querySelector(`[data-slot="${index}"] [data-testid="file-preview-surface"]`) as HTMLElement;

  return {
    /** Opens a note in the editor whose turn it is; answers its surface. */
    async open(content: string): Promise<HTMLElement> {
      turn = 1 - turn;
      const slot = slots[turn];
      if (slot.lastSaved === content || slot.content === content) {
        slot.generation++;
        slot.lastSaved = null;
      }
      slot.content = content;
      view.rerender(tree());
      await settle();
      return surfaceOf(turn);
    },
    /** Saves the open editor at once and answers what it wrote, or null when it wrote nothing. */
    async save(): Promise<string | null> {
      const slot = slots[turn];
      const path = `docs/Plan${turn}.md`;
      files.delete(path);
      await act(() => slot.ref.current!.flushSave());
      const saved = files.get(path) ?? null;
      if (saved !== null) slot.lastSaved = saved;
      return saved;
    },
    unmount: () => view.unmount(),
  };
}
