// The open menus, pop-overs, sheets and dialogs of the page, newest last: the one place that
// listens for what dismisses them. Escape closes the newest layer (only an Escape with none open
// may do anything else, such as leaving the document page); a press outside the newest layer's
// parts, or the focus moving outside them, closes that layer alone, so a menu over a dialog goes
// first and the dialog stays. A dialog is modal: the focus moves into it while it is open, stays
// inside it (Tab goes round), and goes back to its opener when it closes.
import { useEffect, useRef, type RefObject } from 'react';

export interface LayerOptions {
  /**
   * The layer's own elements: its box and the control that opens it. A press or the focus inside
   * them keeps it open. Without parts only Escape closes the layer.
   */
  parts?: readonly RefObject<Element | null>[];
  /** A press outside the parts closes it (on unless false). */
  outsidePress?: boolean;
  /** The focus moving outside the parts closes it (on unless false; a modal layer keeps the focus instead). */
  focusLeave?: boolean;
  /** Holds the focus inside its first part while open. */
  modal?: boolean;
  /** Stays below every other layer: what Escape does once nothing else is open (a page's way back). */
  underneath?: boolean;
}

interface Layer {
  close: () => void;
  options: () => LayerOptions;
}

const open: Layer[] = [];

const newest = (): Layer | undefined => open[open.length - 1];

/** Closes the newest open layer; false when none is open. */
export function closeNewestLayer(): boolean {
  const layer = newest();
  if (!layer) return false;
  layer.close();
  return true;
}

function parts(layer: Layer): Element[] {
  return (layer.options().parts ?? []).map((part) => part.current).filter((part): part is Element => part !== null);
}

function inside(layer: Layer, target: EventTarget | null): boolean {
  return target instanceof Node && parts(layer).some((part) => part.contains(target));
}

const FOCUSABLE =
  'button:not([disabled]), [href], input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

function focusables(root: Element): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((element) => !element.closest('[hidden], [inert]'));
}

/** Moves the focus into `root`: its first control, else the box itself. */
function focusInto(root: Element): void {
  const first = focusables(root)[0];
  if (first) first.focus();
  else if (root instanceof HTMLElement) {
    if (!root.hasAttribute('tabindex')) root.setAttribute('tabindex', '-1');
    root.focus();
  }
}

// Ahead of the page's own key handlers: a handler that already dealt with the key (default
// prevented) keeps it.
function onKeyDown(event: KeyboardEvent): void {
  if (event.defaultPrevented || event.isComposing) return;
  if (event.key === 'Escape') {
    if (!closeNewestLayer()) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    return;
  }
  const layer = newest();
  if (event.key !== 'Tab' || !layer?.options().modal) return;
  const box = parts(layer)[0];
  if (!box) return;
  const controls = focusables(box);
  if (controls.length === 0) {
    event.preventDefault();
    return;
  }
  const first = controls[0];
  const last = controls[controls.length - 1];
  const at = document.activeElement;
  if (event.shiftKey ? at === first || !box.contains(at) : at === last || !box.contains(at)) {
    event.preventDefault();
    (event.shiftKey ? last : first).focus();
  }
}

// The native colour chooser of a colour field is open while that field has the focus: a press
// then belongs to the chooser's choice, not to the page.
const choosingColour = () => document.activeElement instanceof HTMLInputElement && document.activeElement.type === 'color';

function onPress(event: MouseEvent): void {
  const layer = newest();
  if (!layer) return;
  const options = layer.options();
  if (!options.parts || options.outsidePress === false || inside(layer, event.target) || choosingColour()) return;
  layer.close();
}

function onFocusIn(event: FocusEvent): void {
  const layer = newest();
  if (!layer) return;
  const options = layer.options();
  if (!options.parts || inside(layer, event.target)) return;
  if (options.modal) {
    const box = parts(layer)[0];
    if (box) focusInto(box);
  } else if (options.focusLeave !== false) layer.close();
}

function add(layer: Layer): () => void {
  if (open.length === 0) {
    window.addEventListener('keydown', onKeyDown, true);
    document.addEventListener('mousedown', onPress, true);
    document.addEventListener('focusin', onFocusIn, true);
  }
  if (layer.options().underneath) open.unshift(layer);
  else open.push(layer);
  return () => {
    const index = open.indexOf(layer);
    if (index >= 0) open.splice(index, 1);
    if (open.length === 0) {
      window.removeEventListener('keydown', onKeyDown, true);
      document.removeEventListener('mousedown', onPress, true);
      document.removeEventListener('focusin', onFocusIn, true);
    }
  };
}

/**
 * A dismissable layer: while `active` it is in the list, newest last, and `close` is called when
 * Escape, a press outside its parts or the focus leaving them dismisses it. It leaves the list when
 * its owner closes it. A modal layer takes the focus into its first part and gives it back when it
 * closes.
 */
export function useDismissableLayer(active: boolean, close: () => void, options: LayerOptions = {}): void {
  const closeRef = useRef(close);
  closeRef.current = close;
  const optionsRef = useRef(options);
  optionsRef.current = options;
  useEffect(() => {
    if (!active) return;
    const opener = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const remove = add({ close: () => closeRef.current(), options: () => optionsRef.current });
    const box = optionsRef.current.modal ? optionsRef.current.parts?.[0]?.current : null;
    if (box && !box.contains(document.activeElement)) focusInto(box);
    return () => {
      remove();
      if (box && opener && opener.isConnected && opener !== document.body) opener.focus();
    };
  }, [active]);
}

/** A layer only Escape closes (a page of its own, a picker, an edit in place). */
export function useEscapeLayer(active: boolean, close: () => void): void {
  useDismissableLayer(active, close);
}

/**
 * A dialog's layer: Escape and a press outside `dialog` (on its backdrop) close it, and while
 * `active` the keyboard focus is inside it (its first control, else the dialog itself) and goes
 * back to what had it when the dialog closes.
 */
export function useDialogLayer(active: boolean, close: () => void, dialog: RefObject<HTMLElement>): void {
  useDismissableLayer(active, close, { parts: [dialog], modal: true });
}
