import { afterEach, describe, expect, it } from 'vitest';
import { serializeDocumentHtml } from './documentFormat';
import {
  caretLine,
  currentFontSize,
  FIND_ACTIVE_CLASS,
  fontSizeDeclarations,
  removeStrikethrough,
  replaceGroup,
  resetHighlight,
  setActiveMatch,
  strikeDeclarations,
} from './editorDom';
import { largerFontStep, smallerFontStep } from './editorSettings';
import { selectedTexts, styledSpan, wrapTexts } from './panel/surfaceEdits';
import { applyStoredStyles } from './storedStyles';
import { foldNeedle, markIn, unmark } from './panel/findMatches';

/** The find bar's search of a whole surface: each top-level block marked in turn. */
function markMatches(surface: Element, query: string): HTMLElement[][] {
  const needle = foldNeedle(query);
  return needle ? Array.from(surface.childNodes).flatMap((block) => markIn(block, needle)) : [];
}

function surfaceOf(html: string): HTMLDivElement {
  const surface = document.createElement('div');
  surface.contentEditable = 'true';
  surface.innerHTML = html;
  document.body.appendChild(surface);
  applyStoredStyles(surface);
  return surface;
}

function select(node: Node, start: number, end = start, endNode: Node = node): Range {
  const range = document.createRange();
  range.setStart(node, start);
  range.setEnd(endNode, end);
  const selection = document.getSelection()!;
  selection.removeAllRanges();
  selection.addRange(range);
  return range;
}

afterEach(() => {
  document.body.innerHTML = '';
});

describe('font-size steps', () => {
  it.each([
    [15, 14, 16],
    [12, 12, 14],
    [64, 48, 64],
    [13, 12, 14],
    [70, 64, 64],
    [8, 12, 12],
  ])('from %i: − gives %i, + gives %i', (size, down, up) => {
    expect(smallerFontStep(size)).toBe(down);
    expect(largerFontStep(size)).toBe(up);
  });

  it('reads 15 in unformatted text and the span size inside a sized span; an off-step size reads 15', () => {
    const surface = surfaceOf('<p>plain <span style="font-size:24px;line-height:1">big</span> <span style="font-size:13px">odd</span></p>');
    const p = surface.firstChild!;
    expect(currentFontSize(surface, select(p.firstChild!, 2))).toBe(15);
    expect(currentFontSize(surface, select(p.childNodes[1].firstChild!, 1))).toBe(24);
    expect(currentFontSize(surface, select(p.childNodes[3].firstChild!, 1))).toBe(15);
  });

  it('"+" in unformatted text stores a 16 px span', () => {
    const surface = surfaceOf('<p>hello world</p>');
    const range = select(surface.firstChild!.firstChild!, 0, 5);
    wrapTexts(selectedTexts(surface, range), () => styledSpan(document, fontSizeDeclarations(largerFontStep(currentFontSize(surface, range)))));
    expect(serializeDocumentHtml(surface)).toBe('<span style="font-size:16px">hello</span> world');
  });
});

describe('styled spans', () => {
  it.each([
    [{ color: '#e57373' }, '<span style="color:#e57373">ab</span>cd'],
    [{ 'background-color': '#2e7d32' }, '<span style="color:#ffffff;background-color:#2e7d32">ab</span>cd'],
    [strikeDeclarations('#ef4444'), '<span style="text-decoration:line-through;text-decoration-thickness:2px;text-decoration-color:#ef4444">ab</span>cd'],
  ])('%o is stored in the span form', (declarations, stored) => {
    const surface = surfaceOf('<p>abcd</p>');
    const range = select(surface.firstChild!.firstChild!, 0, 2);
    wrapTexts(selectedTexts(surface, range), () => styledSpan(document, declarations));
    expect(serializeDocumentHtml(surface)).toBe(stored);
  });

  it('does nothing for an empty selection', () => {
    const surface = surfaceOf('<p>abcd</p>');
    wrapTexts(selectedTexts(surface, select(surface.firstChild!.firstChild!, 1)), () => styledSpan(document, { color: '#e57373' }));
    expect(surface.innerHTML).toBe('<p>abcd</p>');
  });
});

