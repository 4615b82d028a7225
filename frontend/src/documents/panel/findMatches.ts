// Where the find text stands on the surface. A match is what reads as the text on one line: it may
// run through bold, italics, links and the other inline marks, but never through a line break, a
// block edge, a picture, a chip or an attachment, since replacing it would then edit text that does
// not read as the match.
import { FIND_CLASS } from '../format/forms';

// Elements that end a line where they start and where they end.
const BLOCKS = new Set([
  'ADDRESS', 'ARTICLE', 'ASIDE', 'BLOCKQUOTE', 'DD', 'DIV', 'DL', 'DT', 'FIGCAPTION', 'FIGURE', 'FOOTER', 'H1', 'H2', 'H3', 'H4',
  'H5', 'H6', 'HEADER', 'HR', 'LI', 'NAV', 'OL', 'P', 'PRE', 'SECTION', 'TABLE', 'TBODY', 'TD', 'TFOOT', 'TH', 'THEAD', 'TR', 'UL',
]);
// Things that stand in a line without being its text: a match cannot run through them.
const ATOMS = new Set(['BR', 'IMG', 'INPUT', 'WBR', 'VIDEO', 'AUDIO', 'IFRAME', 'OBJECT', 'EMBED', 'CANVAS', 'SVG', 'BUTTON', 'SELECT', 'TEXTAREA']);
// Text in these is never searched: it is not the note's text as the member reads and edits it.
const SKIPPED = new Set(['SCRIPT', 'STYLE', 'TEMPLATE']);
// Containers whose blank text nodes are the drawing's layout, not text.
const LAYOUT = new Set(['UL', 'OL', 'TABLE', 'THEAD', 'TBODY', 'TFOOT', 'TR', 'BLOCKQUOTE', 'DL']);

const unread = (element: Element) =>
  SKIPPED.has(element.tagName) ||
  element.classList.contains('file-attachment-block') ||
  element.getAttribute('contenteditable') === 'false';

/** The lines of `node` (a top-level block of the surface), each the run of text nodes it reads as. */
export function linesOf(node: Node): Text[][] {
  const lines: Text[][] = [];
  let line: Text[] = [];
  const end = () => {
    if (line.length) lines.push(line);
    line = [];
  };
  const walk = (n: Node) => {
    if (n.nodeType === Node.TEXT_NODE) {
      const text = n as Text;
      if (!text.data) return;
      if (!text.data.trim() && n.parentElement && LAYOUT.has(n.parentElement.tagName)) return;
      line.push(text);
      return;
    }
    if (n.nodeType !== Node.ELEMENT_NODE) return;
    const element = n as Element;
    const tag = element.tagName.toUpperCase();
    if (ATOMS.has(tag) || unread(element)) return end();
    const block = BLOCKS.has(tag);
    if (block) end();
    for (let child = element.firstChild; child; child = child.nextSibling) walk(child);
    if (block) end();
  };
  walk(node);
  end();
  return lines;
}

/** One piece of a match: `[from, to)` of one text node. */
export interface Piece {
  node: Text;
  from: number;
  to: number;
}

/**
 * The text compared: each character lower-cased on its own, so that a match maps back to whole
 * characters; a no-break space reads as a space.
 */
function folded(text: string): { folded: string; starts: number[]; ends: number[] } {
  let out = '';
  const starts: number[] = [];
  const ends: number[] = [];
  let at = 0;
  for (const ch of text) {
    const lower = ch === '\u00a0' ? ' ' : ch.toLowerCase();
    for (let i = 0; i < lower.length; i++) {
      // Where a folded unit is the first (or last) of its character, the original offset it starts (ends).
      starts.push(i === 0 ? at : -1);
      ends.push(i === lower.length - 1 ? at + ch.length : -1);
    }
    out += lower;
    at += ch.length;
  }
  return { folded: out, starts, ends };
}

export const foldNeedle = (query: string) => folded(query.trim()).folded;

/** The matches of `needle` (as `foldNeedle` makes it) in `node`, each the pieces it covers, in order. */
export function matchesIn(node: Node, needle: string): Piece[][] {
  if (!needle) return [];
  const found: Piece[][] = [];
  for (const line of linesOf(node)) {
    let text = '';
    const offsets: number[] = [];
    for (const t of line) {
      offsets.push(text.length);
      text += t.data;
    }
    const { folded: haystack, starts, ends } = folded(text);
    for (let at = haystack.indexOf(needle); at >= 0; at = haystack.indexOf(needle, at + 1)) {
      const from = starts[at];
      const to = ends[at + needle.length - 1];
      // Half of a character that folds to more than one is no match.
      if (from < 0 || to < 0) continue;
      const pieces: Piece[] = [];
      line.forEach((t, i) => {
        const start = offsets[i];
        const stop = start + t.data.length;
        if (stop <= from || start >= to) return;
        pieces.push({ node: t, from: Math.max(from, start) - start, to: Math.min(to, stop) - start });
      });
      found.push(pieces);
      at += needle.length - 1;
    }
  }
  return found;
}

/** Takes the find marks out of `node`, its text joined again. */
export function unmark(node: Node): void {
  if (node.nodeType !== Node.ELEMENT_NODE) return;
  const marks = (node as Element).querySelectorAll(`mark.${FIND_CLASS}`);
  if (!marks.length) return;
  for (const mark of Array.from(marks)) {
    const parent = mark.parentNode!;
    while (mark.firstChild) parent.insertBefore(mark.firstChild, mark);
    parent.removeChild(mark);
  }
  node.normalize();
}

/** Marks every match of `needle` in `node` (its old marks gone first); a match's marks are one group. */
export function markIn(node: Node, needle: string): HTMLElement[][] {
  unmark(node);
  const matches = matchesIn(node, needle);
  const doc = node.ownerDocument!;
  // From the last piece backwards, so that splitting a node keeps the earlier pieces' offsets.
  const groups = matches.map(() => [] as HTMLElement[]);
  for (let m = matches.length - 1; m >= 0; m--) {
    for (let p = matches[m].length - 1; p >= 0; p--) {
      const { node: text, from, to } = matches[m][p];
      const range = doc.createRange();
      range.setStart(text, from);
      range.setEnd(text, to);
      const mark = doc.createElement('mark');
      mark.className = FIND_CLASS;
      range.surroundContents(mark);
      groups[m].unshift(mark);
    }
  }
  return groups;
}

/** Whether a group still stands on the surface and still reads as the match. */
export function stillMatches(group: HTMLElement[], needle: string, surface: Element): boolean {
  if (!group.length || !group.every((mark) => mark.isConnected && surface.contains(mark))) return false;
  return foldNeedle(group.map((mark) => mark.textContent ?? '').join('')) === needle;
}
