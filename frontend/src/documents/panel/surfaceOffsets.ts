// Places in the surface as text offsets inside one top-level block, so that a caret survives the
// block being drawn again: each character counts one, so does each break, picture, rule and chip,
// and so does the start of each line after the block's first (a paragraph, an item, a cell).
// noteEdits.placesOf counts the same places on the model, for edits that find a line by its
// place; a property test (noteEdits.test.ts) holds the two counts together.

const LINES = new Set(['P', 'DIV', 'LI', 'H1', 'H2', 'H3', 'H4', 'H5', 'H6', 'PRE', 'TD', 'TH', 'BLOCKQUOTE']);
// Elements whose own text nodes are the drawing's layout, never typed.
const FRAMES = new Set(['UL', 'OL', 'TABLE', 'THEAD', 'TBODY', 'TFOOT', 'TR', 'BLOCKQUOTE']);

const isAtom = (element: Element) =>
  element.tagName === 'BR' || element.tagName === 'IMG' || element.tagName === 'HR' || element.tagName === 'INPUT' || element.getAttribute('contenteditable') === 'false';

type Visit = (node: Node, start: number, length: number) => boolean | void;

/** Walks the units of a run of siblings in order; `visit` sees every text node and atom with its start. */
function walkNodes(nodes: ArrayLike<Node>, visit: Visit): number {
  let count = 0;
  let started = false;
  const step = (node: Node): boolean => {
    if (node.nodeType === Node.TEXT_NODE) {
      const parent = node.parentElement;
      // The layout of the drawing's HTML: blank text in a frame, or holding a line end in an item.
      const data = (node as Text).data;
      if (parent && (FRAMES.has(parent.tagName) || (parent.tagName === 'LI' && data.includes('\n'))) && !data.trim()) return false;
      const length = (node as Text).data.length;
      if (visit(node, count, length)) return true;
      count += length;
      started ||= length > 0;
      return false;
    }
    if (!(node instanceof Element)) return false;
    if (isAtom(node)) {
      if (visit(node, count, 1)) return true;
      count += 1;
      started = true;
      return false;
    }
    if (LINES.has(node.tagName) && started) {
      count += 1;
      started = false;
    }
    if (LINES.has(node.tagName)) started = false;
    for (let child = node.firstChild; child; child = child.nextSibling) if (step(child)) return true;
    if (LINES.has(node.tagName)) started = true;
    return false;
  };
  for (let i = 0; i < nodes.length; i++) if (step(nodes[i])) break;
  return count;
}

/** The offset of a point from the start of `first` (a top-level node), counting on into its later siblings. */
export function offsetFrom(first: Node, container: Node, offset: number): number {
  const range = first.ownerDocument!.createRange();
  range.setStartBefore(first);
  try {
    range.setEnd(container, offset);
  } catch {
    return 0;
  }
  return walkNodes(range.cloneContents().childNodes, () => undefined);
}

/**
 * The spaces and tabs that start the line a point stands in and come before it, inside a run of
 * top-level nodes from `first`, and the breaks at the start of a block's line (a paragraph, an
 * item). The stored text has none there, so a line read back and drawn again has lost them: they
 * are no places before the caret (never in code, which keeps its spaces).
 */
