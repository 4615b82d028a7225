import { describe, expect, it } from 'vitest';
import { emptyQuoteLinesBefore, leadingSpacesBefore, offsetFrom, pointIn } from './surfaceOffsets';

/** A surface from HTML with the caret written as `|`: its first top-level node and the caret's point. */
function caretIn(html: string) {
  const surface = document.createElement('div');
  surface.innerHTML = html;
  const walker = document.createTreeWalker(surface, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const text = node as Text;
    const at = text.data.indexOf('|');
    if (at < 0) continue;
    text.data = text.data.replace('|', '');
    return { first: surface.firstChild!, node: text as Node, offset: at };
  }
  throw new Error(`no caret in ${html}`);
}

describe('the spaces at a line\'s start before the caret, which a line read again has not', () => {
  // html with the caret, the spaces
  it.each([
    ['typed at an item\'s start, before its text', '<ul><li>  a|pple</li></ul>', 2],
    ['in the second item only', '<ul><li>pear</li><li> \tb|</li></ul>', 2],
    ['the caret among them', '<p>  | x</p>', 2],
    ['on the line after a break', '<p>ab<br>  c|d</p>', 2],
    ['through a mark', '<p> <strong> a|b</strong></p>', 2],
    ['none inside a line', '<p>a  b|</p>', 0],
    ['none after a picture', '<p><img src="x">  a|</p>', 0],
    ['no-break spaces are stored', '<p>\u00a0\u00a0a|</p>', 0],
    ['code keeps its spaces', '<pre><code>  x|</code></pre>', 0],
    ['a bare line of the surface', ' a|b', 1],
    ['a break at a paragraph\'s start', '<p><br>|apple</p>', 1],
    ['breaks and spaces at an item\'s start', '<ul><li> <br><br> a|</li></ul>', 4],
    ['none for a break after text', '<p>ab<br>c|</p>', 0],
  ])('%s', (_name, html, spaces) => {
    const { first, node, offset } = caretIn(html);
    expect(leadingSpacesBefore(first, node, offset)).toBe(spaces);
  });
});

describe('the empty lines of a quote before the caret, which a quote read again has not', () => {
  // html with the caret, the quote as drawn again: the caret's offset there
  it.each([
    ['one between two lines', '<blockquote><p>loa</p><p><br></p><p>|st</p></blockquote>', '<blockquote><p>loa</p><p>st</p></blockquote>'],
    ['at the quote\'s start', '<blockquote><p><br></p><p>s|t</p></blockquote>', '<blockquote><p>st</p></blockquote>'],
    ['two, one with two breaks', '<blockquote><p>a</p><p><br></p><p><br><br></p><p>b|</p></blockquote>', '<blockquote><p>a</p><p>b</p></blockquote>'],
    ['none after the caret', '<blockquote><p>a|</p><p><br></p></blockquote>', '<blockquote><p>a</p><p><br></p></blockquote>'],
    ['the caret\'s own empty line stays', '<blockquote><p>a</p><p>|<br></p></blockquote>', '<blockquote><p>a</p><p><br></p></blockquote>'],
  ])('%s', (_name, html, drawn) => {
    const { first, node, offset } = caretIn(html.replace('|<br>', '<br>|'));
    const fresh = document.createElement('div');
    fresh.innerHTML = drawn;
    const at = offsetFrom(first, node, offset) - emptyQuoteLinesBefore(first, node, offset);
    const expected = caretIn(html.replace('|<br>', '<br>|'));
    // The caret lands in the same line of the drawing again, at the same place in it.
    const point = pointIn([fresh.firstChild!], at)!;
    const line = (n: Node) => (n instanceof Element ? n : n.parentElement)!.closest('p')!;
    expect(line(point.node).textContent).toBe(line(expected.node).textContent);
    expect(point.node.nodeType === Node.TEXT_NODE ? point.offset : 0).toBe(expected.node.nodeType === Node.TEXT_NODE ? expected.offset : 0);
  });
});

describe('the point past the end of a run', () => {
  it('is after a rule ending it, never inside the rule', () => {
    const surface = document.createElement('div');
    surface.innerHTML = '<p>apple</p><hr>';
    expect(pointIn([surface.lastChild!], Number.MAX_SAFE_INTEGER)).toEqual({ node: surface, offset: 2 });
    expect(pointIn([surface.firstChild!], Number.MAX_SAFE_INTEGER)).toEqual({ node: surface.firstChild!.firstChild, offset: 5 });
  });
});
