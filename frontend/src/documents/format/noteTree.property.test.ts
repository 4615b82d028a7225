import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { fromMarkdown } from './fromMarkdown';
import { EMPHASES, FORMS, RULE_COLOR, SPAN, spanStyleText } from './forms';
import { normalizeNote, type Alignment, type Block, type Inline, type ListItem, type Mark, type Note } from './model';
import { toMarkdown } from './toMarkdown';

// Any note the model can hold, written as text and read back, is the same note: whatever its
// words hold, however its marks nest and whatever block follows which.

// The generator is built from the table of forms: every form the table holds generates its nodes,
// with every attribute and nesting the model allows, empty content included, so a form added to the
// table is generated (or named below as part of another) before the property passes.

const WORDS = [
  'plan', 'Tomato', 'x', '42', 'é', 'a_b', '_a', 'b_', '*x*', '*', '**', '5<6', '<b>', '</b>', '<!--', '-->', '&', '&amp;', '&copy;', '&#35;',
  '#tag', '#', 'C:\\', '\\', '\\\\', 'a\\b', '\\*', '1.', '2)', '[x]', '[', ']', '[a](b)', '![a](b)', '|', '`', '``', '~', '~~', '-', '--',
  '---', '+', '>', '=', '==', '!', '(', ')', '"', "'", '<', '>', ':', '{', '}', '\u00a0', 'www.x.org', 'http://x.org', 'a@b.co',
  '\\[', '\\]', '\\|', '`a`', '\\`',
];
// What may stand at a text's edges: nothing, spaces, and the engine's no-break space on either side of one.
const EDGES = ['', '', '', ' ', '\u00a0', '\u00a0 ', ' \u00a0', '\u00a0\u00a0'];
const COLORS = ['#e57373', '#ffffff', '#2e7d32', '#64b5f6'];
const ADDRESSES = ['https://example.com', 'https://x.org/a b', 'https://x.org/(p)', 'https://x.org/<a>', 'mailto:a@b.co'];
const TITLES = ['', '', 'Official site', 'a "quoted" (one)', 'a [b] `c` \\ |'];
const PICTURE_PATHS = ['docs/cat.png', 'docs/a b.png', 'docs/(x).png', 'https://x.org/c.png'];
const FILE_PATHS = ['docs/Plan-attachments/r.pdf', 'docs/a b.pdf', 'docs/(x).txt', '/docs/api.md'];
// A file link's text is kept as written: brackets, backticks, backslashes, pipes and code spans holding them.
const FILE_TEXTS = ['', 'Report', 'a [b]', 'x*y*', '`close([callback])`', 'a `[` b', 'C:\\dir\\', 'a | b', '[x]', '`a|b`'];
const RAW_INLINE = ['<kbd>', '</kbd>', '<x-y z="1">', '<!-- c -->', '<?pi?>', '<![CDATA[d]]>', '<sub>', '<b>', '</i>', '<span>'];
const RAW_BLOCKS = ['<!-- note\n\nmore -->', '<div align="center">\nCentred\n</div>', '<?x y?>', '<!DOCTYPE a>', '<script>\n1\n\n2\n</script>', '<table><tr><td>x</td></tr></table>'];

const text = fc
  .tuple(
    fc.constantFrom(...EDGES),
    fc.array(fc.tuple(fc.constantFrom(...WORDS), fc.constantFrom(' ', ' ', '', '\u00a0', '  ', '\u00a0 ')), { minLength: 1, maxLength: 4 }),
    fc.constantFrom(...EDGES),
  )
  .map(([lead, words, trail]): Inline => ({ type: 'text', text: lead + words.map(([word, gap]) => word + gap).join('') + trail }));

// A span's declarations, any of the span form's, in any spelling the engine gives them; the mark
// holds their stored spelling.
const DECLARATION_VALUES: Record<string, string[]> = {
  color: COLORS,
  'background-color': COLORS,
  'font-size': ['12px', '18px', '48px'],
  'line-height': ['1'],
  'text-decoration': ['line-through'],
  'text-decoration-color': COLORS,
  'text-decoration-thickness': ['2px'],
};
const spanStyle = fc
  .tuple(...SPAN.styles.filter((name) => name in DECLARATION_VALUES).map((name) => fc.option(fc.constantFrom(...DECLARATION_VALUES[name]).map((v) => `${name}:${v}`), { nil: undefined })))
  .map((declarations) => spanStyleText(declarations.filter(Boolean).join(';')))
  .filter((style): style is string => style !== null);

