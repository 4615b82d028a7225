// The editor's statistics, counted on the note model's stored text (written again only when the
// model changed), at most once per display frame.
import { useCallback, useEffect, useRef, useState, type MutableRefObject, type RefObject } from 'react';
import type { EditorStats } from '../documentPageText';
import { caretLine } from '../editorDom';
import { noteCounts, type NoteText } from './noteStore';
import type { NoteSurface } from './noteSurface';

export function useEditorStats(
  surfaceRef: RefObject<HTMLDivElement>,
  noteRef: RefObject<NoteSurface | null>,
  noteText: NoteText,
  statusRef: MutableRefObject<{ onNoteEditorStatus?: (stats: EditorStats) => void }>,
) {
  const [markdown, setMarkdown] = useState('');
  const statsFrame = useRef<number | null>(null);
  const scheduleStats = useCallback(() => {
    if (statsFrame.current !== null) return;
    statsFrame.current = requestAnimationFrame(() => {
      statsFrame.current = null;
      const surface = surfaceRef.current;
      const model = noteRef.current;
      if (!surface || !model?.enabled) return;
      const stored = noteText.of(model.note);
      setMarkdown(stored.text);
      const currentLine = caretLine(surface, (node) => model.settledBlock(node));
      statusRef.current.onNoteEditorStatus?.({ currentLine, ...noteCounts(stored) });
    });
  }, [surfaceRef, noteRef, noteText, statusRef]);
  useEffect(
    () => () => {
      if (statsFrame.current !== null) cancelAnimationFrame(statsFrame.current);
      statsFrame.current = null;
    },
    [],
  );
  return { markdown, scheduleStats };
}
