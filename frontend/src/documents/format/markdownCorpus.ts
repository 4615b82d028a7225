// Markdown for the format's properties: generated lines whose blocks run into each other, and a fixed
// corpus of package READMEs (written by nobody here).
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import fc from 'fast-check';

// Lines that open, continue, interrupt or close blocks, including the ones whose end lies far off:
// unclosed fences and HTML blocks of every kind, definitions with titles over several lines,
// lazy continuation lines, list items resumed after blank lines.
const LINES = [
  '', '', '', '   ', 'plain words', 'more *emphasis* and `code`', 'Tomato_soup <b>bold</b>', '    indented code', '\tindented too',
  '```', '```js', '~~~', '````', '# Heading', '## Heading ##', 'Setext', '===', '---', '***', '___', '- item', '* item', '+ item',
  '1. one', '2) two', '10. ten', '  - nested', '    - deeper', '   continuation', '- [ ] task', '- [x] done', '> quote', '> > deep',
  '>', '> - quoted item', '| a | b |', '| --- | :-: |', '|---|', 'a | b', '<div>', '</div>', '<div class="x">', '<pre>', '</pre>',
  '<script>', '</script>', '<style>', '<textarea>', '<!-- comment', '-->', '<!-- whole -->', '<?php', '?>', '<!DOCTYPE html>',
  '<![CDATA[', ']]>', '<custom-tag>', '<a href="x', 'y">', '</custom-tag>', '<span title="a', '', 'b">', '[ref]: /url', '[ref]: /url "title',
  '"', 'closing title"', '[other]:', '  /dest', "  'single'", '  (paren', ')', '[ref]', '[text][ref]', '![pic][other]', '\\', '&amp; &copy;',
  '<br>', 'https://example.com', 'a@b.co', '***strong em***', '[link](https://x.org "t")', '  ', '-', '1.', '>-', 'x\\', '==',
];
export const generatedMarkdown = fc.array(fc.constantFrom(...LINES), { maxLength: 60 }).map((lines) => lines.join('\n'));

// Pieces of lines inside one block: everything that may open on one line and close on a later one
// (emphasis, strikes, code spans, link labels, destinations and titles, tags, comments, raw text
// tags), and what only looks like it (a word's underscore, a lone star, brackets with no link).
const PIECES = [
  'word', 'two words', 'é', '5 * 3', 'a_b', '_a', 'b_', '*', '**', '***', '_', '__', '~', '~~', '`', '``', '```', '*x*', '**x**', '_x_',
  '~~x~~', '`code`', '`` a`b ``', '[', ']', '[x]', '[ref]', '[ref][]', '[text][ref]', '[text][', '](', '[a](b)', '[a](<b c>)',
  '[a](b "t")', '[a](b "', '"', "'", '(', ')', '![pic](p)', '![', '<', '>', '<b>', '</b>', '<a href="x', '">', '<a href="u">', '</a>',
  '<pre>', '</pre>', '<code>', '</code>', '<!--', '-->', '<?x', '?>', '<http://x.org>', '<a@b.co>', 'www.x.org', 'https://x.org/a_b',
  'a@b.co', '&amp;', '&#42;', '\\', '\\*', '\\[', '\\`', 'x\\', '  ', '\t', '!', ':', '|', '#',
];
const inlineLine = fc
  .array(fc.tuple(fc.constantFrom(...PIECES), fc.constantFrom('', ' ')), { minLength: 1, maxLength: 8 })
  .map((pieces) => pieces.map(([piece, space]) => piece + space).join(''));
const lines = fc.array(fc.tuple(inlineLine, fc.constantFrom('', ' ', '  ', '\\')), { minLength: 1, maxLength: 40 });

/**
 * One long block of generated lines: a paragraph of single line breaks, a block quote of them, or a
 * list of one item a line (bullet, ordered, tasks, nested, lazy lines, blank lines between), with a
 * reference definition before it or none.
 */
export const generatedLongBlock = fc
  .tuple(
    lines,
    fc.constantFrom('paragraph', 'quote', 'list', 'ordered list', 'tasks', 'nested list', 'loose list', 'lazy list'),
    fc.constantFrom('', '[ref]: /url\n\n', '[ref]: /url "title"\n'),
  )
  .map(([body, kind, definition]) => {
    const texts = body.map(([text, end]) => (/^\s*$/.test(text) ? 'x' : text) + end);
    const marked = texts.map((text, i) => {
      switch (kind) {
        case 'quote':
          return `> ${text}`;
        case 'list':
          return `- ${text}`;
        case 'ordered list':
          return `${i + 1}. ${text}`;
        case 'tasks':
          return `- [${i % 3 ? ' ' : 'x'}] ${text}`;
        case 'nested list':
          return `${'  '.repeat(i % 3)}* ${text}`;
        case 'loose list':
          return i % 4 === 3 ? `\n- ${text}` : `- ${text}`;
        case 'lazy list':
          return i % 3 ? text : `- ${text}`;
        default:
          return text;
      }
    });
    return definition + marked.join('\n');
  });

/**
 * Package READMEs copied whole at the versions named (their authors', under the licences named), so
 * that the properties read the same texts on every run and a failure replays: the installed
 * packages' own documents change with any upgrade.
 */
export const CORPUS = [
  'cac@6.7.14.md', // MIT
  'debug@4.4.3.md', // MIT
  'expect-type@1.4.0.md', // Apache-2.0
  'fast-check@4.11.0.md', // MIT
  'jsdom@26.1.0.md', // MIT
  'json5@2.2.3.md', // MIT
  'magic-string@0.30.21.md', // MIT
  'picomatch@4.0.7.md', // MIT
  'pretty-format@27.5.1.md', // MIT
  'semver@6.3.2.md', // ISC
  'testing-library-react@16.3.3.md', // MIT
  'ws@8.23.2.md', // MIT
];

/** The corpus's documents, in the order above. */
export function markdownDocuments(): string[] {
  return CORPUS.map((name) => readFileSync(join(__dirname, 'corpus', name), 'utf8'));
}
