// The open menus, pop-overs and dialogs of the document pages, newest last. Escape closes the newest
// one; only an Escape with none open may leave the page.
import { useEffect, useRef } from 'react';

const open: { close: () => void }[] = [];

/** Closes the newest open layer; false when none is open. */
export function closeNewestLayer(): boolean {
  const newest = open[open.length - 1];
  if (!newest) return false;
  newest.close();
  return true;
}

/** Keeps a layer in the list while `active`; it leaves the list when its owner closes it. */
export function useEscapeLayer(active: boolean, close: () => void): void {
  const closeRef = useRef(close);
  closeRef.current = close;
  useEffect(() => {
    if (!active) return;
    const layer = { close: () => closeRef.current() };
    open.push(layer);
    return () => {
      const index = open.indexOf(layer);
      if (index >= 0) open.splice(index, 1);
    };
  }, [active]);
}
