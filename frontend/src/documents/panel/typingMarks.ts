// The marks of what is typed next at a caret. A mark toggled at a caret is the note's, not the
// engine's typing style (which any selection set again forgets): the panel keeps it beside the
// caret's place and puts the next typed text in at that place with exactly those marks, splitting
// the mark elements it must leave and wrapping the text in those it must add.

export type MarkName = 'bold' | 'italic' | 'underline';
export type MarkSet = Record<MarkName, boolean>;

export const MARK_TAGS: Record<MarkName, { tag: string; matches: (element: Element) => boolean }> = {
  bold: { tag: 'strong', matches: (e) => e.tagName === 'STRONG' || e.tagName === 'B' },
  italic: { tag: 'em', matches: (e) => e.tagName === 'EM' || e.tagName === 'I' },
  underline: { tag: 'u', matches: (e) => e.tagName === 'U' },
};
const NAMES = Object.keys(MARK_TAGS) as MarkName[];

// What ends the search for marks: a line and anything text is not typed into as marked text.
const LINE_TAGS = new Set(['P', 'DIV', 'LI', 'H1', 'H2', 'H3', 'H4', 'H5', 'H6', 'TD', 'TH', 'BLOCKQUOTE', 'PRE']);

const markOf = (node: Node): MarkName | null =>
  node.nodeType === Node.ELEMENT_NODE ? (NAMES.find((name) => MARK_TAGS[name].matches(node as Element)) ?? null) : null;

export interface Point {
  node: Node;
  offset: number;
}

/** The element holding a caret: the point's node, or its parent for a text. */
const holder = (point: Point): Element | null => (point.node.nodeType === Node.ELEMENT_NODE ? (point.node as Element) : point.node.parentElement);

/** The line a caret stands in, inside `root`; null where typed text is not plain marked text (code, a chip). */
export function lineOf(point: Point, root: Element): Element | null {
  const start = holder(point);
  if (!start || !root.contains(start)) return null;
  const apart = start.closest('code, pre, [contenteditable="false"]');
  if (apart && root.contains(apart)) return null;
  for (let at: Element | null = start; at && at !== root; at = at.parentElement) if (LINE_TAGS.has(at.tagName)) return at;
  return null;
}

/** The marks text typed at a caret would take: those of the text before it (its first text at a line's start). */
export function marksAt(point: Point, line: Element): MarkSet {
  let node: Node | null = point.node;
  if (node.nodeType === Node.ELEMENT_NODE) {
    // Between nodes: the deepest last node of the one before, else the first of the one after.
    const before = node.childNodes[point.offset - 1] ?? null;
    node = before ?? node.childNodes[point.offset] ?? node;
    const down = (at: Node, last: boolean): Node => {
      let child = last ? at.lastChild : at.firstChild;
      while (child) {
        at = child;
        child = last ? at.lastChild : at.firstChild;
      }
      return at;
    };
    if (node !== point.node) node = down(node, before !== null);
  }
  const marks: MarkSet = { bold: false, italic: false, underline: false };
  for (let at: Node | null = node; at && at !== line; at = at.parentNode) {
    const mark = markOf(at);
    if (mark) marks[mark] = true;
  }
  return marks;
}

/**
 * Puts `text` in at a caret in `line` with exactly `marks`: mark elements around the caret that
 * `marks` leaves out are cut in two there, the missing ones wrap the text. Answers the new text.
 */
export function insertMarked(point: Point, text: string, marks: MarkSet, line: Element): Text {
  const doc = line.ownerDocument;
  let parent: Node;
  let index: number;
  if (point.node.nodeType === Node.TEXT_NODE) {
    const node = point.node as Text;
    parent = node.parentNode!;
    index = Array.prototype.indexOf.call(parent.childNodes, node) as number;
    if (point.offset >= node.data.length) index += 1;
    else if (point.offset > 0) {
      node.splitText(point.offset);
      index += 1;
    }
  } else {
    parent = point.node;
    index = point.offset;
  }
  // A line drawn empty holds a break only so that it keeps its height.
  if (line.childNodes.length === 1 && line.firstChild?.nodeName === 'BR') {
    line.firstChild.remove();
    parent = line;
    index = 0;
  }
  // The outermost mark element the text must not be in: everything after the caret inside it moves
  // to a copy of it after it, and the caret to between the two.
  let cut: Element | null = null;
  for (let at: Node | null = parent; at && at !== line; at = at.parentNode) {
    const mark = markOf(at);
    if (mark && !marks[mark]) cut = at as Element;
  }
  if (cut) {
    const range = doc.createRange();
    range.setStart(parent, index);
    range.setEnd(cut, cut.childNodes.length);
    const rest = range.extractContents();
    if (rest.textContent || rest.querySelector?.('img, br, input')) {
      const copy = cut.cloneNode(false) as Element;
      copy.append(rest);
      cut.after(copy);
    }
    parent = cut.parentNode!;
    index = (Array.prototype.indexOf.call(parent.childNodes, cut) as number) + 1;
    if (!cut.firstChild) {
      cut.remove();
      index -= 1;
    }
  }
  const present = new Set<MarkName>();
  for (let at: Node | null = parent; at && at !== line; at = at.parentNode) {
    const mark = markOf(at);
    if (mark) present.add(mark);
  }
  const typed = doc.createTextNode(text);
  let outer: Node = typed;
  for (const name of NAMES) {
    if (!marks[name] || present.has(name)) continue;
    const wrapper = doc.createElement(MARK_TAGS[name].tag);
    wrapper.append(outer);
    outer = wrapper;
  }
  parent.insertBefore(outer, parent.childNodes[index] ?? null);
  return typed;
}

export const sameMarks = (a: MarkSet, b: MarkSet) => NAMES.every((name) => a[name] === b[name]);
