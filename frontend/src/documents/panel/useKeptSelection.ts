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

function sameRange(a: Range, b: Range): boolean {
  return a.startContainer === b.startContainer && a.startOffset === b.startOffset && a.endContainer === b.endContainer && a.endOffset === b.endOffset;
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
    const range = savedRange.current;
    if (!range || !surface.contains(range.commonAncestorContainer)) return rangeInside(surface);
    const selection = document.getSelection();
    // A selection set again, even where it already is, makes the engine forget the typing style
    // (italic turned off with Ctrl+I, say), and the next command would type in the old one.
    const current = selection && selection.rangeCount > 0 ? selection.getRangeAt(0) : null;
    if (current && sameRange(current, range)) return range;
    selection?.removeAllRanges();
    selection?.addRange(range);
    return range;
  }, [surfaceRef]);

  const keepSelection = useCallback((event: ReactMouseEvent) => {
    if (!(event.target instanceof HTMLInputElement)) event.preventDefault();
  }, []);

  return { savedRange, fontSize, setFontSize, restoreRange, keepSelection };
}
