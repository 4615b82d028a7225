// The editor's statistics, counted on the note model's stored text (written again only when the
// model changed), at most once per display frame. The text itself is joined only while something
// shows it (the uploads sidebar): a keystroke renders nothing else.
import { useCallback, useEffect, useRef, useState, type MutableRefObject, type RefObject } from 'react';
import type { EditorStats } from '../documentPageText';
import { caretLine, rangeInside } from '../editorDom';
import type { NoteText } from './noteStore';
import type { NoteSurface } from './noteSurface';

export function useEditorStats(
  surfaceRef: RefObject<HTMLDivElement>,
  noteRef: RefObject<NoteSurface | null>,
  noteText: NoteText,
  statusRef: MutableRefObject<{ onNoteEditorStatus?: (stats: EditorStats) => void }>,
  /** Whether the stored text is shown (`markdown`); else `markdown` stays ''. */
  textShown: boolean,
) {
  const shownRef = useRef(textShown);
  shownRef.current = textShown;
  const [markdown, setMarkdown] = useState('');
  const statsFrame = useRef<number | null>(null);
  const ownLine = useRef(1);
  const scheduleStats = useCallback(() => {
    if (statsFrame.current !== null) return;
    statsFrame.current = requestAnimationFrame(() => {
      const surface = surfaceRef.current;
      const model = noteRef.current;
      // What the engine did this frame is read first, so that the counts and the line are of what
      // it shows (a pass's own request for statistics is this one).
      model?.flush();
      statsFrame.current = null;
      if (!surface || !model?.enabled) return;
      const stored = noteText.of(model.note);
      setMarkdown(shownRef.current ? stored.text : '');
      // A pane whose caret the member left (for another pane, the find bar) still shows its own line.
      if (rangeInside(surface)) ownLine.current = caretLine(surface, (node) => model.settledBlock(node), model.settled());
      const currentLine = ownLine.current;
      statusRef.current.onNoteEditorStatus?.({ currentLine, ...stored.counts });
    });
  }, [surfaceRef, noteRef, noteText, statusRef]);
  /** The stored text now, for a part that begins to show it: called from the event that opens it, never from a render. */
  const showText = useCallback(() => {
    const model = noteRef.current;
    model?.flush();
    if (model) setMarkdown(noteText.of(model.note).text);
  }, [noteRef, noteText]);
  useEffect(
    () => () => {
      if (statsFrame.current !== null) cancelAnimationFrame(statsFrame.current);
      statsFrame.current = null;
    },
    [],
  );
  return { markdown, scheduleStats, showText };
}
