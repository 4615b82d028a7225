import { describe, expect, it } from 'vitest';
import { fromMarkdown } from './fromMarkdown';
import type { Block, Note } from './model';
import { readStoredNote, writeStoredNote } from './storedNote';
import { toMarkdown } from './toMarkdown';

// An HTML block that ends only at its end tag or marker would take in every block written after
// it: text typed after its chip must be stored where it shows.

const typed: Block = { type: 'paragraph', content: [{ type: 'text', text: 'typed after' }] };
const html = (source: string): Block => ({ type: 'html', source });

describe('an HTML block left open', () => {
  // source, the stored text with a paragraph after it
  it.each([
    ['<style>\np { color: red }', '<style>\np { color: red }\n</style>\n\ntyped after'],
    ['<script>\nlet a = 1;\n\nlet b;', '<script>\nlet a = 1;\n\nlet b;\n</script>\n\ntyped after'],
    ['<pre>\n  kept', '<pre>\n  kept\n</pre>\n\ntyped after'],
    ['<TEXTAREA>\nx', '<TEXTAREA>\nx\n</TEXTAREA>\n\ntyped after'],
    ['<style\n  type="text/css">\n\nfoo', '<style\n  type="text/css">\n\nfoo\n</style>\n\ntyped after'],
    ['<!-- a note\n\nmore', '<!-- a note\n\nmore\n-->\n\ntyped after'],
    ['<?php echo 1;', '<?php echo 1;\n?>\n\ntyped after'],
    ['<!DOCTYPE html', '<!DOCTYPE html\n>\n\ntyped after'],
    ['<![CDATA[\nx', '<![CDATA[\nx\n]]>\n\ntyped after'],
  ])('is closed when a block follows it: %j', (source, stored) => {
    const text = toMarkdown([html(source), typed], document);
    expect(text).toBe(stored);
    const [chip, after] = fromMarkdown(text, document);
    expect(chip.type).toBe('html');
    expect(after).toEqual(typed);
  });

  it.each([
    ['left last, it is kept as written', [html('<style>\np { }')], '<style>\np { }'],
    ['one that holds its end is kept as written', [html('<style>p { }</style>'), typed], '<style>p { }</style>\n\ntyped after'],
    ['a comment closed on its first line', [html('<!-- c -->'), typed], '<!-- c -->\n\ntyped after'],
    ['a block that ends at a blank line is kept as written', [html('<div>\nx'), typed], '<div>\nx\n\ntyped after'],
  ])('%s', (_name, note, stored) => {
    expect(toMarkdown(note as Note, document)).toBe(stored);
  });

  it('inside a list item, it is closed when the item goes on after it', () => {
    const note: Note = [{ type: 'list', ordered: false, start: 1, loose: true, items: [{ task: false, checked: false, blocks: [html('<style>\nx'), typed] }] }];
    const text = toMarkdown(note, document);
    expect(text).toBe('- <style>\n  x\n  </style>\n\n  typed after');
    expect(fromMarkdown(text, document)).toEqual([{ ...note[0], items: [{ task: false, checked: false, blocks: [html('<style>\nx\n</style>'), typed] }] }]);
  });

  it('written block by block: closed once a block comes after it, kept as written again once it is last', () => {
    const opened = readStoredNote('intro\n\n<style>\np { }', document);
    expect(opened.text).toBe('intro\n\n<style>\np { }');
    const more = writeStoredNote(opened, [...opened.note, typed], document);
    expect(more.text).toBe('intro\n\n<style>\np { }\n</style>\n\ntyped after');
    expect(writeStoredNote(more, opened.note.slice(), document).text).toBe('intro\n\n<style>\np { }');
  });
});
