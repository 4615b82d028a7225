// Editing operations on the surface: font-size steps, strikethrough and highlight removal, find and
// replace across text nodes and the caret's line.
import { FONT_STEPS, UNSTYLED_FONT_SIZE } from './editorSettings';
import { FIND_ACTIVE_CLASS, FIND_CLASS, emphasisOf } from './format/forms';

export { FIND_ACTIVE_CLASS, FIND_CLASS };

function unwrap(element: Element): void {
  const parent = element.parentNode;
  if (!parent) return;
  while (element.firstChild) parent.insertBefore(element.firstChild, element);
  parent.removeChild(element);
}

function insideSurface(surface: Element, node: Node | null): boolean {
  return node !== null && (node === surface || surface.contains(node));
}

/** The selection's range when it lies inside the surface. */
export function rangeInside(surface: Element): Range | null {
  const selection = surface.ownerDocument.getSelection();
  if (!selection || selection.rangeCount === 0) return null;
  const range = selection.getRangeAt(0);
  return insideSurface(surface, range.commonAncestorContainer) ? range : null;
}

export const fontSizeDeclarations = (size: number) => ({ 'font-size': `${size}px`, 'line-height': '1' });
export const strikeDeclarations = (color: string) => ({
  'text-decoration': 'line-through',
  'text-decoration-color': color,
  'text-decoration-thickness': '2px',
});

/** The inline px size of the nearest element above the caret, when it is a step; else 15. */
export function currentFontSize(surface: Element, range: Range | null): number {
  if (!range) return UNSTYLED_FONT_SIZE;
  let node: Node | null = range.startContainer;
  // A selection set again by its places starts at the end of the text before it: its size is that
  // of the first text it holds.
  const root = range.commonAncestorContainer;
  if (!range.collapsed && root.nodeType !== Node.TEXT_NODE) {
    const walker = surface.ownerDocument.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    for (let text = walker.nextNode() as Text | null; text; text = walker.nextNode() as Text | null) {
      if (!text.data || !range.intersectsNode(text) || (text === range.startContainer && range.startOffset >= text.data.length)) continue;
      node = text;
      break;
    }
  }
  while (node && node !== surface) {
    if (node instanceof HTMLElement && node.style.fontSize) {
      const match = /^(\d+(?:\.\d+)?)px$/.exec(node.style.fontSize.trim());
      const size = match ? Number(match[1]) : NaN;
      return (FONT_STEPS as readonly number[]).includes(size) ? size : UNSTYLED_FONT_SIZE;
    }
    node = node.parentNode;
  }
  return UNSTYLED_FONT_SIZE;
}

function intersecting(surface: Element, range: Range, match: (element: Element) => boolean): Element[] {
  const found: Element[] = [];
  let container: Node | null = range.commonAncestorContainer;
  while (container && container !== surface) {
    if (container instanceof Element && match(container)) found.push(container);
    container = container.parentNode;
  }
  for (const element of Array.from(surface.querySelectorAll('*'))) {
    if (!found.includes(element) && match(element) && range.intersectsNode(element)) found.push(element);
  }
  return found;
}

const STRIKE_TAGS = emphasisOf('strike')!.tags;

const isStrike = (element: Element) =>
  STRIKE_TAGS.includes(element.localName) ||
  (element.tagName === 'SPAN' && /line-through/.test((element as HTMLElement).style.textDecoration + ' ' + (element as HTMLElement).style.textDecorationLine));

/** Every s, strike, del and line-through span touching the selection gives way to its children. */
export function removeStrikethrough(surface: Element, range: Range): void {
  for (const element of intersecting(surface, range, isStrike)) unwrap(element);
}

const TRANSPARENT = /^(transparent|rgba\(\s*0,\s*0,\s*0,\s*0\s*\)|)$/i;

function isHighlighted(element: Element): boolean {
  if (!(element instanceof HTMLElement) || (element.tagName !== 'SPAN' && element.tagName !== 'MARK')) return false;
  if (element.classList.contains(FIND_CLASS)) return false;
  const inline = element.style.backgroundColor;
  if (inline && !TRANSPARENT.test(inline.trim())) return true;
  const computed = element.ownerDocument.defaultView?.getComputedStyle(element).backgroundColor ?? '';
  return !TRANSPARENT.test(computed.trim());
}

