// Fills the surface from the note's text, and finds text kept on this device from an earlier open:
// applied when the note is still what it was edited from, otherwise offered.
import { useCallback, useEffect, useRef, useState, type RefObject } from 'react';
import type { NoteVersion } from '../../workspace';
import { clearDraft, draftOnOpen, type NoteDraft } from '../noteDrafts';
import { readShownNote, type NoteText } from './noteStore';
import type { NoteSurface } from './noteSurface';
import type { NoteSaves } from './useNoteSaves';

const LOG_UNSHOWN = '[zorva:documents] Could not show the doc:';

export interface NoteLoading {
  /** The text could not be shown for editing: it is shown as it is, read-only. */
  unshown: boolean;
  /** Unsaved text kept from an earlier open of a note that has changed since. */
  offeredDraft: NoteDraft | null;
  restoreDraft: () => void;
  discardDraft: () => void;
}

export function useNoteLoading(
  surfaceRef: RefObject<HTMLDivElement>,
  noteRef: RefObject<NoteSurface | null>,
  noteText: NoteText,
  pictureAddresses: Map<string, string>,
  note: { content: string; productId: string; version?: NoteVersion | null },
  saves: NoteSaves,
  scheduleStats: () => void,
): NoteLoading {
  const { content, productId } = note;
  // The version `content` is; read when it is loaded, not a reason to load again.
  const versionRef = useRef(note.version);
  versionRef.current = note.version;
  const { controller, ownSave, draftKey } = saves;
  const [unshown, setUnshown] = useState(false);
  const [offeredDraft, setOfferedDraft] = useState<NoteDraft | null>(null);
  const draftChecked = useRef(false);
  const loadedProduct = useRef(productId);

  // Puts kept text on the surface as an edit of the loaded document (one step), so that it is saved.
  const showDraft = useCallback(
    (text: string, stale: () => boolean = () => false) => {
      Promise.resolve()
        .then(() => readShownNote(text))
        .then(
          (stored) => {
            const model = noteRef.current;
            if (stale() || !model) return;
            model.step(() => ({ note: stored.note }));
          },
          (error: unknown) => console.error(LOG_UNSHOWN, error),
        );
    },
    [noteRef],
  );

  // New content from the host fills the surface, unless it is what this editor just saved.
  useEffect(() => {
    if (ownSave.current !== null && content === ownSave.current) return;
    // Another product's pictures are other files: their addresses are asked again.
    if (loadedProduct.current !== productId) pictureAddresses.clear();
    loadedProduct.current = productId;
    let cancelled = false;
    const markdown = content ?? '';
    // A text the surface cannot hold is shown as it is and never saved over.
    const showPlain = (surface: HTMLElement, error: unknown) => {
      console.error(LOG_UNSHOWN, error);
      if (noteRef.current) noteRef.current.enabled = false;
      controller.current?.setSaved(null);
      surface.textContent = markdown;
      setUnshown(true);
    };
    const takeDraft = (saved: string) => {
      if (draftChecked.current) return;
      draftChecked.current = true;
      const found = draftOnOpen(draftKey.current, saved, markdown);
      if (found && 'offer' in found) setOfferedDraft(found.offer);
      else if (found) showDraft(found.apply.markdown, () => cancelled);
    };
    const fill = () => {
      const surface = surfaceRef.current;
      if (cancelled || !surface) return;
      try {
        // The model is read from the text, each block's text kept, and the surface is its drawing
        // (one top-level element a block): the first counts and save write nothing again.
        const stored = readShownNote(markdown);
        noteRef.current!.load(stored.note);
        noteText.reset(stored);
        controller.current?.setSaved(stored.text, versionRef.current ?? null);
        setUnshown(false);
        takeDraft(stored.text);
      } catch (error) {
        showPlain(surface, error);
      }
      scheduleStats();
    };
    void Promise.resolve().then(fill);
    return () => {
      cancelled = true;
    };
  }, [content, productId, scheduleStats, showDraft, surfaceRef, noteRef, noteText, pictureAddresses, controller, ownSave, draftKey]);

  const restoreDraft = () => {
    if (offeredDraft) showDraft(offeredDraft.markdown);
    setOfferedDraft(null);
  };
  const discardDraft = () => {
    clearDraft(draftKey.current);
    setOfferedDraft(null);
  };

  return { unshown, offeredDraft, restoreDraft, discardDraft };
}
