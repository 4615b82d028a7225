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