const link = fc.record({ type: fc.constant('link' as const), href: fc.constantFrom(...ADDRESSES), title: fc.constantFrom(...TITLES) });

const codeSpan = fc
  .array(fc.constantFrom('a', 'b', ' ', '`', '``', '*', '\\', '<b>', '|', '[', ']', '(', ')', '\u00a0'), { minLength: 1, maxLength: 5 })
  .map((parts): Inline => ({ type: 'code', text: parts.join('') }));
const picture = fc.record({
  type: fc.constant('picture' as const),
  path: fc.constantFrom(...PICTURE_PATHS),
  alt: fc.constantFrom('', 'cat', 'a [b]', 'x*y', 'a `b` \\ |'),
  width: fc.constant(100),
  title: fc.constantFrom(...TITLES),
});

interface InlineContext {
  depth: number;
  inLink: boolean;
  /** Headings and table cells hold one line. */
  oneLine: boolean;
}

const marked = (mark: fc.Arbitrary<Mark>, ctx: InlineContext) =>
  fc.tuple(mark, inlines({ ...ctx, depth: ctx.depth + 1 }, 0)).map(([m, content]): Inline => ({ type: 'mark', mark: m, content }));

/** The inline forms of the table, each with the nodes it stands for in a context. */
const INLINE_FORMS: Record<string, (ctx: InlineContext) => fc.Arbitrary<Inline> | null> = {
  ...Object.fromEntries(EMPHASES.map((e) => [e.form, (ctx: InlineContext) => marked(fc.constant({ type: e.mark } as Mark), ctx)])),
  span: (ctx) => marked(spanStyle.map((style): Mark => ({ type: 'span', style })), ctx),
  // No link inside a link.
  link: (ctx) =>
    ctx.inLink
      ? null
      : fc.oneof(
          marked(link, { ...ctx, inLink: true }),
          // A link showing its own address, as a bare address reads.
          fc.constantFrom(...ADDRESSES, 'https://x.org/a-b_c?d=1#e', 'http://x.org/').map((href): Inline => ({ type: 'mark', mark: { type: 'link', href, title: '' }, content: [{ type: 'text', text: href }] })),
        ),
  'code span': () => codeSpan,
  'line break': (ctx) => (ctx.oneLine ? null : fc.constant<Inline>({ type: 'break' })),
  'raw HTML': () => fc.constantFrom(...RAW_INLINE).map((source): Inline => ({ type: 'html', source })),
  picture: (ctx) => (ctx.inLink ? null : picture),
};

function inline(ctx: InlineContext): fc.Arbitrary<Inline> {
  const leaves = [text, text, text, ...['code span', 'line break', 'raw HTML', 'picture'].map((form) => INLINE_FORMS[form](ctx))].filter(
    (a): a is fc.Arbitrary<Inline> => a !== null,
  );
  if (ctx.depth >= 2) return fc.oneof(...leaves);
  const marks = ['strong', 'em', 'strike', 'underline', 'span', 'link'].map((form) => INLINE_FORMS[form](ctx)).filter((a): a is fc.Arbitrary<Inline> => a !== null);
  return fc.oneof(...leaves, ...marks);
}

// Inside a mark, breaks stand between other content: a mark around a bare line end shows nothing.
// A run may be empty: an empty mark, paragraph, heading or cell holds nothing to show.
const inlines = (ctx: InlineContext, minLength = 1) =>
  fc
    .array(inline(ctx), { minLength, maxLength: 4 })
    .filter((run) => ctx.depth === 0 || !run.length || (run[0].type !== 'break' && run[run.length - 1].type !== 'break'));
const lineOf = (oneLine: boolean) => fc.oneof({ weight: 1, arbitrary: fc.constant<Inline[]>([]) }, { weight: 9, arbitrary: inlines({ depth: 0, inLink: false, oneLine }) });

const paragraph = lineOf(false).map((content): Block => ({ type: 'paragraph', content }));
// A resized picture is written on a line of its own.
const resizedPicture = fc
  .record({ path: fc.constantFrom(...PICTURE_PATHS.slice(0, 3)), alt: fc.constantFrom('', 'cat', 'a "b"'), width: fc.constantFrom(25, 50, 75) })
  .map(({ path, alt, width }): Block => ({ type: 'paragraph', content: [{ type: 'picture', path, alt, width, title: '' }] }));
