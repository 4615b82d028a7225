import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { tests, text as referenceText } from 'commonmark-spec';
import fc from 'fast-check';
import { Lexer } from 'marked';
import { describe, expect, it, vi } from 'vitest';
import { anchoredEverywhere, anchoredRule, AnchoredRule, LEXER_OPTIONS, lexMarkdown } from './lexing';
import { generatedLongBlock, generatedMarkdown as markdown, markdownDocuments } from './markdownCorpus';
import { fromMarkdown } from './fromMarkdown';
import { wholeTextFromMarkdown } from './wholeTextOracle';

// Reading a note gives exactly the tokens, and so the note, of marked's own lexer on the whole text:
// on generated Markdown whose blocks run into each other, on the CommonMark reference examples and
// text, and on a fixed corpus of package READMEs.
//
// The properties run on a new seed each time, printed here; LEXING_SEED=<seed> replays a run and
// LEXING_RUNS=<factor> runs each property that many times longer (`npm run test:lexing`).
const SEED = process.env.LEXING_SEED ? Number(process.env.LEXING_SEED) : Math.floor(Math.random() * 2 ** 31);
const RUNS = Number(process.env.LEXING_RUNS ?? 1);
console.log(`lexing properties: seed ${SEED}, runs ×${RUNS} (replay with LEXING_SEED=${SEED})`);
const TIME = 180_000;

// A long run is many tests of one ordinary run each, on seeds that follow from the printed one, each
// letting the event loop turn first: a worker busy for minutes without a turn misses the test
// runner's own messages.
function property(name: string, runs: number, offset: number, check: () => fc.IPropertyWithHooks<unknown> | fc.IProperty<unknown>) {
  const rounds = Math.max(1, Math.round(RUNS));
  for (let round = 0; round < rounds; round++) {
    const seed = SEED + offset + 1000 * round;
    it(rounds > 1 ? `${name} (round ${round + 1} of ${rounds}, seed ${seed})` : name, async () => {
      await new Promise((turn) => setTimeout(turn, 0));
      fc.assert(check(), { numRuns: Math.max(1, Math.round((runs * RUNS) / rounds)), seed });
    }, TIME);
  }
}

// What a run of the lexer holds: its tokens, and the definitions riding on the list.
const plain = (tokens: unknown) => ({ tokens: JSON.parse(JSON.stringify(tokens)), links: { ...(tokens as { links: object }).links } });

function sameTokens(text: string) {
  expect(plain(lexMarkdown(text)), text).toEqual(plain(Lexer.lex(text, LEXER_OPTIONS)));
}

const EXAMPLES = tests.map((example) => example.markdown.replace(/→/g, '\t'));
const DOCUMENTS = markdownDocuments();

// Notes that read differently in pieces than whole: raw inline HTML over several lines (`<?…?>`,
// `<!--…-->`) around backtick runs, a line padded far past where a piece would end.
const PADDED = [
  ['word<?xword', '`word', '?>', `\\\`<code>${'w'.repeat(2100)}word`, '_x_`word', 'word'].join('\n'),
  ['word<?xword', '``word', '`` a`b ``word', '?>word', 'word<!--word', '`', `<code>-->word${'w'.repeat(2100)}`, '~~x~~', '`', 'word'].join('\n'),
];

describe('an anchored rule', () => {
  it.each([
    ['^a', true],
    ['^a|^b', true],
    ['^(?:a|b)c', true],
    ['^(a|b)|^c', true],
    ['^[|]|^b', true],
    ['^[\\]|]b|^c', true],
    ['^a\\|b', true],
    ['^a|b', false],
    ['^a|', false],
    ['a', false],
    ['\\^a', false],
    ['(?:^a)', false],
    ['^[\\]|]b|c', false],
    ['^(a|b)|c', false],
  ])('%s is anchored at every alternative: %s', (source, anchored) => {
    expect(anchoredEverywhere(source)).toBe(anchored);
    expect(anchoredRule(new RegExp(source)) instanceof AnchoredRule).toBe(anchored);
  });

  it.each([/^a/g, /^a/m, /^a/y, new RegExp('^[[a]b]', 'v')])('stays as it is when it searches or its classes nest (%s)', (rule) => {
    expect(anchoredRule(rule)).toBe(rule);
  });

  // Every way the lexer uses a rule, on both forms, for patterns with groups, case folding, code
  // points and alternatives, on texts where they match at the start, later only, or nowhere.
  const uses: [string, (rule: RegExp, text: string) => unknown][] = [
    ['exec twice', (rule, text) => [rule.exec(text), rule.exec(text), rule.lastIndex]],
    ['exec with lastIndex set', (rule, text) => [(rule.lastIndex = 2), rule.exec(text), rule.lastIndex]],
    ['test twice', (rule, text) => [rule.test(text), rule.test(text), rule.lastIndex]],
    ['match', (rule, text) => [text.match(rule), rule.lastIndex]],
    ['replace', (rule, text) => [text.replace(rule, '<$&>'), text.replace(rule, (whole: string) => whole.length.toString()), rule.lastIndex]],
    ['search', (rule, text) => [text.search(rule), rule.lastIndex]],
    ['split', (rule, text) => [text.split(rule), text.split(rule, 2), rule.lastIndex]],
  ];
  const rules = [/^(a+)(b)?/, /^A/i, /^\p{L}+/u, /^x|^(y+)z/, /^(?=a)/];
  const texts = ['aab-aab', 'ba', 'AaA', 'éa b', 'yyz x', 'x', ''];
  it.each(uses)('gives the same answers as the rule itself: %s', (_, use) => {
    for (const rule of rules) {
      const anchored = anchoredRule(rule);
      expect(anchored).toBeInstanceOf(AnchoredRule);
      for (const text of texts) expect(use(anchored, text), `${rule} on ${JSON.stringify(text)}`).toEqual(use(new RegExp(rule), text));
    }
  });
});

