// The open menus, pop-overs and dialogs of the page, newest last. Escape closes the newest one
// (only an Escape with none open may do anything else, such as leaving the document page), and a
// dialog takes the keyboard focus while open and gives it back to its opener when it closes.
import { useEffect, useRef, type RefObject } from 'react';

const open: { close: () => void }[] = [];

/** Closes the newest open layer; false when none is open. */
export function closeNewestLayer(): boolean {
  const newest = open[open.length - 1];
  if (!newest) return false;
  newest.close();
  return true;
}

// One listener while any layer is open, ahead of the page's own Escape handlers: a handler that
// already dealt with the key (default prevented) keeps it.
function onEscape(event: KeyboardEvent): void {
  if (event.key !== 'Escape' || event.defaultPrevented || event.isComposing) return;
  if (!closeNewestLayer()) return;
  event.preventDefault();
  event.stopImmediatePropagation();
}

function add(layer: { close: () => void }): () => void {
  if (open.length === 0) window.addEventListener('keydown', onEscape, true);
  open.push(layer);
  return () => {
    const index = open.indexOf(layer);
    if (index >= 0) open.splice(index, 1);
    if (open.length === 0) window.removeEventListener('keydown', onEscape, true);
  };
}

/** Keeps a layer in the list while `active`; it leaves the list when its owner closes it. */
export function useEscapeLayer(active: boolean, close: () => void): void {
  const closeRef = useRef(close);
  closeRef.current = close;
  useEffect(() => {
    if (!active) return;
    return add({ close: () => closeRef.current() });
  }, [active]);
}

const FOCUSABLE = 'button:not([disabled]), [href], input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

/**
 * A dialog's layer: Escape closes it, and while `active` the keyboard focus moves into `dialog`
 * (its first control, else the dialog itself) and goes back to what had it when the dialog closes.
 */
export function useDialogLayer(active: boolean, close: () => void, dialog: RefObject<HTMLElement>): void {
  useEscapeLayer(active, close);
  useEffect(() => {
    if (!active) return;
    const opener = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const element = dialog.current;
    if (element && !element.contains(document.activeElement)) {
      const first = element.querySelector<HTMLElement>(FOCUSABLE);
      if (first) first.focus();
      else {
        if (!element.hasAttribute('tabindex')) element.setAttribute('tabindex', '-1');
        element.focus();
      }
    }
    return () => {
      if (opener && opener.isConnected && opener !== document.body) opener.focus();
    };
  }, [active, dialog]);
}