describe('remove strikethrough and reset highlight', () => {
  it('unwraps every struck element the selection touches, its container included', () => {
    const surface = surfaceOf(
      '<p><s>one</s> <del>two</del> <span style="text-decoration:line-through;text-decoration-color:#888888">three</span> <s>four</s></p>',
    );
    const p = surface.firstChild!;
    removeStrikethrough(surface, select(p.childNodes[0].firstChild!, 1, 2, p.childNodes[4].firstChild!));
    expect(serializeDocumentHtml(surface)).toBe('one two three ~~four~~');
  });

  it('a lone highlight reset from a caret inside it stores as plain text', () => {
    const surface = surfaceOf('<p>a <span style="background-color:#2e7d32">word</span> b</p>');
    resetHighlight(surface, select(surface.firstChild!.childNodes[1].firstChild!, 2));
    expect(serializeDocumentHtml(surface)).toBe('a word b');
  });

  it('a highlight with a colour keeps the colour; find marks are never reset', () => {
    const surface = surfaceOf(
      '<p><span style="color:#e57373;background-color:#2e7d32">x</span><mark class="file-preview-find-highlight">y</mark></p>',
    );
    const p = surface.firstChild!;
    resetHighlight(surface, select(p.childNodes[0].firstChild!, 0, 1, p.childNodes[1].firstChild!));
    expect(surface.querySelector('mark')).not.toBeNull();
    expect(serializeDocumentHtml(surface)).toBe('<span style="color:#e57373">x</span>y');
  });
});

describe('find and replace', () => {
  it('matches the literal text case-insensitively: a.b is not axb', () => {
    const surface = surfaceOf('<p>a.b axb A.B</p>');
    const groups = markMatches(surface, ' a.b ');
    expect(groups.map((g) => g.map((m) => m.textContent))).toEqual([['a.b'], ['A.B']]);
  });

  it('a match split by bold is one match with two marks; attachment blocks are skipped', () => {
    const surface = surfaceOf(
      '<p>he<strong>llo</strong> world</p><div class="file-attachment-block" data-path="x"><a class="file-attachment-link">hello.pdf</a></div>',
    );
    const groups = markMatches(surface, 'hello');
    expect(groups).toHaveLength(1);
    expect(groups[0].map((m) => m.textContent)).toEqual(['he', 'llo']);
    setActiveMatch(groups, 0);
    expect(groups[0][0].classList.contains(FIND_ACTIVE_CLASS)).toBe(true);
    expect(groups[0][1].classList.contains(FIND_ACTIVE_CLASS)).toBe(false);
  });

  it('marks never reach the stored text, and closing removes them', () => {
    const surface = surfaceOf('<p>one two one</p>');
    markMatches(surface, 'one');
    expect(surface.querySelectorAll('mark')).toHaveLength(2);
    expect(serializeDocumentHtml(surface)).toBe('one two one');
    surface.childNodes.forEach(unmark);
    expect(surface.innerHTML).toBe('<p>one two one</p>');
  });

  it('replacing a group writes the replacement once as text; an emptied bold leaves no markers', () => {
    const surface = surfaceOf('<p>he<strong>llo</strong> <em>&lt;hello&gt;</em></p>');
    const groups = markMatches(surface, 'hello');
    replaceGroup(groups[0], '<b>');
    expect(serializeDocumentHtml(surface)).toBe('&lt;b> *&lt;hello>*');
  });

  it.each([
    ['<p>a <mark class="file-preview-find-highlight">&lt;</mark>script&gt;</p>', 'a &lt;script>'],
    ['<p>x&amp;<mark class="file-preview-find-highlight">amp;</mark></p>', 'x&amp;amp;'],
    ['<p>1 &lt; <strong>2</strong></p>', '1 < **2**'],
  ])('typed markup split across nodes stays text: %s', (html, stored) => {
    expect(serializeDocumentHtml(surfaceOf(html))).toBe(stored);
  });

  it('replace all with an empty replacement deletes every match', () => {
    const surface = surfaceOf('<p>cat dog cat</p><p>Cat</p>');
    for (const group of markMatches(surface, 'cat')) replaceGroup(group, '');
    expect(serializeDocumentHtml(surface)).toBe('dog');
  });

  it('an empty find text has no matches', () => {
    const surface = surfaceOf('<p>text</p>');
    expect(markMatches(surface, '   ')).toEqual([]);
  });
});

