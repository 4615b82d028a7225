import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { renderDocumentHtml, serializeDocumentHtml } from './documentFormat';
import { applyStoredStyles } from './storedStyles';
import { resolver, shownMarks, shownText } from './roundTripTesting';

// Surfaces as the web engine leaves them after ordinary edits: lines as div or p (the first one
// sometimes bare), empty lines holding a break, the engine's own bold, italic, underline and
// strike elements, styled spans with rgb() colours and spaced declarations, nested spans, and
// words full of Markdown's characters. Saved and opened again, such a surface must show the same
// characters with the same marks, and a second save must write the same text.

type Piece = { text: string } | { br: true } | { tag: string; style?: string; children: Piece[] };
type Line = { tag: 'div' | 'p' | 'bare' | 'blockquote'; children: Piece[] };

const WORDS = [
  'plan', 'Tomato', 'x', '42', 'é', 'Users', 'a_b', '_', '*x*', '*', '**', '5<6', '<b>', '<!--', '#tag', '#', 'C:\\', '\\', 'a\\b',
  '\\\\', '1.', '2)', '[x]', '[', ']', '|', '`', '~', '~~', '-', '+', '>', '=', '---', '&', '&amp;', '&copy;', '!', '(', ')',
];
const COLORS = ['rgb(229, 115, 115)', 'rgb(255, 183, 77)', 'rgb(100, 181, 246)', 'rgb(255, 255, 255)', 'rgb(46, 125, 50)'];

const color = fc.constantFrom(...COLORS);
const spanStyle = fc.oneof(
  color.map((c) => `color: ${c};`),
  color.map((c) => `background-color: ${c};`),
  fc.tuple(color, color).map(([c, b]) => `color: ${c}; background-color: ${b};`),
  fc.constantFrom(12, 18, 24, 48).map((n) => `font-size: ${n}px; line-height: 1;`),
  color.map((c) => `text-decoration: line-through; text-decoration-color: ${c}; text-decoration-thickness: 2px;`),
);

// Words glued together, or apart by a space or the engine's no-break space.
const text = fc
  .array(fc.tuple(fc.constantFrom(...WORDS), fc.constantFrom(' ', ' ', '', '\u00a0')), { minLength: 1, maxLength: 3 })
  .chain((words) =>
    fc.constantFrom('', ' ').map((lead) => ({ text: lead + words.map(([word, gap], i) => (i < words.length - 1 ? word + gap : word)).join('') })),
  );

const { piece } = fc.letrec<{ piece: Piece; element: Piece }>((tie) => ({
  piece: fc.oneof({ depthSize: 'small', withCrossShrink: true }, text, text, fc.constant({ br: true as const }), tie('element')),
  element: fc.oneof(
    fc.record({ tag: fc.constantFrom('b', 'strong', 'i', 'em', 'u', 'strike', 's', 'del'), children: fc.array(tie('piece'), { minLength: 1, maxLength: 3 }) }),
    fc.record({ tag: fc.constant('span'), style: spanStyle, children: fc.array(tie('piece'), { minLength: 1, maxLength: 3 }) }),
  ),
}));

const line = fc.record({
  tag: fc.constantFrom<Line['tag']>('div', 'div', 'p', 'blockquote'),
  children: fc.array(piece, { maxLength: 4 }),
});
const surface = fc
  .tuple(fc.boolean(), fc.array(line, { minLength: 1, maxLength: 4 }))
  .map(([bareFirst, lines]) => (bareFirst && lines[0].tag !== 'blockquote' ? [{ ...lines[0], tag: 'bare' as const }, ...lines.slice(1)] : lines));

const escapeText = (t: string) => t.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');

function pieceHtml(p: Piece): string {
  if ('text' in p) return escapeText(p.text);
  if ('br' in p) return '<br>';
  const style = p.style ? ` style="${p.style}"` : '';
  return `<${p.tag}${style}>${p.children.map(pieceHtml).join('')}</${p.tag}>`;
}

function surfaceHtml(lines: Line[]): string {
  return lines
    .map((l) => {
      const inner = l.children.map(pieceHtml).join('') || '<br>';
      if (l.tag === 'bare') return inner;
      // A quote left by an opened note holds paragraphs.
      if (l.tag === 'blockquote') return `<blockquote><p>${inner}</p></blockquote>`;
      return `<${l.tag}>${inner}</${l.tag}>`;
    })
    .join('');
}

function surfaceOf(html: string): HTMLElement {
  const root = document.createElement('div');
  root.innerHTML = html;
  applyStoredStyles(root);
  return root;
}

// Shapes that broke before, tried first on every run.
const KNOWN: Line[][] = [
  // A red "C:\" followed by "Users": the backslash must not escape the closing tag.
  [{ tag: 'div', children: [{ tag: 'span', style: 'color: rgb(229, 115, 115);', children: [{ text: 'C:\\' }] }, { text: 'Users' }] }],
  // Bold starting with punctuation, around an inner italic.
  [{ tag: 'div', children: [{ tag: 'b', children: [{ text: '-' }, { tag: 'i', children: [{ text: 'é' }] }, { text: 'b' }] }] }],
  // A line typed after a quote stays a line of its own.
  [{ tag: 'blockquote', children: [{ text: 'quoted' }] }, { tag: 'div', children: [{ text: 'typed after' }] }],
  // Blue inside red inside blue: the inner blue is no repeat of the outer one.
  [
    {
      tag: 'div',
      children: [
        {
          tag: 'span',
          style: 'color: rgb(100, 181, 246);',
          children: [
            {
              tag: 'span',
              style: 'color: rgb(229, 115, 115); background-color: rgb(229, 115, 115);',
              children: [{ tag: 'span', style: 'color: rgb(100, 181, 246);', children: [{ text: 'plan' }] }, { text: 'plan' }],
            },
          ],
        },
      ],
    },
  ],
];

async function roundTrip(lines: Line[]) {
  const first = surfaceOf(surfaceHtml(lines));
  const saved = serializeDocumentHtml(first);
  const second = surfaceOf(await renderDocumentHtml(saved, 'garden', resolver));
  const context = `surface:\n${first.innerHTML}\nsaved:\n${saved}\nreopened:\n${second.innerHTML}`;
  expect(shownText(second), context).toBe(shownText(first));
  expect(shownMarks(second), context).toEqual(shownMarks(first));
  expect(serializeDocumentHtml(second), context).toBe(saved);
}

describe('surfaces as the engine leaves them', () => {
  it('save and reopen show the same characters with the same marks, and a second save writes the same text', async () => {
    await fc.assert(
      fc.asyncProperty(surface, async (lines) => {
        await roundTrip(lines);
      }),
      { numRuns: 500, seed: 20_261_217, examples: KNOWN.map((lines) => [lines]) },
    );
  });
});
