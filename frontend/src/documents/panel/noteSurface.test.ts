import { afterEach, describe, expect, it } from 'vitest';
import { serializeDocumentHtml } from '../documentFormat';
import { fromMarkdown, toMarkdown, type Note } from '../format';
import { toggleList } from './noteEdits';
import { NoteSurface } from './noteSurface';
import { readShownNote } from './noteStore';

// The engine's own edits are proven in the engine (tests/engine/); these pin the bookkeeping the
// engine cannot show: which blocks stay the same objects, where a step starts and ends.

const surfaces: NoteSurface[] = [];
afterEach(() => {
  surfaces.splice(0).forEach((s) => s.dispose());
  document.body.replaceChildren();
});

function open(markdown: string) {
  const root = document.createElement('div');
  root.contentEditable = 'true';
  document.body.append(root);
  const changes: boolean[] = [];
  const model = new NoteSurface(root, { pictureAddress: () => null, resolvePicture: () => undefined, onChange: (read) => changes.push(read) });
  surfaces.push(model);
  model.load(fromMarkdown(markdown, document));
  return { model, root, changes };
}

/** An edit as the engine makes it: a step starts at its beforeinput, the DOM changes, the pass reads it. */
function engineEdit(model: NoteSurface, change: () => void) {
  model.beforeInput('typing');
  change();
  model.flush();
}

const stored = (note: Note) => toMarkdown(note, document);

