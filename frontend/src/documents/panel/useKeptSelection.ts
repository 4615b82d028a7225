// The surface's selection, kept across presses on the toolbar (which would otherwise take it), and
// the font size shown for it.
import { useCallback, useEffect, useRef, useState, type MouseEvent as ReactMouseEvent, type RefObject } from 'react';
import { currentFontSize, rangeInside } from '../editorDom';
import { UNSTYLED_FONT_SIZE } from '../editorSettings';

export interface KeptSelection {
  /** The last range inside the surface. */
  savedRange: { current: Range | null };
  fontSize: number;
  setFontSize: (size: number) => void;
  /** Puts the kept range back as the selection; else the surface's own one. */
  restoreRange: () => Range | null;
  /** For the toolbar's mouse presses, so that they leave the selection where it is. */
  keepSelection: (event: ReactMouseEvent) => void;
}

export function useKeptSelection(surfaceRef: RefObject<HTMLDivElement>, scheduleStats: () => void): KeptSelection {
  const savedRange = useRef<Range | null>(null);
  const [fontSize, setFontSize] = useState(UNSTYLED_FONT_SIZE);

  useEffect(() => {
    const onSelection = () => {
      const surface = surfaceRef.current;
      if (!surface) return;
      const range = rangeInside(surface);
      if (!range) return;
      savedRange.current = range.cloneRange();
      setFontSize(currentFontSize(surface, range));
      scheduleStats();
    };
    document.addEventListener('selectionchange', onSelection);
    return () => document.removeEventListener('selectionchange', onSelection);
  }, [scheduleStats, surfaceRef]);

  const restoreRange = useCallback((): Range | null => {
    const surface = surfaceRef.current;
    if (!surface) return null;
    // The selection in the surface is where the member is now: the kept range can be behind it
    // (kept at the last selection change, which comes after the keys typed since) and is never put
    // back over it. It is put back only when the selection has gone outside every surface (into a
    // field of the toolbar), never while it is in another one.
    const live = rangeInside(surface);
    if (live) {
      savedRange.current = live.cloneRange();
      return live;
    }
    const range = savedRange.current;
    if (!range || !surface.contains(range.commonAncestorContainer)) return null;
    const selection = document.getSelection();
    const at = selection?.anchorNode ?? null;
    const inAnother = at instanceof Node && (at instanceof Element ? at : at.parentElement)?.closest('[contenteditable="true"]');
    if (inAnother) return null;
    selection?.removeAllRanges();
    selection?.addRange(range);
    return range;
  }, [surfaceRef]);

  const keepSelection = useCallback((event: ReactMouseEvent) => {
    if (!(event.target instanceof HTMLInputElement)) event.preventDefault();
  }, []);

  return { savedRange, fontSize, setFontSize, restoreRange, keepSelection };
}
