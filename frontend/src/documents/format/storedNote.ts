// A note and its stored text, block by block. Each top-level block is written alone and read back
// alone; a block object seen before, in the same place among its neighbours, keeps the text it was
// given, so the work of one edit is the work of the blocks it made. Blocks are values: a change
// makes a new block object, and a block once written is never changed in place.
import { readNoteBlocks, fromMarkdown } from './fromMarkdown';
import { normalizeBlocks, sameValue, type Block, type Note } from './model';
import { blockText, openHtmlEnd, type Strictness } from './toMarkdown';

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
  /** An HTML block left open: its text closed, for when a block follows it. */
  closed?: Written;
}

type Cache = WeakMap<Block, Entry>;
const CACHE = Symbol('written blocks');
const LAYOUT = Symbol('layout');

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
  readonly [LAYOUT]: Layout;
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

// The one context a block's text depends on: whether a list follows an odd run of lists of its
// kind (its marker then differs, or the two would join). Kept as the state after each block: 0 after
// anything but a list, then 1 + the run's parity after bullet lists and 3 + it after ordered ones.
type Run = number;

/** The state after `normal`, and whether it is written as the alternate list. */
function step(run: Run, normal: Block | undefined): [Run, boolean] {
  if (!normal) return [run, false];
  if (normal.type !== 'list') return [0, false];
  const base = normal.ordered ? 3 : 1;
  const before = run >= base && run < base + 2 ? run - base : 0;
  return [base + ((before + 1) % 2), before === 1];
}

interface Layout {
  /** The note's blocks as they were written (a copy: the caller's array may change). */
  blocks: Block[];
  written: (Written | null)[];
  runs: Run[];
}

/** Blocks `from` to `to` of a note written in their context, from the state before `from`. */
function walk(note: Note, from: number, to: number, run: Run, cache: Cache, doc: Document, layout: Layout): Run {
  for (let i = from; i < to; i++) {
    const entry = entryOf(cache, note[i]);
    const normal = entry.normal[0];
    const [after, alternate] = step(run, normal);
    run = after;
    if (normal && isOpenHtml(normal) && followed(note, i, cache)) layout.written.push((entry.closed ??= written(blockText(normal, 0, false, false, true))));
    else layout.written.push(normal ? (entry.written[alternate ? 1 : 0] ??= writeBlock(normal, alternate, doc)) : null);
    layout.runs.push(run);
  }
  return run;
}

// The other context of a block's text: an HTML block left open (a raw-text element, a comment)
// would take in every block after it, so it is written closed when one follows it.
const isOpenHtml = (block: Block | undefined) => block?.type === 'html' && openHtmlEnd(block.source) !== null;

/** Whether a block that writes something follows block `index`. */
function followed(note: Note, index: number, cache: Cache): boolean {
  for (let i = index + 1; i < note.length; i++) if (entryOf(cache, note[i]).normal.length) return true;
  return false;
}

function stored(note: Note, cache: Cache, layout: Layout): StoredNote {
  let words = 0;
  let characters = 0;
  let newlines = 0;
  let parts = 0;
  for (const w of layout.written) {
    if (!w?.text) continue;
    parts++;
    words += w.words;
    characters += w.text.length;
    newlines += w.newlines;
  }
  const between = parts ? parts - 1 : 0;
  const counts: NoteCounts = { words, characters: characters + SEPARATOR.length * between, lines: newlines + 2 * between + 1 };
  let text: string | null = null;
  let texts: string[] | null = null;
  return {
    note,
    get text() {
      if (text === null) {
        const parts: string[] = [];
        for (const w of layout.written) if (w?.text) parts.push(w.text);
        text = parts.join(SEPARATOR);
      }
      return text;
    },
    counts,
    get blockTexts() {
      return (texts ??= layout.written.map((w) => w?.text ?? ''));
    },
    [CACHE]: cache,
    [LAYOUT]: layout,
  };
}

/**
 * A note with its stored text. Blocks that are the same objects as in `previous` (or in the notes
 * it came from), in the same context, keep their texts; only the others are written and read back.
 */
export function writeStoredNote(previous: StoredNote | null, note: Note, doc: Document): StoredNote {
  return write(previous?.[CACHE] ?? new WeakMap(), previous?.[LAYOUT] ?? null, note, doc);
}

function write(cache: Cache, before: Layout | null, note: Note, doc: Document): StoredNote {
  const layout: Layout = { blocks: note.slice(), written: [], runs: [] };
  if (!before) {
    walk(note, 0, note.length, 0, cache, doc, layout);
    return stored(note, cache, layout);
  }
  // The blocks an edit left alone at either end keep their texts without a look at them; those
  // between are found by identity in the cache.
  const old = before.blocks;
  const shorter = Math.min(old.length, note.length);
  let head = 0;
  while (head < shorter && note[head] === old[head]) head++;
  let tail = 0;
  while (tail < shorter - head && note[note.length - 1 - tail] === old[old.length - 1 - tail]) tail++;
  // An open HTML block before the edit is written again: whether a block follows it may have changed.
  let back = head;
  while (back > 0 && !entryOf(cache, note[back - 1]).normal.length) back--;
  if (back > 0 && isOpenHtml(entryOf(cache, note[back - 1]).normal[0])) head = back - 1;
  for (let i = 0; i < head; i++) {
    layout.written.push(before.written[i]);
    layout.runs.push(before.runs[i]);
  }
  const start = head ? before.runs[head - 1] : 0;
  const run = walk(note, head, note.length - tail, start, cache, doc, layout);
  const oldTail = old.length - tail;
  if (run === (oldTail ? before.runs[oldTail - 1] : 0)) {
    for (let i = oldTail; i < old.length; i++) {
      layout.written.push(before.written[i]);
      layout.runs.push(before.runs[i]);
    }
  } else walk(note, note.length - tail, note.length, run, cache, doc, layout);
  return stored(note, cache, layout);
}

/**
 * A stored text read (in time linear in its length), with each block's text ready for later
 * writes. A block whose plain form is the very text it was read from needs no reading back.
 */
export function readStoredNote(markdown: string, doc: Document): StoredNote {
  const { note, sources, definitions } = readNoteBlocks(markdown, doc);
  const cache: Cache = new WeakMap();
  let run: Run = 0;
  for (let i = 0; i < note.length; i++) {
    const entry = entryOf(cache, note[i]);
    const normal = entry.normal[0];
    const [after, alternate] = step(run, normal);
    run = after;
    const source = sources[i];
    // A block's reading depends on its own text alone, but for the references a note's
    // definitions resolve: they need a bracket, in text read for its inline content.
    const literal = normal?.type === 'code' || normal?.type === 'html';
    if (!normal || source === null || (definitions && !literal && source.includes('['))) continue;
    const plain = blockText(normal, 0, alternate);
    if (plain === source) entry.written[alternate ? 1 : 0] = written(plain);
  }
  return write(cache, null, note, doc);
}

/** `markdownStats(toMarkdown(note))` from the blocks' texts, reusing those of `previous`. */
export function noteCounts(note: Note, doc: Document, previous: StoredNote | null = null): NoteCounts {
  return writeStoredNote(previous, note, doc).counts;
}
