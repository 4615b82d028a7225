// The stored text of the note the surface shows, and its counts: the one place where the panel
// reads and writes the stored form, written again only when the model changed.
import { markdownStats } from '../documentPageText';
import { fromMarkdown, toMarkdown, type Note } from '../format';

export interface StoredNote {
  readonly note: Note;
  readonly text: string;
}

export const readStoredNote = (text: string, doc: Document): StoredNote => ({ text, note: fromMarkdown(text, doc) });

/** The stored text of `note`; `previous` is the last one written, kept while the note is the same. */
export const writeStoredNote = (previous: StoredNote | null, note: Note, doc: Document): StoredNote =>
  previous && previous.note === note ? previous : { text: toMarkdown(note, doc), note };

export const noteCounts = (stored: StoredNote) => markdownStats(stored.text);

/** The last stored text written for the panel's note, so that a save and the counts share it. */
export class NoteText {
  private last: StoredNote | null = null;

  of(note: Note): StoredNote {
    this.last = writeStoredNote(this.last, note, document);
    return this.last;
  }

  /** A note loaded: nothing written for it yet. */
  reset(): void {
    this.last = null;
  }
}
