import { describe, expect, it } from 'vitest';
import { insertMarked, lineOf, marksAt, type MarkSet } from './typingMarks';

/** A line from HTML with the caret written as `|`. */
function line(html: string) {
  const root = document.createElement('div');
  root.innerHTML = html;
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const text = node as Text;
    const at = text.data.indexOf('|');
    if (at < 0) continue;
    text.data = text.data.replace('|', '');
    if (text.data) return { root, point: { node: text as Node, offset: at } };
    const parent = text.parentNode!;
    const index = Array.prototype.indexOf.call(parent.childNodes, text) as number;
    text.remove();
    return { root, point: { node: parent, offset: index } };
  }
  throw new Error(`no caret in ${html}`);
}

const marks = (...names: string[]): MarkSet => ({ bold: names.includes('bold'), italic: names.includes('italic'), underline: names.includes('underline') });

describe('the marks of what is typed next at a caret', () => {
  // html with the caret, the marks it takes
  it.each([
    ['after bold text', '<p><strong>ab|</strong> c</p>', marks('bold')],
    ['after plain text, before italics', '<p>ab |<em>c</em></p>', marks()],
    ['between nodes, after bold', '<p><b>ab</b>|<span></span></p>', marks('bold')],
    ['inside nested marks', '<p><u><em>a|b</em></u></p>', marks('italic', 'underline')],
  ])('%s', (_name, html, expected) => {
    const { root, point } = line(html);
    expect(marksAt(point, lineOf(point, root)!)).toEqual(expected);
  });

  it('no line for a caret in code or a chip: what is typed there is not marked text', () => {
    for (const html of ['<p>a <code>x|y</code></p>', '<pre><code>x|y</code></pre>', '<p><span contenteditable="false">c|d</span></p>']) {
      const { root, point } = line(html);
      expect(lineOf(point, root)).toBeNull();
    }
  });
});

describe('text put in at a caret with exactly the marks asked for', () => {
  // html with the caret, the marks, the line afterwards
  it.each([
    ['bold added at the end of plain text', '<p>ab|</p>', marks('bold'), '<p>ab<strong>x</strong></p>'],
    ['bold left at the end of a bold word', '<p><strong>ab|</strong></p>', marks(), '<p><strong>ab</strong>x</p>'],
    ['bold left inside a bold word: it is cut in two', '<p><strong>a|b</strong></p>', marks(), '<p><strong>a</strong>x<strong>b</strong></p>'],
    [
      'italic kept, bold left, from inside both',
      '<p><strong><em>a|b</em></strong></p>',
      marks('italic'),
      '<p><strong><em>a</em></strong><em>x</em><strong><em>b</em></strong></p>',
    ],
    ['bold kept goes on in the same element', '<p><b>ab|</b></p>', marks('bold'), '<p><b>abx</b></p>'],
    ['an empty line loses the break that held it open', '<p>|<br></p>', marks('bold', 'underline'), '<p><u><strong>x</strong></u></p>'],
  ])('%s', (_name, html, wanted, expected) => {
    const { root, point } = line(html);
    const typed = insertMarked(point, 'x', wanted, lineOf(point, root)!);
    expect(typed.data).toBe('x');
    expect(root.innerHTML).toBe(expected);
  });
});
