import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { fromMarkdown } from './fromMarkdown';
import { normalizeNote, type Alignment, type Block, type Inline, type ListItem, type Mark, type Note } from './model';
import { toMarkdown } from './toMarkdown';

// Any note the model can hold, written as text and read back, is the same note: whatever its
// words hold, however its marks nest and whatever block follows which.

const WORDS = [
  'plan', 'Tomato', 'x', '42', 'é', 'a_b', '_a', 'b_', '*x*', '*', '**', '5<6', '<b>', '</b>', '<!--', '-->', '&', '&amp;', '&copy;', '&#35;',
  '#tag', '#', 'C:\\', '\\', '\\\\', 'a\\b', '\\*', '1.', '2)', '[x]', '[', ']', '[a](b)', '![a](b)', '|', '`', '``', '~', '~~', '-', '--',
  '---', '+', '>', '=', '==', '!', '(', ')', '"', "'", '<', '>', ':', '{', '}', '\u00a0', 'www.x.org', 'http://x.org', 'a@b.co',
];
const COLORS = ['#e57373', '#ffffff', '#2e7d32', '#64b5f6'];
const ADDRESSES = ['https://example.com', 'https://x.org/a b', 'https://x.org/(p)', 'https://x.org/<a>', 'mailto:a@b.co'];
const TITLES = ['', '', 'Official site', 'a "quoted" (one)'];
const PICTURE_PATHS = ['docs/cat.png', 'docs/a b.png', 'docs/(x).png', 'https://x.org/c.png'];
const FILE_PATHS = ['docs/Plan-attachments/r.pdf', 'docs/a b.pdf', 'docs/(x).txt'];
const RAW_INLINE = ['<kbd>', '</kbd>', '<x-y z="1">', '<!-- c -->', '<?pi?>', '<![CDATA[d]]>', '<sub>', '<b>', '</i>', '<span>'];
const RAW_BLOCKS = ['<!-- note\n\nmore -->', '<div align="center">\nCentred\n</div>', '<?x y?>', '<!DOCTYPE a>', '<script>\n1\n\n2\n</script>', '<table><tr><td>x</td></tr></table>'];

const text = fc
  .array(fc.tuple(fc.constantFrom(...WORDS), fc.constantFrom(' ', ' ', '')), { minLength: 1, maxLength: 4 })
  .map((words): Inline => ({ type: 'text', text: words.map(([word, gap]) => word + gap).join('') }));

const spanStyle = fc.oneof(
  fc.constantFrom(...COLORS).map((c) => `color:${c}`),
  fc.constantFrom(...COLORS).map((c) => `color:#ffffff;background-color:${c}`),
  fc.constantFrom('12px', '18px', '48px').map((s) => `font-size:${s}`),
  fc.constantFrom(...COLORS).map((c) => `text-decoration:line-through;text-decoration-thickness:2px;text-decoration-color:${c}`),
);
const plainMark = fc.oneof(
  fc.constantFrom<Mark>({ type: 'strong' }, { type: 'em' }, { type: 'underline' }, { type: 'strike' }),
  spanStyle.map((style): Mark => ({ type: 'span', style })),
);
const link = fc.record({ type: fc.constant('link' as const), href: fc.constantFrom(...ADDRESSES), title: fc.constantFrom(...TITLES) });

const codeSpan = fc
  .array(fc.constantFrom('a', 'b', ' ', '`', '``', '*', '\\', '<b>', '|'), { minLength: 1, maxLength: 5 })
  .map((parts): Inline => ({ type: 'code', text: parts.join('') }));
const picture = fc.record({
  type: fc.constant('picture' as const),
  path: fc.constantFrom(...PICTURE_PATHS),
  alt: fc.constantFrom('', 'cat', 'a [b]', 'x*y'),
  width: fc.constant(100),
  title: fc.constantFrom(...TITLES),
});