describe('the lexer', () => {
  it('runs the anchored rules it is given, not the ones it comes with', () => {
    const exec = vi.spyOn(AnchoredRule.prototype, 'exec');
    try {
      lexMarkdown('para\ngraph\n\n> quote https://x.org\n\n- a\n- b');
      expect(exec).toHaveBeenCalled();
    } finally {
      exec.mockRestore();
    }
  });
});

describe('the marked the lexing is proven against', () => {
  // The rules are read from marked as it is, so another version's may be anchored otherwise or used
  // otherwise. Before moving the pin: read the new version's lexer for any use of a rule other than
  // exec, test, match, replace, search and split (its flags, sticky or lastIndex read back), run
  // `npm run test:lexing` (the properties, long), `tests/engine/run lexing` (the same tokens in the
  // engine) and `tests/engine/run linearity` (flat to 1 MB), then change the version here, in
  // package.json and in the lock.
  it('is 18.4.1 exactly', () => {
    const root = join(__dirname, '../../..');
    expect(JSON.parse(readFileSync(join(root, 'package.json'), 'utf8')).dependencies.marked).toBe('18.4.1');
    expect(JSON.parse(readFileSync(join(root, 'node_modules/marked/package.json'), 'utf8')).version).toBe('18.4.1');
  });
});

describe('reading a note', () => {
  it.each(PADDED.map((text, i) => [i + 1, text]))('gives the tokens and note of the whole text for padded note %i', (_, text) => {
    sameTokens(text);
    expect(fromMarkdown(text, document)).toEqual(wholeTextFromMarkdown(text, document));
  });

  property('gives the tokens of the whole text for generated Markdown', 1500, 1, () => fc.property(markdown, sameTokens));

  property('gives the tokens of the whole text for one long paragraph, quote or list', 1500, 2, () => fc.property(generatedLongBlock, sameTokens));

  const lines = [referenceText, ...DOCUMENTS].flatMap((text) => text.split('\n')).filter((line) => line.trim());
  const block = fc.tuple(fc.nat(lines.length - 1), fc.integer({ min: 2, max: 400 }), fc.constantFrom('', '> ', '- ', '1. '));
  property('gives the tokens of the whole text for the lines of the CommonMark text and the corpus as one long paragraph, quote or list', 300, 3, () =>
    fc.property(block, ([start, count, marker]) => sameTokens(lines.slice(start, start + count).map((line) => marker + line.trim()).join('\n'))),
  );

  const run = fc.array(fc.integer({ min: 0, max: EXAMPLES.length - 1 }), { minLength: 1, maxLength: 12 });
  property('gives the tokens of the whole text for runs of CommonMark reference examples', 600, 4, () =>
    fc.property(run, fc.constantFrom('', '\n', '\n\n'), (picked, between) => sameTokens(picked.map((i) => EXAMPLES[i]).join(between))),
  );

  it('gives the tokens of the whole text for every CommonMark reference example alone', () => {
    for (const example of EXAMPLES) sameTokens(example);
  });

  it('gives the tokens and note of the whole text for the CommonMark reference text and every corpus document', () => {
    for (const text of [referenceText, ...DOCUMENTS]) {
      sameTokens(text);
      expect(fromMarkdown(text, document)).toEqual(wholeTextFromMarkdown(text, document));
    }
  }, TIME);
});
