import { tests } from 'commonmark-spec';
import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { markdownStats } from '../documentPageText';
import { fromMarkdown } from './fromMarkdown';
import { generatedMarkdown, markdownDocuments } from './markdownCorpus';
import type { Block, Note } from './model';
import { noteCounts, readStoredNote, writeStoredNote, type StoredNote } from './storedNote';
import { toMarkdown } from './toMarkdown';
import { wholeTextToMarkdown } from './wholeTextOracle';

// Writing a note block by block, reusing the texts of blocks written before, stores exactly what
// writing the whole note at once and reading it back whole stored, and counts what the statistics
// count on that text. Notes come from generated Markdown and from the CommonMark reference
// examples, read as the editor reads them; edits replace, insert, remove and move blocks.

const EXAMPLES = tests.map((example) => example.markdown.replace(/→/g, '\t'));
const example = fc.integer({ min: 0, max: EXAMPLES.length - 1 }).map((i) => EXAMPLES[i]);
const markdown = fc.oneof(generatedMarkdown, fc.array(example, { minLength: 1, maxLength: 6 }).map((picked) => picked.join('\n\n')));

type Edit = { kind: 'replace' | 'insert' | 'remove' | 'move'; at: number; to: number; from: number };
const edit = fc.record({
  kind: fc.constantFrom<Edit['kind']>('replace', 'insert', 'remove', 'move'),
  at: fc.nat(),
  to: fc.nat(),
  from: fc.nat(),
});

/** A note after one edit, the untouched blocks the same objects; new blocks come from `source`. */
function edited(note: Note, change: Edit, source: Note): Note {
  const next = note.slice();
  const fresh = (): Block => structuredClone(source[change.from % source.length]);
  const at = next.length ? change.at % next.length : 0;
  switch (change.kind) {
    case 'replace':
      if (next.length && source.length) next[at] = fresh();
      break;
    case 'insert':
      if (source.length) next.splice(change.at % (next.length + 1), 0, fresh());
      break;
    case 'remove':
      next.splice(at, 1);
      break;
    case 'move':
      if (next.length) next.splice(change.to % next.length, 0, ...next.splice(at, 1));
      break;
  }
  return next;
}

function expectStored(stored: StoredNote, note: Note) {
  const whole = wholeTextToMarkdown(note, document);
  expect(stored.text, `note:\n${JSON.stringify(note)}`).toBe(whole);
  expect(stored.counts).toEqual(markdownStats(whole));
}

describe('notes written block by block', () => {
  it('store what the whole-text writer stored, on opening and after every edit', () => {
    fc.assert(
      fc.property(markdown, markdown, fc.array(edit, { maxLength: 6 }), (text, other, edits) => {
        let stored = readStoredNote(text, document);
        expect(stored.note).toEqual(fromMarkdown(text, document));
        expectStored(stored, stored.note);
        const source = fromMarkdown(other, document);
        for (const change of edits) {
          const note = edited(stored.note, change, source);
          stored = writeStoredNote(stored, note, document);
          expectStored(stored, note);
          expect(toMarkdown(note, document)).toBe(stored.text);
          expect(noteCounts(note, document)).toEqual(stored.counts);
        }
      }),
      { numRuns: 150, seed: 44_0006 },
    );
  }, 180_000);

  it('store what the whole-text writer stored for the packages’ documents', () => {
    for (const text of markdownDocuments()) expectStored(readStoredNote(text, document), fromMarkdown(text, document));
  }, 180_000);

  it('keep the text of a block seen before, in the same place, without writing it again', () => {
    const stored = readStoredNote('first\n\n- a\n- b\n\nlast', document);
    const [first, list, last] = stored.note as [Block, Block, Block];
    // Changed in place, against the rule, only to show that the block was not written again.
    (first as { content: unknown }).content = [{ type: 'text', text: 'changed' }];
    const again = writeStoredNote(stored, [first, list, last], document);
    expect(again.text).toBe('first\n\n- a\n- b\n\nlast');
    // A list that comes to follow another list is in a new place: its marker changes.
    expect(writeStoredNote(again, [list, list, last], document).text).toBe('- a\n- b\n\n* a\n* b\n\nlast');
    // Written anew, without the blocks seen before, the change shows.
    expect(writeStoredNote(null, [first, list, last], document).text).toBe('changed\n\n- a\n- b\n\nlast');
  });
});