interface InlineContext {
  depth: number;
  inLink: boolean;
  /** Headings and table cells hold one line. */
  oneLine: boolean;
}

function inline(ctx: InlineContext): fc.Arbitrary<Inline> {
  const leaves: fc.Arbitrary<Inline>[] = [text, text, text, codeSpan, fc.constantFrom(...RAW_INLINE).map((source): Inline => ({ type: 'html', source }))];
  if (!ctx.oneLine) leaves.push(fc.constant<Inline>({ type: 'break' }));
  if (!ctx.inLink) leaves.push(picture);
  if (ctx.depth >= 2) return fc.oneof(...leaves);
  return fc.oneof(
    ...leaves,
    fc.tuple(plainMark, inlines({ ...ctx, depth: ctx.depth + 1 })).map(([mark, content]): Inline => ({ type: 'mark', mark, content })),
    // No link inside a link.
    ...(ctx.inLink
      ? []
      : [fc.tuple(link, inlines({ ...ctx, depth: ctx.depth + 1, inLink: true })).map(([mark, content]): Inline => ({ type: 'mark', mark, content }))]),
  );
}

// Inside a mark, breaks stand between other content: a mark around a bare line end shows nothing.
const inlines = (ctx: InlineContext) =>
  fc
    .array(inline(ctx), { minLength: 1, maxLength: 4 })
    .filter((run) => ctx.depth === 0 || (run[0].type !== 'break' && run[run.length - 1].type !== 'break'));
// A line of breaks alone holds nothing.
const lineOf = (oneLine: boolean) => inlines({ depth: 0, inLink: false, oneLine }).filter((run) => run.some((n) => n.type !== 'break'));

const paragraph = lineOf(false).map((content): Block => ({ type: 'paragraph', content }));
// A resized picture is written on a line of its own.
const resizedPicture = fc
  .record({ path: fc.constantFrom(...PICTURE_PATHS.slice(0, 3)), alt: fc.constantFrom('', 'cat'), width: fc.constantFrom(25, 50, 75) })
  .map(({ path, alt, width }): Block => ({ type: 'paragraph', content: [{ type: 'picture', path, alt, width, title: '' }] }));
const heading = fc.record({ type: fc.constant('heading' as const), level: fc.integer({ min: 1, max: 6 }), content: lineOf(true) });
const codeBlock = fc
  .record({
    fence: fc.constantFrom<'`' | '~'>('`', '~'),
    info: fc.constantFrom('', 'js', 'js title="x"'),
    lines: fc.array(fc.constantFrom('const a = 1;', '', '```', '~~~', '    indented', '*y*', '<b>', '\\'), { maxLength: 4 }),
  })
  .map(({ fence, info, lines }): Block => ({ type: 'code', fence, info, text: lines.join('\n') }));
const cell = fc.oneof(fc.constant<Inline[]>([]), lineOf(true));
const table = fc.oneof(
  ...[1, 2, 3].map((columns) =>
    fc.record({
      type: fc.constant('table' as const),
      align: fc.array(fc.constantFrom<Alignment>(null, 'left', 'center', 'right'), { minLength: columns, maxLength: columns }),
      header: fc.array(lineOf(true), { minLength: columns, maxLength: columns }),
      rows: fc.array(fc.array(cell, { minLength: columns, maxLength: columns }), { maxLength: 2 }),
    }),
  ),
);
const rule = fc.constantFrom('#333333', '#e57373').map((color): Block => ({ type: 'rule', color }));
const rawBlock = fc.constantFrom(...RAW_BLOCKS).map((source): Block => ({ type: 'html', source }));
const attachment = fc.record({
  type: fc.constant('attachment' as const),
  path: fc.constantFrom(...FILE_PATHS),
  text: fc.constantFrom('', 'Report', 'a [b]', 'x*y*'),
  title: fc.constantFrom(...TITLES),
});