const depth = (node: Node) => {
  let d = 0;
  for (let n: Node | null = node; n; n = n.parentNode) d++;
  return d;
};

/** Reset highlight: a caret inside a highlight selects it first; innermost highlights go first. */
export function resetHighlight(surface: Element, range: Range): void {
  let target = range;
  if (range.collapsed) {
    for (let node: Node | null = range.startContainer; node && node !== surface; node = node.parentNode) {
      if (node instanceof Element && isHighlighted(node)) {
        target = surface.ownerDocument.createRange();
        target.selectNodeContents(node);
        break;
      }
    }
  }
  const found = intersecting(surface, target, isHighlighted).sort((a, b) => depth(b) - depth(a));
  for (const element of found) {
    const html = element as HTMLElement;
    html.style.removeProperty('background-color');
    if (html.style.length === 0) unwrap(element);
  }
}

// ------------------------------------------------------------------------------------------------
// Find and replace

export function setActiveMatch(groups: HTMLElement[][], index: number): void {
  groups.forEach((group) => group.forEach((mark) => mark.classList.remove(FIND_ACTIVE_CLASS)));
  const first = groups[index]?.[0];
  if (!first) return;
  first.classList.add(FIND_ACTIVE_CLASS);
  scrollMarkIntoView(first);
}

function scrollMarkIntoView(mark: HTMLElement): void {
  let container: HTMLElement | null = mark.parentElement;
  while (container) {
    const overflow = container.ownerDocument.defaultView?.getComputedStyle(container).overflowY ?? '';
    if (/(auto|scroll)/.test(overflow) && container.scrollHeight > container.clientHeight) break;
    container = container.parentElement;
  }
  if (!container) return;
  const top = mark.getBoundingClientRect().top - container.getBoundingClientRect().top + container.scrollTop;
  container.scrollTop = Math.max(0, top - container.clientHeight / 3);
}

/** The group's first mark becomes the replacement text, its other marks go. */
export function replaceGroup(group: HTMLElement[], replacement: string): void {
  group.forEach((mark, index) => {
    if (index === 0) mark.replaceWith(mark.ownerDocument.createTextNode(replacement));
    else mark.remove();
  });
}

// Elements that stand on lines of their own, as the surface draws them.
const LINE_BLOCKS = new Set([
  'ADDRESS', 'ARTICLE', 'ASIDE', 'BLOCKQUOTE', 'DD', 'DIV', 'DL', 'DT', 'FIGCAPTION', 'FIGURE', 'FOOTER', 'H1', 'H2', 'H3', 'H4',
  'H5', 'H6', 'HEADER', 'HR', 'LI', 'OL', 'P', 'PRE', 'SECTION', 'TABLE', 'TR', 'UL',
]);

/**
 * The line of the caret as the surface shows it: one more than the line breaks before it, where a
 * break is a newline, a <br>, or the edge between two blocks (paragraphs, list items, headings,
 * which is how typing Enter makes a new line). 1 when the caret is outside the surface.
 */
interface LineState {
  breaks: number;
  /** Whether the current line holds nothing yet, and whether a block just ended (what follows it, text or another block, starts a line). */
  lineEmpty: boolean;
  afterBlock: boolean;
}

/** Walks `node` as the lines before the caret count it; `caretPath` holds the caret's ancestors. */
function countLines(node: Node, state: LineState, caretPath: Set<Node>): void {
  const newLineIfAfterBlock = () => {
    if (state.afterBlock) state.breaks++;
    state.afterBlock = false;
  };
  const visit = (node: Node) => {
    if (node.nodeType === Node.TEXT_NODE) {
      for (const character of (node as Text).data) {
        newLineIfAfterBlock();
        if (character === '\n') {
          state.breaks++;
          state.lineEmpty = true;
        } else state.lineEmpty = false;
      }
      return;
    }
    if (!(node instanceof Element)) {
      node.childNodes.forEach(visit);
      return;
    }
    if (node.tagName === 'BR') {
      // A <br> that ends a block before the caret's only holds an empty line open.
      if (!node.nextSibling && node.parentElement && LINE_BLOCKS.has(node.parentElement.tagName) && !caretPath.has(node.parentElement)) return;
      newLineIfAfterBlock();
      state.breaks++;
      state.lineEmpty = true;
      return;
    }
    const block = LINE_BLOCKS.has(node.tagName);
    if (block) {
      if (state.afterBlock || !state.lineEmpty) state.breaks++;
      state.afterBlock = false;
      state.lineEmpty = true;
    }
    node.childNodes.forEach(visit);
    if (block) state.afterBlock = true;
  };
  visit(node);
}

