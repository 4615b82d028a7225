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

type Piece = { text: string } | { br: true } | { tag: string; style?: string; color?: string; size?: string; children: Piece[] };
type Line =
  | { tag: 'div' | 'p' | 'bare' | 'blockquote'; children: Piece[] }
  // A mark the engine wrapped around whole lines, as a colour or strike over a range holding paragraphs.
  | { tag: 'wrapped'; mark: { tag: string; style?: string }; lines: Piece[][] }
  // The rule as the engine inserts it, without its colour.
  | { tag: 'hr' }
  // Lists as Enter and Tab leave them: items that may be empty, a list nested under an item's line.
  | { tag: 'ul' | 'ol'; items: { children: Piece[]; nested: Piece[][] | null; nestedOrdered: boolean }[] }
  // A code block whose lines the engine broke into div lines or breaks.
  | { tag: 'pre'; lines: string[]; as: 'div' | 'br' };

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

// Words glued together, or apart by a space, two typed spaces or the engine's no-break space, which
// also stands at either edge.
const text = fc
  .array(fc.tuple(fc.constantFrom(...WORDS), fc.constantFrom(' ', ' ', '', '\u00a0', ' \u00a0', '\u00a0 ')), { minLength: 1, maxLength: 3 })
  .chain((words) =>
    fc
      .tuple(fc.constantFrom('', '', ' ', '\u00a0'), fc.constantFrom('', '', '\u00a0'))
      .map(([lead, trail]) => ({ text: lead + words.map(([word, gap], i) => (i < words.length - 1 ? word + gap : word)).join('') + trail })),
  );
const HEX = ['#e57373', '#ffb74d', '#64b5f6', '#ffffff', '#2e7d32'];

const { piece } = fc.letrec<{ piece: Piece; element: Piece }>((tie) => ({
  piece: fc.oneof({ depthSize: 'small', withCrossShrink: true }, text, text, fc.constant({ br: true as const }), tie('element')),
  element: fc.oneof(
    fc.record({ tag: fc.constantFrom('b', 'strong', 'i', 'em', 'u', 'strike', 's', 'del'), children: fc.array(tie('piece'), { minLength: 1, maxLength: 3 }) }),
    fc.record({ tag: fc.constant('span'), style: spanStyle, children: fc.array(tie('piece'), { minLength: 1, maxLength: 3 }) }),
    // The colour command's own element, where a coloured selection meets other marks.
    fc.record({ tag: fc.constant('font'), color: fc.constantFrom(...HEX), children: fc.array(tie('piece'), { minLength: 1, maxLength: 3 }) }),
    // And its size command's, with or without a colour.
    fc.record(
      { tag: fc.constant('font'), size: fc.constantFrom('1', '3', '5', '7'), color: fc.constantFrom(...HEX), children: fc.array(tie('piece'), { minLength: 1, maxLength: 3 }) },
      { requiredKeys: ['tag', 'size', 'children'] },
    ),
    // A code span, into which Shift+Enter may have put breaks.
    fc.record({
      tag: fc.constant('code'),
      children: fc.array(fc.oneof(fc.constantFrom('a', 'f(x)', '[b]', '*', '\\').map((t) => ({ text: t })), fc.constant({ br: true as const })), { minLength: 1, maxLength: 3 }),
    }),
  ),
}));

const textLine = fc.record({
  tag: fc.constantFrom<'div' | 'p' | 'blockquote'>('div', 'div', 'p', 'blockquote'),
  children: fc.array(piece, { maxLength: 4 }),
});
const listLine = fc.record({
  tag: fc.constantFrom<'ul' | 'ol'>('ul', 'ol'),
  items: fc.array(
    fc.record({
      children: fc.array(piece, { maxLength: 3 }),
      nested: fc.option(fc.array(fc.array(piece, { maxLength: 2 }), { minLength: 1, maxLength: 2 }), { nil: null }),
      nestedOrdered: fc.boolean(),
    }),
    { minLength: 1, maxLength: 3 },
  ),
});
const codeLine = fc.record({
  tag: fc.constant('pre' as const),
  lines: fc.array(fc.constantFrom('const a = 1;', '', '  b', '*y*', '<b>', '\\'), { minLength: 1, maxLength: 4 }),
  as: fc.constantFrom<'div' | 'br'>('div', 'br'),
});
const wrappedLine = fc.record({
  tag: fc.constant('wrapped' as const),
  mark: fc.oneof(
    fc.record({ tag: fc.constantFrom('b', 'i', 'u', 's') }),
    fc.record({ tag: fc.constant('span'), style: spanStyle }),
  ),
  lines: fc.array(fc.array(piece, { minLength: 1, maxLength: 3 }), { minLength: 1, maxLength: 2 }),
});
const line: fc.Arbitrary<Line> = fc.oneof(
  { weight: 6, arbitrary: textLine },
  { weight: 1, arbitrary: wrappedLine },
  { weight: 1, arbitrary: fc.constant<Line>({ tag: 'hr' }) },
  { weight: 2, arbitrary: listLine },
  { weight: 1, arbitrary: codeLine },
);
const surface = fc
  .tuple(fc.boolean(), fc.array(line, { minLength: 1, maxLength: 4 }))
  .map(([bareFirst, lines]): Line[] => {
    const first = lines[0];
    return bareFirst && (first.tag === 'div' || first.tag === 'p') ? [{ tag: 'bare', children: first.children }, ...lines.slice(1)] : lines;
  });

const escapeText = (t: string) => t.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');

function pieceHtml(p: Piece): string {
  if ('text' in p) return escapeText(p.text);
  if ('br' in p) return '<br>';
  const style = p.style ? ` style="${p.style}"` : '';
  const color = p.color ? ` color="${p.color}"` : '';
  const size = p.size ? ` size="${p.size}"` : '';
  return `<${p.tag}${style}${color}${size}>${p.children.map(pieceHtml).join('')}</${p.tag}>`;
}

const piecesHtml = (pieces: Piece[]) => pieces.map(pieceHtml).join('') || '<br>';

function surfaceHtml(lines: Line[]): string {
  return lines
    .map((l) => {
      if (l.tag === 'hr') return '<hr>';
      if (l.tag === 'wrapped') return pieceHtml({ ...l.mark, children: [] }).replace(/(?=<\/[a-z]+>$)/, l.lines.map((p) => `<p>${piecesHtml(p)}</p>`).join(''));
      if (l.tag === 'pre') {
        const [first, ...rest] = l.lines.map(escapeText);
        return l.as === 'br' ? `<pre><code>${[first, ...rest].join('<br>')}</code></pre>` : `<pre><code>${first}${rest.map((t) => `<div>${t || '<br>'}</div>`).join('')}</code></pre>`;
      }
      if (l.tag === 'ul' || l.tag === 'ol') {
        const items = l.items.map((item) => {
          const nestedTag = item.nestedOrdered ? 'ol' : 'ul';
          const nested = item.nested ? `<${nestedTag}>${item.nested.map((n) => `<li>${piecesHtml(n)}</li>`).join('')}</${nestedTag}>` : '';
          return `<li>${item.children.length || !nested ? piecesHtml(item.children) : ''}${nested}</li>`;
        });
        return `<${l.tag}>${items.join('')}</${l.tag}>`;
      }
      const inner = piecesHtml((l as { children: Piece[] }).children);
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
    // Hundreds of surfaces, each saved twice and opened once: seconds of work, more on a busy machine.
  }, 180_000);
});
