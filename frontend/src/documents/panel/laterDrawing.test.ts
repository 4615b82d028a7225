import { afterEach, describe, expect, it } from 'vitest';
import { fromSurface, toMarkdown, type Note } from '../format';
import { storedStyleText } from '../storedStyles';
import { FIRST_PART } from './laterDrawing';
import { readShownNote } from './noteStore';
import { NoteSurface } from './noteSurface';

// A long note opens with its first screens drawn and the rest drawn in the frames after. The
// engine's edits of what is drawn meanwhile must keep every block not drawn yet, and the surface
// drawn to its end must read back as the note the model holds.

const surfaces: NoteSurface[] = [];
afterEach(() => {
  surfaces.splice(0).forEach((s) => s.dispose());
  document.body.replaceChildren();
});

// Several parts of surface HTML: paragraphs, a list and a quote now and then.
const LONG = Array.from({ length: 3000 }, (_, i) =>
  i % 50 === 7 ? `- item ${i}\n- and *one* more` : i % 50 === 31 ? `> quoted ${i}` : `Paragraph ${i} has **some** words in it.`,
).join('\n\n');

function open(markdown: string) {
  const root = document.createElement('div');
  root.contentEditable = 'true';
  document.body.append(root);
  const model = new NoteSurface(root, { pictureAddress: () => null, resolvePicture: () => undefined, onChange: () => undefined });
  surfaces.push(model);
  const stored = readShownNote(markdown);
  model.load(stored.note);
  return { model, root, stored };
}

const text = (note: Note) => toMarkdown(note, document);
const shown = (root: HTMLElement) => fromSurface(root, storedStyleText);

/** An edit as the engine makes it: a step starts at its beforeinput, the DOM changes, the pass reads it. */
function engineEdit(model: NoteSurface, change: () => void) {
  model.beforeInput('typing');
  change();
  model.flush();
}

describe('a long note drawn after its first screens', () => {
  it('opens with a part drawn, the model whole; drawn to its end, the surface shows the model', async () => {
    expect(LONG.length).toBeGreaterThan(3 * FIRST_PART);
    const { model, root, stored } = open(LONG);
    expect(root.childNodes.length).toBeGreaterThan(0);
    expect(root.childNodes.length).toBeLessThan(stored.note.length);
    expect(model.note).toBe(stored.note);
    await model.whenDrawn();
    expect(root.childNodes.length).toBe(stored.note.length);
    expect(shown(root)).toEqual(stored.note);
  });

  it.each([
    [
      'typing in a drawn block',
      (root: HTMLElement) => ((root.firstChild!.firstChild as Text).data = 'Typed. Paragraph 0 has '),
      (markdown: string) => `Typed. ${markdown}`,
    ],
    [
      'a new line after the first block',
      (root: HTMLElement) => root.children[0].after(Object.assign(document.createElement('p'), { textContent: 'New line' })),
      (markdown: string) => markdown.replace('\n\n', '\n\nNew line\n\n'),
    ],
    [
      'the last drawn block taken away',
      (root: HTMLElement) => root.lastElementChild!.remove(),
      (markdown: string, drawn: number) => {
        const blocks = markdown.split('\n\n');
        return [...blocks.slice(0, drawn - 1), ...blocks.slice(drawn)].join('\n\n');
      },
    ],
  ])('%s while the rest is drawn keeps every block, and the end drawn later follows it', async (_, change, expected) => {
    const { model, root } = open(LONG);
    const drawn = root.childNodes.length;
    engineEdit(model, () => change(root));
    expect(text(model.note)).toBe(expected(LONG, drawn));
    // More parts, another edit in between, then the rest.
    await new Promise((resolve) => requestAnimationFrame(resolve));
    engineEdit(model, () => root.lastElementChild!.append(' end'));
    await model.whenDrawn();
    expect(shown(root)).toEqual(model.note);
    expect(text(model.note).length).toBe(expected(LONG, drawn).length + ' end'.length);
  });

  it('draws the rest at once for whatever needs the whole drawing: a chord, a command, undo', () => {
    const chord = open(LONG);
    chord.root.dispatchEvent(new KeyboardEvent('keydown', { key: 'a', ctrlKey: true, bubbles: true }));
    expect(chord.root.childNodes.length).toBe(chord.stored.note.length);

    const command = open(LONG);
    command.model.step(() => undefined);
    expect(command.root.childNodes.length).toBe(command.stored.note.length);

    const undo = open(LONG);
    engineEdit(undo.model, () => (undo.root.firstChild!.firstChild as Text).appendData('x'));
    undo.model.undo();
    expect(undo.root.childNodes.length).toBe(undo.stored.note.length);
    expect(shown(undo.root)).toEqual(undo.stored.note);
  });

  it('a note loaded while the last one is drawn stops that drawing', async () => {
    const { model, root } = open(LONG);
    const short = readShownNote('Just this.').note;
    model.load(short);
    await model.whenDrawn();
    await new Promise((resolve) => requestAnimationFrame(resolve));
    expect(shown(root)).toEqual(short);
  });
});