describe('the caret line', () => {
  // The caret goes where "|" stands (removed from the markup).
  it.each([
    ['<p>one</p><p>tw|o</p>', 2],
    ['<p>one</p><p>|</p>', 2],
    ['<p>one</p><p><br></p><p>th|ree</p>', 3],
    ['<p>one</p><div>two</div><div>thr|ee</div>', 3],
    ['top line<div>sec|ond</div>', 2],
    ['<ul><li>a</li><li>b|</li></ul><p>c</p>', 2],
    ['<blockquote><p>a</p></blockquote><p>|b</p>', 2],
    ['<h1>T</h1><p>a<br>b|</p>', 3],
    ['<p>a</p><hr><p>b|</p>', 3],
    ['<p>fi|rst</p><p>second</p>', 1],
    // A line break typed with Shift+Enter, the caret at the start of the new line.
    ['<p>a<br>|b</p>', 2],
  ])('%s is on line %i', (html, line) => {
    const surface = surfaceOf(html.replace('|', '<span id="caret"></span>'));
    const mark = surface.querySelector('#caret')!;
    const parent = mark.parentNode!;
    const previous = mark.previousSibling;
    const at: [Node, number] = previous instanceof Text ? [previous, previous.length] : [parent, [...parent.childNodes].indexOf(mark)];
    mark.remove();
    parent.normalize();
    select(...at);
    expect(caretLine(surface)).toBe(line);
    // With the counts of whole blocks kept, the first count and a later one from kept counts agree.
    const keyOf = (node: Node) => node;
    expect(caretLine(surface, keyOf)).toBe(line);
    expect(caretLine(surface, keyOf)).toBe(line);
    // And with the count before each block kept as well.
    const blocks = [...surface.childNodes];
    expect(caretLine(surface, keyOf, blocks)).toBe(line);
    expect(caretLine(surface, keyOf, blocks)).toBe(line);
  });

  it('with the count before each block kept, counts again from the first block that changed', () => {
    const surface = surfaceOf('<p>a</p><p>b</p><p>c</p><p>d</p>');
    const keyOf = (node: Node) => node;
    const caretIn = (index: number) => select(surface.childNodes[index].firstChild!, 1);
    caretIn(3);
    expect(caretLine(surface, keyOf, [...surface.childNodes])).toBe(4);
    // The second block becomes two lines: a new block in its place.
    const taller = document.createElement('p');
    taller.innerHTML = 'b<br>b';
    surface.replaceChild(taller, surface.childNodes[1]);
    caretIn(3);
    expect(caretLine(surface, keyOf, [...surface.childNodes])).toBe(5);
    caretIn(2);
    expect(caretLine(surface, keyOf, [...surface.childNodes])).toBe(4);
    caretIn(0);
    expect(caretLine(surface, keyOf, [...surface.childNodes])).toBe(1);
    // Keys that are not the nodes in order (a block shown twice) are found among the nodes.
    const twice = [surface.childNodes[0], surface.childNodes[1], surface.childNodes[0], surface.childNodes[3]];
    caretIn(2);
    expect(caretLine(surface, (node) => (node === surface.childNodes[2] ? surface.childNodes[0] : node), twice)).toBe(4);
  });

  it('counts the breaks before the caret; outside the surface it is 1', () => {
    const surface = surfaceOf('<p>a<br>b<br>c</p>');
    const p = surface.firstChild!;
    select(p.childNodes[4], 1);
    expect(caretLine(surface)).toBe(3);
    const outside = document.createElement('p');
    outside.textContent = 'x';
    document.body.appendChild(outside);
    select(outside.firstChild!, 0);
    expect(caretLine(surface)).toBe(1);
  });
});
