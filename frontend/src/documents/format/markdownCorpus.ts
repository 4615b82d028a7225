// Markdown for the format's properties: generated lines whose blocks run into each other, and the
// Markdown documents the installed packages ship (written by nobody here).
import { readFileSync, readdirSync, statSync } from 'node:fs';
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

function markdownFiles(root: string, found: string[] = [], depth = 0): string[] {
  if (depth > 4) return found;
  for (const name of readdirSync(root)) {
    const path = join(root, name);
    const stat = statSync(path, { throwIfNoEntry: false });
    if (!stat) continue;
    if (stat.isDirectory()) markdownFiles(path, found, depth + 1);
    else if (/\.(md|markdown)$/i.test(name) && stat.size < 400_000) found.push(path);
  }
  return found;
}

/** Every third of the packages' documents of some size, in a fixed order. */
export function markdownDocuments(): string[] {
  return markdownFiles(join(__dirname, '../../../node_modules'))
    .sort()
    .map((path) => readFileSync(path, 'utf8'))
    .filter((text, index) => text.length > 2000 && index % 3 === 0);
}