function block(depth: number): fc.Arbitrary<Block> {
  const leaves: fc.Arbitrary<Block>[] = [paragraph, paragraph, paragraph, resizedPicture, heading, codeBlock, table, rule, rawBlock, attachment];
  if (depth >= 2) return fc.oneof(...leaves);
  return fc.oneof(...leaves, quote(depth + 1), list(depth + 1));
}

const quote = (depth: number) =>
  fc.array(block(depth), { minLength: 1, maxLength: 3 }).map((blocks): Block => ({ type: 'quote', blocks }));

function list(depth: number): fc.Arbitrary<Block> {
  const boxed = (blocks: fc.Arbitrary<Block[]>) =>
    fc.record({ task: fc.boolean(), checked: fc.boolean(), blocks }).map((item): ListItem => ({ ...item, checked: item.task && item.checked }));
  // A tight item holds one paragraph, then at most a list: anything more needs a blank line.
  // Only a list starting at 1 may interrupt a paragraph, so no other can follow one without a blank line.
  const nested =
    depth < 2
      ? fc.option(list(depth + 1).filter((l) => l.type === 'list' && (!l.ordered || l.start === 1)), { nil: undefined })
      : fc.constant(undefined);
  const tightItem = boxed(fc.tuple(paragraph, nested).map(([p, l]) => (l ? [p, l] : [p])));
  const looseItem = boxed(fc.tuple(paragraph, fc.array(block(depth + 1), { maxLength: 2 })).map(([p, rest]) => [p, ...rest]));
  const ordered = fc.oneof(fc.constant({ ordered: false, start: 1 }), fc.oneof(fc.constant(1), fc.integer({ min: 0, max: 999 })).map((start) => ({ ordered: true, start })));
  return fc.oneof(
    fc.tuple(ordered, fc.array(tightItem, { minLength: 1, maxLength: 3 })).map(([o, items]): Block => ({ type: 'list', ...o, loose: false, items })),
    // A loose list shows itself by a blank line between items.
    fc.tuple(ordered, fc.array(looseItem, { minLength: 2, maxLength: 3 })).map(([o, items]): Block => ({ type: 'list', ...o, loose: true, items })),
  );
}

const note: fc.Arbitrary<Note> = fc.array(block(0), { minLength: 1, maxLength: 5 }).map(normalizeNote);

/** Every inline run of a note, depth first, with the marks around each. */
function* inlineNodes(nodes: Inline[], around: Mark[] = []): Generator<{ node: Inline; around: Mark[] }> {
  for (const node of nodes) {
    yield { node, around };
    if (node.type === 'mark') yield* inlineNodes(node.content, [...around, node.mark]);
  }
}

function* runs(blocks: Block[], where: string[] = []): Generator<{ run: Inline[]; where: string[] }> {
  for (const b of blocks) {
    if (b.type === 'paragraph' || b.type === 'heading') yield { run: b.content, where: [...where, b.type] };
    else if (b.type === 'quote') yield* runs(b.blocks, [...where, 'quote']);
    else if (b.type === 'list') for (const item of b.items) yield* runs(item.blocks, [...where, 'list']);
    else if (b.type === 'table') for (const cell of [...b.header, ...b.rows.flat()]) yield { run: cell, where: [...where, 'table'] };
  }
}

const anyInline = (note: Note, test: (node: Inline, around: Mark[], where: string[]) => boolean) => {
  for (const { run, where } of runs(note)) for (const { node, around } of inlineNodes(run)) if (test(node, around, where)) return true;
  return false;
};

function roundTrip(tree: Note) {
  const written = toMarkdown(tree, document);
  expect(fromMarkdown(written, document), `written:\n${written}`).toEqual(normalizeNote(tree));
}

