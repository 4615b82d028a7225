// A mouse press outside the editor's parts closes the menus, the picture bar and the link menu; the
// width list closes on any press outside its own button and list.
import { useEffect, useRef, type RefObject } from 'react';

export interface ClosingPress {
  /** Presses inside these keep the menus and the link menu open. */
  parts: RefObject<Element>[];
  pictureBar: RefObject<Element>;
  widthMenu: RefObject<Element>;
  closePictureBar: () => void;
  closeWidthMenu: () => void;
  closeMenus: () => void;
}

export function useClosingPress(closing: ClosingPress): void {
  const latest = useRef(closing);
  latest.current = closing;
  useEffect(() => {
    const onDown = (event: MouseEvent) => {
      const c = latest.current;
      const target = event.target as Node;
      const inside = (r: RefObject<Element>) => Boolean(r.current && r.current.contains(target));
      if (!inside(c.pictureBar)) c.closePictureBar();
      if (!inside(c.widthMenu)) c.closeWidthMenu();
      if (document.activeElement instanceof HTMLInputElement && document.activeElement.type === 'color') return;
      if (c.parts.some(inside)) return;
      c.closeMenus();
    };
    document.addEventListener('mousedown', onDown);
    return () => document.removeEventListener('mousedown', onDown);
  }, []);
}
