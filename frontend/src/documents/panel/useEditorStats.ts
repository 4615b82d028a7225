// The editor's statistics, counted on the note model's stored text (written again only when the
// model changed), at most once per display frame. The text itself is handed on only while something
// shows it (`textWanted`), so that a keystroke does not render the panel with the whole note.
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
  textWanted: boolean,
) {
  const [markdown, setMarkdown] = useState('');
  const wanted = useRef(textWanted);
  wanted.current = textWanted;
  // Nothing shows it: what was handed on is let go, so that whoever shows it next writes it afresh.
  useEffect(() => {
    if (!textWanted) setMarkdown('');
  }, [textWanted]);
  const statsFrame = useRef<number | null>(null);
  const scheduleStats = useCallback(() => {
    if (statsFrame.current !== null) return;
    statsFrame.current = requestAnimationFrame(() => {
      statsFrame.current = null;
      const surface = surfaceRef.current;
      const model = noteRef.current;
      if (!surface || !model?.enabled) return;
      const stored = noteText.of(model.note);
      setMarkdown(wanted.current ? stored.text : '');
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
