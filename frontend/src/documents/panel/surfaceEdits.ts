// The panel's own changes of the drawing, for the commands that act on selected text: each selected
// piece of text is wrapped or lifted out of its marks on its own, so that no block is ever cut or
// joined; what they leave is read back into the model and drawn again at once.

const kebab = (name: string) => name.replace(/[A-Z]/g, (c) => `-${c.toLowerCase()}`);

/** The texts inside the range, cut at its edges; never text inside a chip or the drawing's layout. */
export function selectedTexts(surface: Element, range: Range): Text[] {
  if (range.collapsed) return [];
  const { startContainer, startOffset, endContainer, endOffset } = range;
  const doc = surface.ownerDocument;
  const walker = doc.createTreeWalker(range.commonAncestorContainer, NodeFilter.SHOW_TEXT);
  const found: Text[] = [];
  for (let node = walker.currentNode.nodeType === Node.TEXT_NODE ? walker.currentNode : walker.nextNode(); node; node = walker.nextNode()) {
    const text = node as Text;
    if (!range.intersectsNode(text) || !text.data) continue;
    if (text.parentElement?.closest('[contenteditable="false"]') && surface.contains(text.parentElement.closest('[contenteditable="false"]'))) continue;
    if (/^(UL|OL|TABLE|THEAD|TBODY|TR|BLOCKQUOTE)$/.test(text.parentElement?.tagName ?? '') && !text.data.trim()) continue;
    found.push(text);
  }
  const pieces: Text[] = [];
  for (const text of found) {
    let piece = text;
    const start = piece === startContainer ? startOffset : 0;
    const end = piece === endContainer ? endOffset : piece.data.length;
    if (end <= start) continue;
    if (end < piece.data.length) piece.splitText(end);
    if (start > 0) piece = piece.splitText(start);
    pieces.push(piece);
  }
  return pieces;
}

/** The outermost element around `node` below its line that `matches`. */
function markAround(node: Node, matches: (element: Element) => boolean, surface: Element): Element | null {
  let found: Element | null = null;
  for (let parent = node.parentElement; parent && parent !== surface; parent = parent.parentElement) {
    if (/^(P|DIV|LI|H[1-6]|TD|TH|PRE|BLOCKQUOTE)$/.test(parent.tagName)) break;
    if (matches(parent)) found = parent;
  }
  return found;
}

/** Whether every piece already stands in such a mark. */
export const allMarked = (pieces: Text[], matches: (element: Element) => boolean, surface: Element) =>
  pieces.length > 0 && pieces.every((piece) => markAround(piece, matches, surface) !== null);

/** Each piece wrapped in a new element (unless it already stands in one that `matches`). */
export function wrapTexts(pieces: Text[], make: () => HTMLElement, matches?: (element: Element) => boolean, surface?: Element): void {
  for (const piece of pieces) {
    if (matches && surface && markAround(piece, matches, surface)) continue;
    const element = make();
    piece.replaceWith(element);
    element.appendChild(piece);
  }
}

export function styledSpan(doc: Document, declarations: Record<string, string>): HTMLElement {
  const span = doc.createElement('span');
  for (const [name, value] of Object.entries(declarations)) span.style.setProperty(kebab(name), value);
  return span;
}

/** Lifts each piece out of every mark around it that `matches`, the mark cut around the piece. */
export function unwrapTexts(pieces: Text[], matches: (element: Element) => boolean, surface: Element): void {
  for (const piece of pieces) {
    for (let mark = markAround(piece, matches, surface); mark; mark = markAround(piece, matches, surface)) {
      // The piece's own path inside the mark (other marks) is cut first, so the piece stands alone in it.
      splitPath(piece, mark);
      // What stands beside the piece inside the mark keeps the mark.
      splitAround(mark, topBelow(piece, mark));
      mark.replaceWith(...Array.from(mark.childNodes));
    }
  }
}

/** The child of `ancestor` that holds `node`. */
function topBelow(node: Node, ancestor: Node): Node {
  let top = node;
  while (top.parentNode && top.parentNode !== ancestor) top = top.parentNode;
  return top;
}

/** Moves what stands before and after `child` inside `element` into copies of `element` beside it. */
function splitAround(element: Element, child: Node): void {
  const doc = element.ownerDocument;
  const head = doc.createRange();
  head.setStart(element, 0);
  head.setEndBefore(child);
  const tail = doc.createRange();
  tail.setStartAfter(child);
  tail.setEnd(element, element.childNodes.length);
  const before = element.cloneNode(false) as Element;
  before.appendChild(head.extractContents());
  const after = element.cloneNode(false) as Element;
  after.appendChild(tail.extractContents());
  if (before.childNodes.length) element.before(before);
  if (after.childNodes.length) element.after(after);
}

/** Cuts the elements between `piece` and `mark` so that the piece alone is inside them. */
function splitPath(piece: Text, mark: Element): void {
  for (let parent = piece.parentElement; parent && parent !== mark; parent = parent.parentElement) {
    splitAround(parent, topBelow(piece, parent));
  }
}
