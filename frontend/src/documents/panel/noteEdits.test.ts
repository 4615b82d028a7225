import fc from 'fast-check';
import { afterEach, describe, expect, it } from 'vitest';
import { fromMarkdown, toMarkdown, type Block, type Inline, type Note } from '../format';
import { insertBlocks, insertText, placesOf, splitInlines, toggleListLines } from './noteEdits';
import { NoteSurface, type Place } from './noteSurface';
import { offsetFrom, pointIn } from './surfaceOffsets';

// The panel's edits of the model, on notes read from their stored text: the note written after the
// edit, and where the caret goes, written as `|` in the stored text of its block.

const read = (markdown: string) => fromMarkdown(markdown, document);
const written = (note: Note) => toMarkdown(note, document);

const surfaces: NoteSurface[] = [];
afterEach(() => {
  surfaces.splice(0).forEach((s) => s.dispose());
  document.body.replaceChildren();
});

/** A surface that draws blocks as the panel does (breaks in empty lines, chips, pictures). */
function drawer() {
  const root = document.createElement('div');
  document.body.append(root);
  const surface = new NoteSurface(root, { pictureAddress: () => 'x.png', resolvePicture: () => undefined, onChange: () => undefined });
  surfaces.push(surface);
  return surface;
}

/** The text of the block at a place with `|` at its offset, as the panel's drawing counts places. */
function caretIn(note: Note, place: Place): string {
  const surface = drawer();
  surface.load(note);
  const element = surface.surface.children[place.index];
  const point = pointIn([element], place.offset)!;
  const range = document.createRange();
  range.setStart(point.node, point.offset);
  range.insertNode(document.createTextNode('|'));
  return element.textContent!.replace(/\n/g, '');
}

const text = (value: string): Inline => ({ type: 'text', text: value });
const strong = (...content: Inline[]): Inline => ({ type: 'mark', mark: { type: 'strong' }, content });
const link = (...content: Inline[]): Inline => ({ type: 'mark', mark: { type: 'link', href: 'https://x.org', title: '' }, content });

describe('splitInlines', () => {
  // inlines, offset, left, right
  const cases: [string, Inline[], number, Inline[], Inline[]][] = [
    ['inside a text', [text('abcd')], 2, [text('ab')], [text('cd')]],
    ['at the start', [text('ab')], 0, [], [text('ab')]],
    ['at the end', [text('ab')], 2, [text('ab')], []],
    ['between two inlines', [text('ab'), strong(text('cd'))], 2, [text('ab')], [strong(text('cd'))]],
    ['a mark cut in two, both halves keeping it', [text('a'), strong(text('bcd'))], 2, [text('a'), strong(text('b'))], [strong(text('cd'))]],
    ['nested marks cut at every level', [strong(text('a'), strong(text('bc')))], 2, [strong(text('a'), strong(text('b')))], [strong(strong(text('c')))]],
    ['a link is one piece, never cut', [link(text('abc')), text('d')], 1, [link(text('abc'))], [text('d')]],
    ['a break is one place', [text('a'), { type: 'break' }, text('b')], 2, [text('a'), { type: 'break' }], [text('b')]],
    ['a code span is cut like text', [{ type: 'code', text: 'xy' }], 1, [{ type: 'code', text: 'x' }], [{ type: 'code', text: 'y' }]],
  ];
  it.each(cases)('%s', (_name, inlines, offset, left, right) => {
    expect(splitInlines(inlines, offset)).toEqual([left, right]);
  });
});

