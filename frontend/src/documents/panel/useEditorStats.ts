// The editor's statistics and the stored text they are counted on, at most once per display frame.
import { useCallback, useEffect, useRef, useState, type MutableRefObject, type RefObject } from 'react';
import { serializeDocumentHtml } from '../documentFormat';
import { markdownStats } from '../documentPageText';
import { caretLine } from '../editorDom';
import type { FilePreviewPanelProps } from '../FilePreviewPanel';

export function useEditorStats(surfaceRef: RefObject<HTMLDivElement>, propsRef: MutableRefObject<FilePreviewPanelProps>) {
  const [markdown, setMarkdown] = useState('');
  const statsFrame = useRef<number | null>(null);
  const scheduleStats = useCallback(() => {
    if (statsFrame.current !== null) return;
    statsFrame.current = requestAnimationFrame(() => {
      statsFrame.current = null;
      const surface = surfaceRef.current;
      if (!surface) return;
      const text = serializeDocumentHtml(surface);
      setMarkdown(text);
      propsRef.current.onNoteEditorStatus?.({ currentLine: caretLine(surface), ...markdownStats(text) });
    });
  }, [surfaceRef, propsRef]);
  useEffect(
    () => () => {
      if (statsFrame.current !== null) cancelAnimationFrame(statsFrame.current);
      statsFrame.current = null;
    },
    [],
  );
  return { markdown, scheduleStats };
}
