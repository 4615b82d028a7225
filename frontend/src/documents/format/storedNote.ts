// A note and its stored text, block by block. Each top-level block is written alone and read back
// alone; a block object seen before, in the same place among its neighbours, keeps the text it was
// given, so the work of one edit is the work of the blocks it made. Blocks are values: a change
// makes a new block object, and a block once written is never changed in place.
import { readNoteBlocks, fromMarkdown } from './fromMarkdown';
import { normalizeBlocks, sameValue, type Block, type Note } from './model';
import { blockText, type Strictness } from './toMarkdown';

export interface NoteCounts {
  words: number;
  characters: number;
  lines: number;
}

interface Written {
  text: string;
  words: number;
  newlines: number;
}

interface Entry {
  /** The block in its one spelling: none when it shows nothing. */
  normal: Block[];
  /** Its text as the first list after an even (0) or odd (1) run of lists of its kind. */
  written: [Written | undefined, Written | undefined];
}

type Cache = WeakMap<Block, Entry>;
const CACHE = Symbol('written blocks');

export interface StoredNote {
  /** The note as given. */
  readonly note: Note;
  /** The stored text: exactly `toMarkdown(note, document)`. */
  readonly text: string;
  /** Exactly `markdownStats(text)`. */
  readonly counts: NoteCounts;
  /** Each top-level block's text, in the note's order ('' where a block writes nothing). */
  readonly blockTexts: readonly string[];
  readonly [CACHE]: Cache;
}

const SEPARATOR = '\n\n';

function written(text: string): Written {
  let newlines = 0;
  for (let at = text.indexOf('\n'); at >= 0; at = text.indexOf('\n', at + 1)) newlines++;
  // Words as the statistics count them: runs between whitespace.
  return { text, words: text.match(/\S+/g)?.length ?? 0, newlines };
}

/** One block's text: the plain form when it reads back alone as the same block, else the first stricter one that does. */
function writeBlock(block: Block, alternate: boolean, doc: Document): Written {
  const readsBack = (text: string) => sameValue(fromMarkdown(text, doc), [block]);
  const plain = blockText(block, 0, alternate);
  if (readsBack(plain)) return written(plain);
  for (const strict of [1, 2] as Strictness[]) {
    const stricter = blockText(block, strict, alternate);
    if (readsBack(stricter)) return written(stricter);
  }
  // Where no form reads back as the same block, the plain one keeps the most as written.
  return written(plain);
}

function entryOf(cache: Cache, block: Block): Entry {
  let entry = cache.get(block);
  if (!entry) {
    entry = { normal: normalizeBlocks([block]), written: [undefined, undefined] };
    cache.set(block, entry);
  }
  return entry;
}

/**
 * Walks a note's blocks with the one context a block's text depends on: whether a list follows an
 * odd run of lists of its kind (its marker then differs, or the two would join).
 */
function eachInContext(note: Note, cache: Cache, visit: (entry: Entry, normal: Block | undefined, alternate: boolean) => void) {
  let runKind: boolean | null = null;
  let runLength = 0;
  for (const block of note) {
    const entry = entryOf(cache, block);
    const normal = entry.normal[0];
    let alternate = false;
    if (normal?.type === 'list') {
      const before = runKind === normal.ordered ? runLength : 0;
      alternate = before % 2 === 1;
      runKind = normal.ordered;
      runLength = before + 1;
    } else if (normal) {
      runKind = null;
      runLength = 0;
    }
    visit(entry, normal, alternate);
  }
}

function stored(note: Note, cache: Cache, doc: Document): StoredNote {
  const texts: string[] = [];
  let words = 0;
  let characters = 0;
  let newlines = 0;
  let parts = 0;
  eachInContext(note, cache, (entry, normal, alternate) => {
    if (!normal) {
      texts.push('');
      return;
    }
    const slot = alternate ? 1 : 0;
    const w = (entry.written[slot] ??= writeBlock(normal, alternate, doc));
    texts.push(w.text);
    if (!w.text) return;
    parts++;
    words += w.words;
    characters += w.text.length;
    newlines += w.newlines;
  });
  const between = parts ? parts - 1 : 0;
  const counts: NoteCounts = { words, characters: characters + SEPARATOR.length * between, lines: newlines + 2 * between + 1 };
  let text: string | null = null;
  return {
    note,
    get text() {
      return (text ??= texts.filter((t) => t !== '').join(SEPARATOR));
    },
    counts,
    blockTexts: texts,
    [CACHE]: cache,
  };
}

/**
 * A note with its stored text. Blocks that are the same objects as in `previous` (or in the notes
 * it came from), in the same context, keep their texts; only the others are written and read back.
 */
export function writeStoredNote(previous: StoredNote | null, note: Note, doc: Document): StoredNote {
  return stored(note, previous?.[CACHE] ?? new WeakMap(), doc);
}

/**
 * A stored text read (in time linear in its length), with each block's text ready for later
 * writes. A block whose plain form is the very text it was read from needs no reading back.
 */
export function readStoredNote(markdown: string, doc: Document): StoredNote {
  const { note, sources, definitions } = readNoteBlocks(markdown, doc);
  const cache: Cache = new WeakMap();
  if (!definitions) {
    // Without definitions a block's reading depends on its own text alone.
    let index = 0;
    eachInContext(note, cache, (entry, normal, alternate) => {
      const source = sources[index++];
      if (!normal || source === null) return;
      const plain = blockText(normal, 0, alternate);
      if (plain === source) entry.written[alternate ? 1 : 0] = written(plain);
    });
  }
  return stored(note, cache, doc);
}

/** `markdownStats(toMarkdown(note))` from the blocks' texts, reusing those of `previous`. */
export function noteCounts(note: Note, doc: Document, previous: StoredNote | null = null): NoteCounts {
  return writeStoredNote(previous, note, doc).counts;
}