describe('insertBlocks', () => {
  const rule: Block = { type: 'rule', color: '#333333' };
  const picture: Block = { type: 'paragraph', content: [{ type: 'picture', path: 'docs/p.png', alt: 'p', width: 100, title: '' }] };
  const PIC = '![p](docs/p.png)';
  const RULE = '<hr class="file-preview-hr" style="border-color:#333333;border-top-color:#333333" />';
  // name, note, caret, blocks, note written after, the caret's block with `|` (null: an empty line)
  const cases: [string, string, Place, Block, string, string | null][] = [
    ['a rule mid-paragraph: the caret at the start of the second half', 'abcd', { index: 0, offset: 2 }, rule, `ab\n\n${RULE}\n\ncd`, '|cd'],
    ['a rule at the end of the last line: a new empty line after it takes the caret', 'Above the rule', { index: 0, offset: 14 }, rule, `Above the rule\n\n${RULE}`, null],
    ['a rule at the end of a line with one after: the caret at that line’s start', 'one\n\ntwo', { index: 0, offset: 3 }, rule, `one\n\n${RULE}\n\ntwo`, '|two'],
    ['a rule before another rule: an empty line between them', `one\n\n${RULE}`, { index: 0, offset: 3 }, rule, `one\n\n${RULE}\n\n${RULE}`, null],
    ['a rule at the end of a heading', '# Head\n\nnext', { index: 0, offset: 4 }, rule, `# Head\n\n${RULE}\n\nnext`, '|next'],
    ['a rule at the start of a list: before it, the caret at its start', '- a\n- b', { index: 0, offset: 0 }, rule, `${RULE}\n\n- a\n- b`, '|ab'],
    ['a rule past the last block', 'one', { index: 1, offset: 0 }, rule, `one\n\n${RULE}`, null],
    ['a picture mid-paragraph', 'abcd', { index: 0, offset: 2 }, picture, `ab\n\n${PIC}\n\ncd`, '|cd'],
    ['a picture at the end of a paragraph: the caret after it', 'ab\n\nnext', { index: 0, offset: 2 }, picture, `ab\n\n${PIC}\n\nnext`, '|'],
    ['a picture in a tight item: inside the item, on a line of its own', '- apple\n- pear', { index: 0, offset: 8 }, picture, `- apple\n- pe\n  ${PIC}\n  ar`, 'applepe|ar'],
    ['a picture at the end of a tight item', '- apple\n- pear', { index: 0, offset: 5 }, picture, `- apple\n  ${PIC}\n- pear`, 'apple|pear'],
    ['a picture in a nested item', '- a\n  - bc\n- d', { index: 0, offset: 3 }, picture, `- a\n  - b\n    ${PIC}\n    c\n- d`, 'ab|cd'],
    ['a picture in a loose item: a paragraph of its own there', '- one\n\n- two', { index: 0, offset: 5 }, picture, `- one\n\n- t\n\n  ${PIC}\n\n  wo`, 'onet|wo'],
    ['a picture in a quote', '> abc\n>\n> def', { index: 0, offset: 5 }, picture, `> abc\n>\n> d\n>\n> ${PIC}\n>\n> ef`, 'abcd|ef'],
  ];
  it.each(cases)('%s', (_name, markdown, caret, block, after, caretText) => {
    const edited = insertBlocks(read(markdown), caret, [block]);
    expect(written(edited.note)).toBe(after);
    const place = edited.selected.focus;
    const target = edited.note[place.index];
    if (caretText === null) expect(target).toEqual({ type: 'paragraph', content: [] });
    else expect(caretIn(edited.note, place)).toBe(caretText);
  });

  it('keeps the blocks it did not touch as the same objects', () => {
    const note = read('one\n\ntwo\n\n- three\n\nfour');
    const edited = insertBlocks(note, { index: 2, offset: 2 }, [picture]);
    expect(edited.note[0]).toBe(note[0]);
    expect(edited.note[1]).toBe(note[1]);
    expect(edited.note[3]).toBe(note[3]);
  });
});

describe('insertText', () => {
  // name, note, caret, text, note written after, the caret's block with `|`
  const cases: [string, string, Place, string, string, string][] = [
    ['one line into a paragraph', 'abcd', { index: 0, offset: 2 }, 'XY', 'abXYcd', 'abXY|cd'],
    ['lines become breaks, blank lines paragraphs', 'abcd', { index: 0, offset: 2 }, 'x\ny\n\nz', 'abx\ny\n\nzcd', 'z|cd'],
    ['Windows line ends', 'ab', { index: 0, offset: 1 }, 'x\r\n\r\ny', 'ax\n\nyb', 'y|b'],
    ['into a code block, as it is', '```\nab\n```', { index: 0, offset: 1 }, 'x\n\ny', '```\nax\n\nyb\n```', 'axy|b'],
    ['into a heading, its lines joined', '# ab', { index: 0, offset: 1 }, 'x\ny', '# ax yb', 'ax y|b'],
    ['at a heading\'s start, without the spaces it starts with', '# ab', { index: 0, offset: 0 }, '   x\ny', '# x yab', 'x y|ab'],
    ['at a paragraph\'s start, without the spaces it starts with', 'ab', { index: 0, offset: 0 }, '  x', 'xab', 'x|ab'],
    ['into a bold word: the marks on either side stay', '**abcd**', { index: 0, offset: 2 }, 'x', '**ab**x**cd**', 'abx|cd'],
    ['past the last block', 'one', { index: 1, offset: 0 }, 'two', 'one\n\ntwo', 'two|'],
  ];
  it.each(cases)('%s', (_name, markdown, caret, pasted, after, caretText) => {
    const edited = insertText(read(markdown), caret, pasted)!;
    expect(written(edited.note)).toBe(after);
    expect(caretIn(edited.note, edited.selected.focus)).toBe(caretText);
  });

  it('takes no text into a list, a quote or a table (they are edited in the drawing)', () => {
    for (const markdown of ['- a', '> a', '| a |\n| - |\n| b |']) expect(insertText(read(markdown), { index: 0, offset: 1 }, 'x')).toBeNull();
  });
});