// Builders for the shrunk cases below.
const words = (text: string): Inline => ({ type: 'text', text });
const raw = (source: string): Inline => ({ type: 'html', source });
const code = (text: string): Inline => ({ type: 'code', text });
const webLink = (...content: Inline[]): Inline => ({ type: 'mark', mark: { type: 'link', href: 'https://example.com', title: '' }, content });
const strong = (...content: Inline[]): Inline => ({ type: 'mark', mark: { type: 'strong' }, content });
const cat: Inline = { type: 'picture', path: 'docs/cat.png', alt: '', width: 100, title: '' };
const para = (...content: Inline[]): Block => ({ type: 'paragraph', content });
const item = (...blocks: Block[]): ListItem => ({ task: false, checked: false, blocks });
const listOf = (ordered: boolean, loose: boolean, ...items: ListItem[]): Block => ({ type: 'list', ordered, start: 1, loose, items });
/** A tight bullet list of one item holding `blocks`. */
const tightBullets = (blocks: Block[]): Block => listOf(false, false, item(...blocks));

// Trees no stored text can hold, which the generator leaves out, each with its reason.
const INEXPRESSIBLE: [string, string, (note: Note) => boolean][] = [
  [
    'a backslash right before a pipe in a code span in a table cell',
    'a cell is split at each pipe after an even number of backslashes and then reads every `\\|` as `|`, inside code too, where no reference can stand',
    (note) => anyInline(note, (n, _around, where) => n.type === 'code' && n.text.includes('\\|') && where.includes('table')),
  ],
  [
    'a code span holding a backtick inside a link, in general',
    "the reader finds a link's text by pairing its backtick runs in order, whatever their lengths, and takes a backslash before a backtick as an escape even inside code; a span whose runs pair otherwise leaves a run over, which takes the next backtick on the line or leaves the brackets unread",
    (note) => anyInline(note, (n, around) => n.type === 'code' && n.text.includes('`') && around.some((m) => m.type === 'link')),
  ],
];

// Shrunk notes that once failed.
const SHRUNK: [string, Note][] = [
  [
    'a code span holding a pipe in a table cell',
    [{ type: 'table', align: [null, null], header: [[code('|')], [code('a | `b')]], rows: [[[code('||')], []]] }],
  ],
  ['two code spans side by side', [para(code('a'), code('a'))]],
  [
    'a paragraph in a nested item that starts with a raw tag and holds more than tags',
    [tightBullets([para(words('plan')), tightBullets([para(raw('<?pi?>'), webLink(raw('<kbd>')))])])],
  ],
  ['paragraphs of raw tags alone', [para(raw('<kbd>')), para(raw('<!-- c -->'), raw('<sub>'))]],
  ['a raw tag alone in a tight item, followed by a nested list', [tightBullets([para(raw('<kbd>')), tightBullets([para(words('a'))])])]],
  [
    'code spans holding backticks inside a link whose runs pair up, and one after it',
    [para(webLink(code('a`` `'), words('plan'), code('`')), code('b'))],
  ],
  [
    'a raw comment alone in an ordered item after a link holding strong text with a raw tag, in a nested list',
    [
      tightBullets([
        para(words('plan')),
        listOf(true, false, item(para(webLink(strong(words('plan '), raw('<kbd>')), words('plan ')), cat)), item(para(raw('<!-- c -->')))),
      ]),
    ],
  ],
  [
    'a link holding an escaped link form and a raw tag in strong text, in a loose list in a quote',
    [
      {
        type: 'quote',
        blocks: [listOf(false, true, item(para(raw('<kbd>'))), item(para(webLink(words('plan')))), item(para(webLink(strong(words('[a](b) '), raw('<kbd>'))), cat)))],
      },
    ],
  ],
];

describe('notes written as text and read back', () => {
  it('read back as the same note', () => {
    fc.assert(
      fc.property(note, (tree) => {
        fc.pre(!INEXPRESSIBLE.some(([, , applies]) => applies(tree)));
        roundTrip(tree);
      }),
      { numRuns: 500, seed: 20_261_217 },
    );
  });

  it.each(SHRUNK)('%s', (_name, example) => roundTrip(example));
});
