import { describe, expect, it } from 'vitest';
import { attachmentFolder, isPictureReference, pastedPictureName, pickedPictureName, pictureAlt, pictureReferences } from './attachments';
import { EMPTY_STATS, markdownStats, movedPath, renamedPath, renamedTitle, savedAgoText, statusBarText, titleFromPath } from './documentPageText';

describe('rename rules', () => {
  it.each([
    ['docs/Plan.md', 'a/b', 'docs/a-b.md'],
    ['docs/Plan.md', '', 'docs/note.md'],
    ['docs/Plan.md', '  New.MD ', 'docs/New.md'],
    ['docs/sub/Plan.md', 'x\\y', 'docs/sub/x-y.md'],
    ['Plan.md', 'Other', 'Other.md'],
  ])('%s renamed to %j is %s', (path, input, next) => {
    expect(renamedPath(path, input)).toBe(next);
  });

  it.each([
    ['', 'Untitled'],
    ['  ', 'Untitled'],
    ['Plan.md', 'Plan'],
    [' Road map ', 'Road map'],
  ])('a hosted document renamed to %j is titled %j', (input, title) => {
    expect(renamedTitle(input)).toBe(title);
  });

  it.each([
    ['docs/Plan.md', 'Plan'],
    ['docs/Plan.MD', 'Plan'],
    ['docs/', 'Doc'],
  ])('the title of %s is %s', (path, title) => expect(titleFromPath(path)).toBe(title));

  it('a plain move goes to docs/ with the file name', () => {
    expect(movedPath('docs/sub/Plan.md')).toBe('docs/Plan.md');
    expect(movedPath('')).toBe('docs/note.md');
  });
});

describe('"Saved …" and the status bar', () => {
  it.each([
    [0, 'Saved just now'],
    [59_999, 'Saved just now'],
    [60_000, 'Saved 1 min ago'],
    [119_999, 'Saved 1 min ago'],
    [120_000, 'Saved 2 min ago'],
    [45 * 60_000 + 5, 'Saved 45 min ago'],
  ])('%i ms after the save reads %s', (elapsed, text) => {
    expect(savedAgoText(1_000_000, 1_000_000 + elapsed)).toBe(text);
  });

  it('an empty document reads Ln 1, 1 • Words 0 • Chars 0', () => {
    expect(statusBarText({ ...EMPTY_STATS, ...markdownStats('') }, 'en-US')).toBe('Ln 1, 1 • Words 0 • Chars 0');
  });

  it('counts words, UTF-16 characters and lines; numbers are grouped by locale', () => {
    expect(markdownStats('one two\r\nthree\n')).toEqual({ words: 3, characters: 15, lines: 3 });
    expect(statusBarText({ currentLine: 1200, lines: 1200, words: 12345, characters: 1234567 }, 'en-US')).toBe(
      'Ln 1,200, 1,200 • Words 12,345 • Chars 1,234,567',
    );
  });
});

describe('attachment names', () => {
  it.each([
    ['docs/Plan.md', 'docs/Plan-attachments'],
    ['docs/sub/Road Map.MD', 'docs/sub/Road Map-attachments'],
    ['Plan.md', 'docs/Plan-attachments'],
    ['saved/x.txt', 'saved/x.txt-attachments'],
  ])('%s keeps its attachments in %s', (path, folder) => expect(attachmentFolder(path)).toBe(folder));

  it('names picked and pasted pictures after the time', () => {
    expect(pickedPictureName('my  cat photo.png', 17)).toBe('17-my-cat-photo.png');
    expect(pickedPictureName('', 17)).toBe('17-image-17');
    expect(pastedPictureName('image/jpeg', 5, 6)).toBe('5-pasted-6.jpg');
    expect(pastedPictureName('weird', 5, 6)).toBe('5-pasted-6.png');
    expect(pictureAlt('5-pasted-6.jpg')).toBe('pasted-6.jpg');
  });

  it('lists picture references once, Markdown pictures first, then inline data', () => {
    const data = 'data:image/png;base64,AAAA';
    const markdown = `x ${data} ![a](docs/P-attachments/1-a.png) ![b](<docs/with space.gif>) ![a again](docs/P-attachments/1-a.png) [f](docs/f.pdf)`;
    expect(pictureReferences(markdown)).toEqual(['docs/P-attachments/1-a.png', 'docs/with space.gif', data]);
  });

  it.each([
    ['a/b.PNG', true],
    ['a/b.webp?x=1', true],
    ['data:image/gif;base64,R0', true],
    ['a/b.pdf', false],
    ['a/png', false],
  ])('%s is a picture: %s', (reference, picture) => expect(isPictureReference(reference)).toBe(picture));
});
