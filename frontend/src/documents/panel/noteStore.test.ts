import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { tests } from 'commonmark-spec';
import fc from 'fast-check';
import { afterEach, describe, expect, it } from 'vitest';
import { markdownToRawHtml } from '../documentFormat';
import { sanitizeDocumentHtml } from '../documentSanitizer';
import { fromSurface, writeStoredNote, type Note } from '../format';
import { generatedMarkdown, markdownDocuments } from '../format/markdownCorpus';
import { applyStoredStyles, storedStyleText } from '../storedStyles';
import { readShownNote } from './noteStore';
import { NoteSurface } from './noteSurface';

// A note opens as the model read from its text, drawn: never drawn first and read back. That model
// must be the one its drawing reads back as, or the first edit of a block would change more than
// the edit; and the surface must show what reading the note's whole HTML and drawing it showed.

const surfaces: NoteSurface[] = [];
afterEach(() => {
  surfaces.splice(0).forEach((s) => s.dispose());
  document.body.replaceChildren();
});

/**
 * The surface's HTML with `note` opened on it and drawn to its end, the model that reads back as,
 * and the HTML of the note's blocks drawn one by one, as an edit draws them.
 */
async function drawn(note: Note) {
  const root = document.createElement('div');
  document.body.append(root);
  const model = new NoteSurface(root, { pictureAddress: () => null, resolvePicture: () => undefined, onChange: () => undefined });
  surfaces.push(model);
  model.load(note);
  await model.whenDrawn();
  const html = root.innerHTML;
  return { html, read: fromSurface(root, storedStyleText), blockByBlock: note.map((block) => model.draw(block).outerHTML).join('') };
}

/** The note's whole HTML as the surface takes it, read back. */
function readFromWholeHtml(markdown: string): Note {
  const root = document.createElement('div');
  root.innerHTML = sanitizeDocumentHtml(markdownToRawHtml(markdown));
  applyStoredStyles(root);
  return fromSurface(root, storedStyleText);
}

const SPEC = readFileSync(join(__dirname, '../../../node_modules/commonmark-spec/spec.txt'), 'utf8');
const EXAMPLES = tests.map((example) => example.markdown.replace(/→/g, '\t'));
// Lines in the format's own forms, and the lone tags of them a surface shows as text.
const FORM_LINES = [
  'A <u>one', 'B </u>two', '<b>', '</i>', '<u>under</u>', '<s>s</s>', '<strike>k</strike>', '<del>d</del>', '<sub>x</sub>', '<kbd>k</kbd>',
  '<span style="color:#e57373">red</span>', '<span style="font-weight:bold">b</span>', '<font color="red">f</font>', '~~strike~~',
  '![cat](docs/cat.png)', '![w](https://x.org/c.png)', '<img src="PLACEHOLDER:docs/a.png" data-path="docs/a.png" data-alt="a" data-width="50" alt="a" style="max-width:100%;width:50%;" />',
  '[Report](docs/Plan-attachments/r.pdf)', '<hr style="border-color:#e57373">', '---', '&nbsp;', '&copy;', 'a  ', 'b\\', '<br>', '<br/>', '<!-- c -->',
  '<div align="center">', '</p>', '- [ ] t', '- [x] d', '| a | b |', '| - | - |', '| <br> | x |', '```', '~~~', 'plain', '  ', '', '', '',
];
const markdown = fc.oneof(
  generatedMarkdown,
  fc.array(fc.constantFrom(...FORM_LINES), { maxLength: 30 }).map((lines) => lines.join('\n')),
  fc.array(fc.constantFrom(...EXAMPLES), { minLength: 1, maxLength: 6 }).map((picked) => picked.join('\n\n')),
);

describe('a note opened from its text', () => {
  it('is the model its drawing reads back as, drawn as its blocks are one by one, for the CommonMark text and the packages’ documents', async () => {
    for (const text of [SPEC, ...markdownDocuments()]) {
      const { note } = readShownNote(text);
      const opened = await drawn(note);
      expect(opened.read).toEqual(note);
      expect(opened.html).toBe(opened.blockByBlock);
      surfaces.splice(0).forEach((s) => s.dispose());
      document.body.replaceChildren();
    }
  }, 120_000);

  it('shows what its whole HTML read back shows, drawn as its blocks are one by one, and its drawing reads back as a model drawn the same', async () => {
    await fc.assert(
      fc.asyncProperty(markdown, async (text) => {
        const stored = readShownNote(text);
        const opened = await drawn(stored.note);
        expect(opened.html).toBe((await drawn(readFromWholeHtml(text))).html);
        expect(opened.html).toBe(opened.blockByBlock);
        expect((await drawn(opened.read)).html).toBe(opened.html);
        // Its text is ready: the first counts and save write nothing again.
        expect(stored.text).toBe(writeStoredNote(null, stored.note, document).text);
      }),
      { numRuns: 400, seed: 44_0011 },
    );
  }, 120_000);

  it('keeps the text as written where the surface shows it the same, and writes a lone tag escaped', () => {
    expect(readShownNote('~~~\ncode\n~~~\n\n| a |\n| --- |\n| <br> |').text).toBe('~~~\ncode\n~~~\n\n| a |\n| --- |\n| <br> |');
    expect(readShownNote('A <u>one\n\nB </u>two\n\n<u>both</u>').text).toBe('A &lt;u>one\n\nB &lt;/u>two\n\n<u>both</u>');
  });
});