const NO_PATH = new Set<Node>();
/** What a whole top-level block does to the count, by the state it is entered in. */
const blockLines = new WeakMap<object, Map<number, LineState>>();

/** Per surface, with the blocks it shows in order: the blocks counted last and the state after each. */
const counted = new WeakMap<Element, { blocks: readonly object[]; after: LineState[] }>();

/** What a whole top-level block does to the count from `state`, kept by the state it is entered in. */
function countBlock(node: Node, key: object, state: LineState): void {
  const entry = (state.lineEmpty ? 1 : 0) + (state.afterBlock ? 2 : 0);
  let known = blockLines.get(key);
  if (!known) blockLines.set(key, (known = new Map()));
  let effect = known.get(entry);
  if (!effect) {
    effect = { breaks: 0, lineEmpty: state.lineEmpty, afterBlock: state.afterBlock };
    countLines(node, effect, NO_PATH);
    known.set(entry, effect);
  }
  state.breaks += effect.breaks;
  state.lineEmpty = effect.lineEmpty;
  state.afterBlock = effect.afterBlock;
}

/**
 * The line the caret is on. A top-level block wholly before the caret counts the same each time,
 * so with `keyOf` (the block a top-level node settled as the drawing of, if any) its count is kept,
 * and a keystroke walks only the caret's own block. With `blocks`, the blocks the surface's
 * top-level nodes are the settled drawings of, in order, the count before each is kept too: a
 * keystroke counts from the first block that changed, and no top-level node is looked at again.
 */
export function caretLine(surface: Element, keyOf?: (node: Node) => object | undefined, blocks?: readonly object[] | null): number {
  const range = rangeInside(surface);
  if (!range) return 1;
  const children = surface.childNodes;
  const inOrder = keyOf && blocks && blocks.length === children.length ? blocks : null;
  // The top-level node the caret is in (or, for a caret between them, the one before it).
  let last: number;
  if (range.startContainer === surface) last = range.startOffset - 1;
  else {
    let top: Node | null = range.startContainer;
    while (top && top.parentNode !== surface) top = top.parentNode;
    if (!top) return 1;
    const key = inOrder && keyOf ? keyOf(top) : undefined;
    const at = key && inOrder ? inOrder.indexOf(key) : -1;
    // A block shown twice is found among the nodes.
    last = at >= 0 && inOrder!.lastIndexOf(key!) === at ? at : (Array.prototype.indexOf.call(children, top) as number);
  }
  let state: LineState = { breaks: 0, lineEmpty: true, afterBlock: false };
  if (inOrder) {
    let memo = counted.get(surface);
    if (!memo) counted.set(surface, (memo = { blocks: inOrder, after: [] }));
    let same = 0;
    while (same < memo.after.length && memo.blocks[same] === inOrder[same]) same++;
    memo.blocks = inOrder;
    memo.after.length = same;
    const kept = Math.min(same, Math.max(last, 0));
    if (kept) state = { ...memo.after[kept - 1] };
    for (let i = kept; i < last; i++) {
      countBlock(children[i], inOrder[i], state);
      memo.after.push({ ...state });
    }
  } else {
    for (let i = 0; i < last; i++) {
      const node = children[i];
      const key = keyOf?.(node);
      if (key) countBlock(node, key, state);
      else countLines(node, state, NO_PATH);
    }
  }
  if (last >= 0) {
    const before = surface.ownerDocument.createRange();
    before.setStart(surface, last);
    try {
      before.setEnd(range.startContainer, range.startOffset);
    } catch {
      return 1;
    }
    const fragment = before.cloneContents();
    // The copies of the caret's own ancestors end the fragment (they are cut at the caret).
    const caretPath = new Set<Node>();
    for (let node = fragment.lastChild; node; node = node.lastChild) caretPath.add(node);
    fragment.childNodes.forEach((node) => countLines(node, state, caretPath));
  }
  return state.breaks + 1;
}
