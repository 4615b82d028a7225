// Places in the note and the selection as places: a top-level block of the surface and an offset
// counted from its start (see surfaceOffsets), so that a selection survives its blocks being
// drawn again.
import { offsetFrom, pointIn } from './surfaceOffsets';

/** A place in the note: the top-level block and the offset counted from its start. */
export interface Place {
  index: number;
  offset: number;
}
export interface Selected {
  anchor: Place;
  focus: Place;
}

export const samePlace = (a: Place | undefined, b: Place | undefined) => !!a && !!b && a.index === b.index && a.offset === b.offset;

/** The top-level node of `surface` holding `node`. */
export function topOf(surface: Node, node: Node | null): Node | null {
  while (node && node.parentNode !== surface) node = node.parentNode;
  return node;
}

function placeOf(surface: HTMLElement, container: Node | null, offset: number): Place | null {
  if (!container) return null;
  if (container === surface) return { index: Math.min(offset, surface.childNodes.length), offset: 0 };
  const top = topOf(surface, container);
  if (!top) return null;
  const index = Array.prototype.indexOf.call(surface.childNodes, top) as number;
  return { index, offset: offsetFrom(top, container, offset) };
}

/** The selection as places, when it is inside `surface`. */
export function selectedIn(surface: HTMLElement): Selected | null {
  const selection = surface.ownerDocument.getSelection();
  if (!selection || selection.rangeCount === 0 || !surface.contains(selection.anchorNode)) return null;
  const anchor = placeOf(surface, selection.anchorNode, selection.anchorOffset);
  const focus = placeOf(surface, selection.focusNode, selection.focusOffset);
  return anchor && focus ? { anchor, focus } : null;
}

function pointOf(surface: HTMLElement, place: Place): { node: Node; offset: number } {
  const children = Array.from(surface.childNodes);
  if (!children.length) return { node: surface, offset: 0 };
  const index = Math.min(place.index, children.length - 1);
  // Past its block's end (or past the last block) is the end of that block.
  const end = place.index >= children.length || place.offset === Number.MAX_SAFE_INTEGER;
  return pointIn(end ? [children[index]] : children.slice(index), end ? Number.MAX_SAFE_INTEGER : place.offset) ?? { node: surface, offset: 0 };
}

/** Sets the selection to places of `surface`. */
export function selectIn(surface: HTMLElement, selected: Selected | null): void {
  if (!selected) return;
  const selection = surface.ownerDocument.getSelection();
  if (!selection) return;
  const anchor = pointOf(surface, selected.anchor);
  const focus = pointOf(surface, selected.focus);
  selection.setBaseAndExtent(anchor.node, anchor.offset, focus.node, focus.offset);
}