describe('the surface as the drawing of the note', () => {
  it('a pass reads and draws only the touched block; the others stay the same objects', () => {
    const { model, root } = open('one\n\n**two**\n\nthree');
    const before = model.note;
    const text = root.children[1].querySelector('strong')!.firstChild as Text;
    document.getSelection()!.collapse(text, 3);
    engineEdit(model, () => {
      // The engine's bold of a letter typed at the mark's edge, and a <font> it writes itself.
      const b = document.createElement('b');
      b.textContent = 'X';
      const font = document.createElement('font');
      font.textContent = 'Y';
      root.children[1].append(b, font);
    });
    expect(model.note[0]).toBe(before[0]);
    expect(model.note[2]).toBe(before[2]);
    expect(model.note[1]).not.toBe(before[1]);
    // The surface holds the model's drawing, not the engine's shape.
    expect(root.children[1].outerHTML).toBe('<p><strong>twoX</strong>Y</p>');
    expect(stored(model.note)).toBe('one\n\n**twoX**Y\n\nthree');
    // The caret keeps its place in the text of its block.
    const caret = document.getSelection()!.getRangeAt(0);
    expect([caret.startContainer.textContent, caret.startOffset]).toEqual(['twoX', 3]);
  });

  it('an empty line stays while the caret is in it, and goes when the caret leaves, as the stored text has none', () => {
    const { model, root } = open('a');
    engineEdit(model, () => {
      const line = Object.assign(document.createElement('div'), { innerHTML: '<br>' });
      root.append(line);
      document.getSelection()!.collapse(line, 0);
    });
    expect(model.note.map((block) => block.type)).toEqual(['paragraph', 'paragraph']);
    expect(root.children[1].outerHTML).toBe('<p><br></p>');
    expect(stored(model.note)).toBe('a');
    document.getSelection()!.collapse(root.children[0].firstChild!, 1);
    document.dispatchEvent(new Event('selectionchange'));
    model.flush();
    expect(Array.from(root.children, (e) => e.outerHTML)).toEqual(['<p>a</p>']);
    expect(model.note).toHaveLength(1);
  });

  it('spaces typed at a line\'s end stay shown while the caret is after them, and go when it leaves', () => {
    const { model, root } = open('a');
    engineEdit(model, () => {
      const text = root.children[0].firstChild as Text;
      text.data = 'a  ';
      document.getSelection()!.collapse(text, 3);
    });
    expect(root.children[0].outerHTML).toBe('<p>a  </p>');
    expect(stored(model.note)).toBe('a');
    document.getSelection()!.collapse(root.children[0].firstChild!, 1);
    document.dispatchEvent(new Event('selectionchange'));
    model.flush();
    expect(root.children[0].outerHTML).toBe('<p>a</p>');
  });

  it('a mark toggled at a caret goes on what is typed there, until the caret moves', () => {
    const { model, root } = open('plain');
    const caretAt = (offset: number) => document.getSelection()!.collapse(root.children[0].firstChild!, offset);
    caretAt(5);
    model.toggleTypingMark('bold');
    expect(model.typeText('b')).toBe(true);
    expect(model.typeText('o')).toBe(true);
    expect(stored(model.note)).toBe('plain**bo**');
    model.toggleTypingMark('bold');
    expect(model.typeText('x')).toBe(true);
    expect(stored(model.note)).toBe('plain**bo**x');
    // Moved, the caret types as the engine does, in the marks of the text before it.
    model.toggleTypingMark('italic');
    caretAt(2);
    expect(model.typeText('y')).toBe(false);
  });

  // A no-break space is one the member typed or pasted: a line holding only such spaces is drawn
  // with them, not as an empty line, so that the member sees what is stored.
  it.each([
    ['two spaces typed on a line', '&nbsp;&nbsp;', 'p'],
    ['a heading of one space', '# &nbsp;', 'h1'],
    ['a line of spaces between lines', 'a\n\n&nbsp;\n\nb', 'p'],
    ['a list item of one space', '- &nbsp;', 'li'],
    ['a table cell of one space', '| a |\n| --- |\n| &nbsp; |', 'td'],
  ])('%s is drawn and opened with its spaces', (_name, markdown, tag) => {
    const drawn = open(markdown);
    const lines = (root: HTMLElement) => Array.from(root.querySelectorAll(tag), (line) => line.textContent);
    expect(lines(drawn.root).some((text) => /^\u00a0+$/.test(text ?? ''))).toBe(true);
    expect(serializeDocumentHtml(drawn.root)).toBe(markdown);
    // Opened as the panel opens a note: the model read from the stored text, then drawn.
    const { model, root } = open('');
    model.load(readShownNote(markdown).note);
    expect(lines(root)).toEqual(lines(drawn.root));
    expect(stored(model.note)).toBe(markdown);
    expect(serializeDocumentHtml(root)).toBe(markdown);
  });

  it('undo and redo walk whole steps: a typing run, then a command', () => {
    const { model, root, changes } = open('one\n\ntwo');
    const opened = model.note;
    const text = root.children[0].firstChild as Text;
    for (const letter of ['x', 'y']) {
      engineEdit(model, () => {
        text.data += letter;
        document.getSelection()!.collapse(text, text.data.length);
      });
    }
    const typed = model.note;
    model.step(() => ({ note: toggleList(model.note, 0, 1, false) }));
    expect(stored(model.note)).toBe('- onexy\n- two');
    expect(changes).toEqual([true, true, false]);

    model.undo();
    expect(model.note).toBe(typed);
    model.undo();
    expect(model.note).toBe(opened);
    expect(root.textContent).toBe('onetwo');
    model.undo();
    expect(model.note).toBe(opened);
    model.redo();
    model.redo();
    expect(stored(model.note)).toBe('- onexy\n- two');
    // What undo brings back is drawn from the model: blocks it kept are drawn as they were.
    expect(Array.from(root.children, (e) => e.localName)).toEqual(['ul']);
  });

  it('undo takes back the last 500 steps, the oldest forgotten; redo brings them all again', () => {
    const HISTORY_LIMIT = 500;
    const { model } = open('start');
    const steps = HISTORY_LIMIT + 2;
    for (let i = 1; i <= steps; i++) model.step(() => ({ note: fromMarkdown(`step ${i}`, document) }));
    for (let i = 0; i < steps; i++) model.undo();
    // The two oldest steps are gone: the note stays as the third step found it.
    expect(stored(model.note)).toBe('step 2');
    for (let i = 0; i < steps; i++) model.redo();
    expect(stored(model.note)).toBe(`step ${steps}`);
  });

  it('undo after the engine joined blocks draws again the lines it took apart, not what it left of them', () => {
    const { model, root } = open('one\n\ntwo\n\nthree');
    const [first, second, third] = Array.from(root.children);
    engineEdit(model, () => {
      // A range from "o|ne" to "th|ree" typed over: the engine cuts the lines it spans, moves what
      // is left of the last into the first and takes the rest away.
      (first.firstChild as Text).data = 'oX';
      second.firstChild!.remove();
      (third.firstChild as Text).data = 'ree';
      first.append(third.firstChild!);
      second.remove();
      third.remove();
      document.getSelection()!.collapse(first.firstChild!, 2);
    });
    expect(stored(model.note)).toBe('oXree');
    model.undo();
    expect(Array.from(root.children, (e) => e.outerHTML)).toEqual(['<p>one</p>', '<p>two</p>', '<p>three</p>']);
    expect(stored(model.note)).toBe('one\n\ntwo\n\nthree');
  });
});
