import { describe, expect, it } from 'vitest';
import { replaceGroup } from '../editorDom';
import { serializeDocumentHtml } from '../documentFormat';
import { foldNeedle, markIn } from './findMatches';

/** The find bar's search of a whole surface: each top-level block marked in turn. */
function markMatches(surface: Element, query: string): HTMLElement[][] {
  const needle = foldNeedle(query);
  return needle ? Array.from(surface.childNodes).flatMap((block) => markIn(block, needle)) : [];
}

const surfaceOf = (html: string) => {
  const surface = document.createElement('div');
  surface.innerHTML = html;
  return surface;
};

describe('what a find match is', () => {
  // html, find text, the marks' texts of each match
  it.each([
    ['across bold it is one match', '<p>he<strong>llo</strong> world</p>', 'hello', [['he', 'llo']]],
    ['across a link, italics and code too', '<p><a class="editor-link" href="https://x.io">h</a><em>e</em><code>l</code>lo</p>', 'hello', [['h', 'e', 'l', 'lo']]],
    ['case-insensitive and literal', '<p>a.b axb A.B</p>', ' a.b ', [['a.b'], ['A.B']]],
    ['never across a line break', '<p>relevant to the<br>above CVE</p>', 'hea', []],
    ['never across paragraphs', '<p>the</p><p>above</p>', 'hea', []],
    ['never across list items', '<ul><li>the</li><li>above</li></ul>', 'hea', []],
    ['never across quoted paragraphs', '<blockquote><p>the</p><p>above</p></blockquote>', 'hea', []],
    ['never across a code block line', '<pre><code>the\nabove</code></pre>', 'he a', []],
    ['never across table cells', '<table><tbody><tr><td>the</td><td>above</td></tr></tbody></table>', 'hea', []],
    ['never across a picture', '<p>he<img src="x.png" alt="">llo</p>', 'hello', []],
    ['never into a chip', '<p>he<span class="file-preview-raw" contenteditable="false">&lt;kbd&gt;</span>llo kbd</p>', 'kbd', [['kbd']]],
    ['never in an attachment', '<p>x</p><div class="file-attachment-block" data-path="a"><a>hello.pdf</a></div>', 'hello', []],
    ['a match on each side of a break', '<p>the cat<br>cat the</p>', 'cat', [['cat'], ['cat']]],
    ['a letter that lower-cases longer shifts nothing after it', '<p>İstanbul hello</p>', 'hello', [['hello']]],
    ['half of such a letter is no match', '<p>İ</p>', 'i', []],
    ['matches do not overlap', '<p>aaaa</p>', 'aa', [['aa'], ['aa']]],
    ['a no-break space is a space, in the text and in the find text', '<p><strong>bb</strong>&nbsp;q bb\u00a0q</p>', 'bb q', [['bb', '\u00a0q'], ['bb\u00a0q']]],
    ['a find text with a no-break space finds a space', '<p>bb q</p>', 'bb\u00a0q', [['bb q']]],
  ])('%s', (_name, html, query, expected) => {
    const groups = markMatches(surfaceOf(html), query);
    expect(groups.map((group) => group.map((mark) => mark.textContent))).toEqual(expected);
  });

  it.each([
    ['a line break', 'relevant to the\nabove CVE', 'hea', 'relevant to the\nabove CVE'],
    ['bold', 'a he**llo** b', 'hello', 'a HI b'],
    ['two paragraphs', 'the\n\nabove the', 'the', 'HI\n\nabove HI'],
  ])('replacing every match across %s changes only the text that reads as the match', (_name, stored, query, after) => {
    const surface = surfaceOf(
      stored
        .split('\n\n')
        .map((p) => `<p>${p.replace(/\*\*(.*?)\*\*/g, '<strong>$1</strong>').replace(/\n/g, '<br>')}</p>`)
        .join(''),
    );
    for (const group of markMatches(surface, query)) replaceGroup(group, 'HI');
    expect(serializeDocumentHtml(surface)).toBe(after);
  });
});