const heading = fc.record({ type: fc.constant('heading' as const), level: fc.integer({ min: 1, max: 6 }), content: lineOf(true) });
const codeBlock = fc
  .record({
    fence: fc.constantFrom<'`' | '~'>('`', '~'),
    info: fc.constantFrom('', 'js', 'js title="x"'),
    lines: fc.array(fc.constantFrom('const a = 1;', '', '```', '~~~', '    indented', '*y*', '<b>', '\\', '[a](b)', '\u00a0', '|'), { maxLength: 4 }),
  })
  .map(({ fence, info, lines }): Block => ({ type: 'code', fence, info, text: lines.join('\n') }));
const cell = lineOf(true);
const table = fc.oneof(
  ...[1, 2, 3].map((columns) =>
    fc.record({
      type: fc.constant('table' as const),
      align: fc.array(fc.constantFrom<Alignment>(null, 'left', 'center', 'right'), { minLength: columns, maxLength: columns }),
      // A header row of empty cells is no table.
      header: fc.array(cell, { minLength: columns, maxLength: columns }).filter((row) => row.some((c) => c.length)),
      rows: fc.array(fc.array(cell, { minLength: columns, maxLength: columns }), { maxLength: 2 }),
    }),
  ),
);
const attachment = fc.record({
  type: fc.constant('attachment' as const),
  path: fc.constantFrom(...FILE_PATHS),
  text: fc.constantFrom(...FILE_TEXTS),
  title: fc.constantFrom(...TITLES),
});

/** The block forms of the table, each with the nodes it stands for at a depth. */
const BLOCK_FORMS: Record<string, (depth: number) => fc.Arbitrary<Block> | null> = {
  paragraph: () => paragraph,
  heading: () => heading,
  quote: (depth) => (depth >= 2 ? null : quote(depth + 1)),
  list: (depth) => (depth >= 2 ? null : list(depth + 1)),
  'code block': () => codeBlock,
  table: () => table,
  rule: () => fc.constantFrom(RULE_COLOR, ...COLORS).map((color): Block => ({ type: 'rule', color })),
  'raw HTML': () => fc.constantFrom(...RAW_BLOCKS).map((source): Block => ({ type: 'html', source })),
  picture: () => resizedPicture,
  attachment: () => attachment,
};

// Forms of the table that are parts of another form's node, or never stored.
const PARTS: Record<string, string> = {
  'list item': 'the items of a list',
  'task box': "a list item's task and checked flags",
  'find match': 'a find match is never stored',
};

function block(depth: number): fc.Arbitrary<Block> {
  const forms = Object.values(BLOCK_FORMS)
    .map((of) => of(depth))
    .filter((a): a is fc.Arbitrary<Block> => a !== null);
  return fc.oneof(paragraph, paragraph, ...forms);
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
  // An item may be empty, and so may its paragraph.
  const emptyItem = boxed(fc.constant([]));
  const tightItem = fc.oneof({ weight: 1, arbitrary: emptyItem }, { weight: 6, arbitrary: boxed(fc.tuple(paragraph, nested).map(([p, l]) => (l ? [p, l] : [p]))) });
  const looseItem = fc.oneof(
    { weight: 1, arbitrary: emptyItem },
    { weight: 6, arbitrary: boxed(fc.tuple(paragraph, fc.array(block(depth + 1), { maxLength: 2 })).map(([p, rest]) => [p, ...rest])) },
  );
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

SHRUNK.push(
  [
    'a picture whose alt holds a backslash before a pipe, in strong underlined text in a table cell',
    [{ type: 'table', align: [null, null], header: [[strong({ type: 'mark', mark: { type: 'underline' }, content: [{ ...cat, alt: 'a `b` \\ |' }] })], []], rows: [] }],
  ],
  ['a file link whose text ends in a backslash', [{ type: 'attachment', path: 'docs/r.pdf', text: 'C:\\dir\\', title: '' }]],
  [
    'a task item opening with a raw block, in a loose list in a quote',
    [{ type: 'quote', blocks: [listOf(false, true, { task: true, checked: false, blocks: [{ type: 'html', source: '<!-- note\n\nmore -->' }] }, item())] }],
  ],
  ['an empty item under a line', [tightBullets([para(words('note')), tightBullets([])])]],
  ['an empty numbered item under a line', [tightBullets([para(words('note')), listOf(true, false, item())])]],
);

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

  it('the generator covers every form of the table', () => {
    const covered = (form: string) => form in INLINE_FORMS || form in BLOCK_FORMS || form in PARTS;
    expect(FORMS.map((f) => f.form).filter((form) => !covered(form))).toEqual([]);
  });
});