export function leadingSpacesBefore(first: Node, container: Node, offset: number): number {
  const outside = first.parentNode;
  const start = container instanceof Element ? container : container.parentElement;
  if (start?.closest('code, pre')) return 0;
  let line: Node | null = container;
  while (line && line !== outside && !(line instanceof Element && LINES.has(line.tagName))) line = line.parentNode;
  const range = first.ownerDocument!.createRange();
  if (line && line !== outside) range.setStart(line, 0);
  else range.setStartBefore(first);
  try {
    range.setEnd(container, offset);
  } catch {
    return 0;
  }
  let spaces = 0;
  let leading = true;
  // Nothing but spaces and breaks yet since the block's line began.
  let blank = true;
  const step = (node: Node): void => {
    if (node.nodeType === Node.TEXT_NODE) {
      const data = (node as Text).data;
      const parent = node.parentElement;
      if (parent && (FRAMES.has(parent.tagName) || (parent.tagName === 'LI' && data.includes('\n'))) && !data.trim()) return;
      for (const c of data) {
        if (leading && (c === ' ' || c === '\t')) spaces += 1;
        else leading = blank = false;
      }
      return;
    }
    if (!(node instanceof Element)) return;
    // A break or a line inside starts a line again.
    if (node.tagName === 'BR' && blank) {
      spaces += 1;
      return;
    }
    if (node.tagName === 'BR' || LINES.has(node.tagName)) {
      spaces = 0;
      leading = blank = true;
      if (node.tagName === 'BR') {
        blank = false;
        return;
      }
    } else if (isAtom(node) || node.tagName === 'CODE') {
      leading = blank = false;
      return;
    }
    for (let child = node.firstChild; child; child = child.nextSibling) step(child);
  };
  range.cloneContents().childNodes.forEach(step);
  return spaces;
}

/**
 * The places of a quote's empty lines before the line a point stands in, inside the top-level
 * node `first`: the stored text has no empty line in a quote, so a quote read back and drawn again
 * has lost them (each counted as its line's start and its breaks). The caret's own line is kept.
 */
export function emptyQuoteLinesBefore(first: Node, container: Node, offset: number): number {
  if (!(first instanceof Element)) return 0;
  const caret = first.ownerDocument.createRange();
  try {
    caret.setStart(container, offset);
  } catch {
    return 0;
  }
  const quotes = [...(first.tagName === 'BLOCKQUOTE' ? [first] : []), ...Array.from(first.querySelectorAll('blockquote'))];
  let places = 0;
  for (const quote of quotes)
    for (const line of Array.from(quote.children)) {
      if (!LINES.has(line.tagName) || line.tagName === 'BLOCKQUOTE' || line === container || line.contains(container)) continue;
      const blank = Array.from(line.childNodes).every((child) => (child instanceof Element ? child.tagName === 'BR' : child.nodeType === Node.TEXT_NODE && !(child as Text).data.trim()));
      if (blank && caret.comparePoint(line, line.childNodes.length) <= 0) places += 1 + line.querySelectorAll('br').length;
    }
  return places;
}

/** The point at an offset into a run of top-level nodes. */
export function pointIn(nodes: Node[], target: number): { node: Node; offset: number } | null {
  let point: { node: Node; offset: number } | null = null;
  walkNodes(nodes, (node, start, length) => {
    if (node.nodeType === Node.TEXT_NODE) {
      if (target >= start && target <= start + length) point = { node, offset: target - start };
      return point !== null && point.node === node;
    }
    const parent = node.parentNode!;
    const index = Array.prototype.indexOf.call(parent.childNodes, node) as number;
    if (target === start) {
      point = { node: parent, offset: index };
      return true;
    }
    // After an atom; a text or an atom starting there still takes the place.
    if (target === start + 1) point = { node: parent, offset: index + 1 };
    return false;
  });
  if (point) return point;
  // Past the end: the end of the last place that holds a caret.
  let last: Node | undefined = nodes[nodes.length - 1];
  if (!last) return null;
  // An atom holds no caret: past one that ends the run (a rule ending the note) is after it.
  if (last instanceof Element && isAtom(last) && last.parentNode) return { node: last.parentNode, offset: (Array.prototype.indexOf.call(last.parentNode.childNodes, last) as number) + 1 };
  while (last.lastChild && !(last.lastChild instanceof Element && isAtom(last.lastChild))) last = last.lastChild;
  if (last.nodeType === Node.TEXT_NODE) return { node: last, offset: (last as Text).data.length };
  const lone = last.childNodes.length === 1 && last.lastChild?.nodeName === 'BR';
  return { node: last, offset: lone ? 0 : last.childNodes.length };
}

