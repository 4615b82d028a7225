// The stored text of the note the surface shows, and its counts: the one place where the panel
// reads and writes the stored form. Unchanged blocks keep their written text, so an edit writes
// only the blocks it made.
import { readStoredNote, writeStoredNote, type Note, type StoredNote } from '../format';

export { readStoredNote, type StoredNote };

export const noteCounts = (stored: StoredNote) => stored.counts;

/** The last stored text written for the panel's note, so that a save and the counts share it. */
export class NoteText {
  private last: StoredNote | null = null;

  of(note: Note): StoredNote {
    if (this.last?.note !== note) this.last = writeStoredNote(this.last, note, document);
    return this.last;
  }

  /** A note loaded: nothing written for it yet. */
  reset(): void {
    this.last = null;
  }
}