describe('toggleListLines', () => {
  // name, note, start, end, the note written after (a bullet list)
  const cases: [string, string, Place, Place, string][] = [
    ['a paragraph of one line', 'one\n\ntwo', { index: 1, offset: 1 }, { index: 1, offset: 1 }, 'one\n\n- two'],
    ['the second line of a paragraph: that line alone', 'one\ntwo\nthree', { index: 0, offset: 5 }, { index: 0, offset: 5 }, 'one\n\n- two\n\nthree'],
    ['the first line', 'one\ntwo', { index: 0, offset: 0 }, { index: 0, offset: 0 }, '- one\n\ntwo'],
    ['the last line, the caret at its end', 'one\ntwo', { index: 0, offset: 7 }, { index: 0, offset: 7 }, 'one\n\n- two'],
    ['two lines selected: an item each', 'one\ntwo\nthree\nfour', { index: 0, offset: 5 }, { index: 0, offset: 9 }, 'one\n\n- two\n- three\n\nfour'],
    ['a bold run across the break is cut with it', '**one\ntwo**', { index: 0, offset: 5 }, { index: 0, offset: 5 }, '**one**\n\n- **two**'],
    ['lines of two paragraphs', 'a\nb\n\nc\nd', { index: 0, offset: 2 }, { index: 1, offset: 0 }, 'a\n\n- b\n- c\n\nd'],
    ['an item of the list taken out again', '- one\n- two', { index: 0, offset: 1 }, { index: 0, offset: 1 }, 'one\n\ntwo'],
  ];
  it.each(cases)('%s', (_name, markdown, start, end, after) => {
    expect(written(toggleListLines(read(markdown), start, end, false))).toBe(after);
  });

  it('keeps a place on its character: a place counted on from the first block touched', () => {
    /** The text of the block a place counted on from block 0 lands in, `|` at the place. */
    const countedOn = (note: Note, offset: number) => {
      const surface = drawer();
      surface.load(note);
      const point = pointIn(Array.from(surface.surface.childNodes), offset)!;
      let top: Node = point.node;
      while (top.parentNode !== surface.surface) top = top.parentNode!;
      const range = document.createRange();
      range.setStart(point.node, point.offset);
      range.insertNode(document.createTextNode('|'));
      return top.textContent!.replace(/\n/g, '');
    };
    const note = read('one\ntwo\nthree');
    expect(countedOn(note, 6)).toBe('onetw|othree');
    expect(countedOn(toggleListLines(note, { index: 0, offset: 6 }, { index: 0, offset: 6 }, false), 6)).toBe('tw|o');
  });
});

// Every kind of block the drawing shows, nested as the stored text nests them.
const PIECES = [
  'plain words', '**bold** and *it*', 'a  \nbreak', '[a link](https://x.org) after', '![p](docs/p.png)', 'x <kbd>k</kbd> y', '`code` span',
  '# Heading', '## **Bold** heading', '---', '```js\nlet a;\n\nb\n```', '```\n```', '> quoted\n> more', '> one\n>\n> two', '> - in a quote',
  '- a\n- b', '- a\n\n- b', '1. one\n2. two', '- [ ] task\n- [x] done', '- a\n  - nested\n    - deeper', '- a\n\n  second\n- b',
  '- ```\n  code\n  ```', '- > quote in item', '-', '- \n- b', '| a | b |\n| - | - |\n| 1 |  |', '<div>\nraw\n</div>', '<!-- c -->',
  '[file.pdf](docs/Plan-attachments/file.pdf)', '&nbsp;', '- ![p](docs/p.png)',
];

describe('places counted on the model and on the drawing', () => {
  it('agree for every block: its places, and where each of its lines starts', () => {
    const surface = drawer();
    fc.assert(
      fc.property(fc.array(fc.constantFrom(...PIECES), { minLength: 1, maxLength: 4 }), (pieces) => {
        for (const block of read(pieces.join('\n\n'))) {
          const element = surface.draw(block);
          surface.surface.replaceChildren(element);
          const { units, lines } = placesOf(block);
          expect(offsetFrom(element, element, element.childNodes.length)).toBe(units);
          for (const line of lines) {
            const first = line.content[0];
            if (first?.type !== 'text' || !first.text.trim()) continue;
            const point = pointIn([element], line.start)!;
            const after = document.createRange();
            after.setStart(point.node, point.offset);
            after.setEnd(element, element.childNodes.length);
            expect(after.toString().replace(/^\n+/, '').startsWith(first.text.replace(/^\n+/, '').slice(0, 3))).toBe(true);
          }
        }
      }),
      { numRuns: 300 },
    );
  });
});
