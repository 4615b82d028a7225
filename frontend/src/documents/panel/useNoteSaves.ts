// One save controller per mounted editor: it writes the surface to the note's store, keeps what does
// not land on this device, and tells the host what was saved and when.
import { useCallback, useEffect, useRef, type MutableRefObject } from 'react';
import type { DocumentServices } from '../documentServices';
import type { NoteVersion } from '../../workspace';
import { register, strand, track } from '../editCoordinator';
import { draftKey, draftSlot } from '../noteDrafts';
import { createSaveController, type SaveController, type SaveProblem } from '../saveController';

/** What a save needs of the panel's properties. */
export interface SavedNoteTarget {
  productId: string;
  filename: string;
  relativePath: string;
  supabaseDocumentId: string | null;
  onSaved?: (markdown: string, version: NoteVersion | null) => void;
  onLastSavedAtChange?: (at: number) => void;
  onSaveProblem?: (problem: SaveProblem) => void;
}

export interface NoteSaves {
  controller: MutableRefObject<SaveController | null>;
  /** The text this editor saved last: the host passing it back is no new content. */
  ownSave: MutableRefObject<string | null>;
  /** The draft slot of this note on this device. */
  draftKey: MutableRefObject<string>;
  /** An edit of the surface: a save is due, and the statistics. */
  edited: () => void;
}

export function useNoteSaves(
  /** The stored text of what the surface shows. */
  serialize: () => string,
  propsRef: MutableRefObject<SavedNoteTarget>,
  services: DocumentServices,
  editorKey: string,
  scheduleStats: () => void,
): NoteSaves {
  const controller = useRef<SaveController | null>(null);
  const ownSave = useRef<string | null>(null);
  const draftKeyRef = useRef('');
  const serializeRef = useRef(serialize);
  serializeRef.current = serialize;

  // On the way out the pending text is still written, and what does not land stays on this device.
  useEffect(() => {
    const key = draftKey(propsRef.current);
    draftKeyRef.current = key;
    // An editor on its way out no longer speaks for what the host shows (another may follow).
    let gone = false;
    const saves = createSaveController({
      draft: draftSlot(key),
      onProblem: (problem) => gone || propsRef.current.onSaveProblem?.(problem),
      serialize: () => serializeRef.current(),
      write(text, base) {
        const p = propsRef.current;
        const id = p.supabaseDocumentId?.trim();
        return id ? services.updateDocument(id, { content: text }, base) : services.writeProductFile(p.productId, p.relativePath, text, base);
      },
      onSaved(text, at, version) {
        ownSave.current = text;
        propsRef.current.onSaved?.(text, version);
        propsRef.current.onLastSavedAtChange?.(at);
      },
    });
    controller.current = saves;
    // One serialisation answers both whether text is unsaved and whether it is kept.
    const unsaved = () => {
      const left = saves.keepDraft();
      return left && { name: propsRef.current.filename || 'Doc', kept: left.kept, draftKey: key };
    };
    const unregister = register(editorKey, { flush: () => saves.flush(), drop: () => saves.drop(), unsaved });
    propsRef.current.onSaveProblem?.(null);
    return () => {
      gone = true;
      unregister();
      void track(saves.flush(), unsaved).then(() => {
        const left = unsaved();
        if (left) strand(left);
        saves.dispose();
      });
    };
  }, [editorKey, services, propsRef]);

  const edited = useCallback(() => {
    controller.current?.changed();
    scheduleStats();
  }, [scheduleStats]);

  return { controller, ownSave, draftKey: draftKeyRef, edited };
}
