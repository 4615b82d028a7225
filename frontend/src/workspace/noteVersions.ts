// The version of a note's stored text, which a save names so that it never writes over text saved
// meanwhile by another editor (the other pane, another window, another machine). A hosted note's
// version is the row's `content_version`, which the database moves on every change of the text; a
// file's is the SHA-256 of its bytes, which the native side compares and writes over in one step
// under the file's lock. Opaque to the editor.
export type NoteVersion = string;

/** A note's stored text with the version it was read at. */
export interface VersionedNote {
  content: string;
  version: NoteVersion;
}

export const NOTE_CHANGED_ELSEWHERE = 'This doc changed elsewhere since it was opened here; nothing was written over it.';

/**
 * A save refused because the note is no longer the text it was edited from. `current` is what is
 * stored now, or null when the note is gone from where it was.
 */
export class NoteChangedElsewhere extends Error {
  readonly current: VersionedNote | null;
  constructor(current: VersionedNote | null) {
    super(NOTE_CHANGED_ELSEWHERE);
    this.name = 'NoteChangedElsewhere';
    this.current = current;
  }
}

export const isNoteChangedElsewhere = (error: unknown): error is NoteChangedElsewhere => error instanceof NoteChangedElsewhere;

/**
 * A file's version: the SHA-256 of its UTF-8 bytes. Taken of the bytes rather than the code units,
 * so a text and what reading its file gives back (a lone surrogate comes back as U+FFFD) agree.
 */
export async function fileNoteVersion(text: string): Promise<NoteVersion> {
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', new TextEncoder().encode(text)));
  return `sha256:${Array.from(digest, (byte) => byte.toString(16).padStart(2, '0')).join('')}`;
}
