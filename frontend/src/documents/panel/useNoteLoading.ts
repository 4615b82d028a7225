// Fills the surface from the note's text, and finds text kept on this device from an earlier open:
// applied when the note is still what it was edited from, otherwise offered.
import { useCallback, useEffect, useRef, useState, type RefObject } from 'react';
import { renderDocumentHtml } from '../documentFormat';
import type { DocumentServices } from '../documentServices';
import type { NoteVersion } from '../../workspace';
import { clearDraft, draftOnOpen, type NoteDraft } from '../noteDrafts';
import { applyStoredStyles } from '../storedStyles';
import { readStoredNote, type NoteText } from './noteStore';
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
  services: DocumentServices,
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

  // Puts kept text on the surface as an edit of the loaded document (one step), so that it is saved.
  const showDraft = useCallback(
    (text: string, stale: () => boolean = () => false) => {
      Promise.resolve()
        .then(() => readStoredNote(text, document))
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
    let cancelled = false;
    const resolver = { resolveProductPath: services.resolveProductPath, convertFileSrc: services.convertFileSrc };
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
    const fill = (html: string) => {
      const surface = surfaceRef.current;
      if (cancelled || !surface) return;
      try {
        surface.innerHTML = html;
        applyStoredStyles(surface);
        for (const img of Array.from(surface.querySelectorAll('img[data-path]'))) {
          const src = img.getAttribute('src');
          if (src) pictureAddresses.set(img.getAttribute('data-path')!, src);
        }
        // The model is what the drawn surface shows, read block by block (one top-level element each).
        const model = noteRef.current!;
        model.load(null, true);
        noteText.reset();
        const saved = noteText.of(model.note).text;
        controller.current?.setSaved(saved, versionRef.current ?? null);
        setUnshown(false);
        takeDraft(saved);
      } catch (error) {
        showPlain(surface, error);
      }
      scheduleStats();
    };
    renderDocumentHtml(markdown, productId, resolver).then(fill, (error: unknown) => {
      const surface = surfaceRef.current;
      if (cancelled || !surface) return;
      showPlain(surface, error);
      scheduleStats();
    });
    return () => {
      cancelled = true;
    };
  }, [content, productId, services, scheduleStats, showDraft, surfaceRef, noteRef, noteText, pictureAddresses, controller, ownSave, draftKey]);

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
