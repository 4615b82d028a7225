import { tests, text as referenceText } from 'commonmark-spec';
import fc from 'fast-check';
import { Lexer } from 'marked';
import { describe, expect, it } from 'vitest';
import { LEXER_OPTIONS, lexMarkdown, MAY_MATCH } from './blockLexing';
import { generatedLongBlock, generatedMarkdown as markdown, markdownDocuments } from './markdownCorpus';
import { fromMarkdown } from './fromMarkdown';
import { wholeTextFromMarkdown } from './wholeTextOracle';

// Reading a note window by window gives exactly the tokens, and so the note, that lexing the whole
// text at once gives: on generated Markdown whose blocks run into each other, on the CommonMark
// reference examples and text, and on the Markdown documents the installed packages ship.

const wholeTokens = (markdown: string) => Lexer.lex(markdown, LEXER_OPTIONS);
const wholeNote = (markdown: string) => wholeTextFromMarkdown(markdown, document);

// Tokens as data: the definitions ride on the list itself.
const plain = (tokens: unknown) => ({ tokens: JSON.parse(JSON.stringify(tokens)), links: { ...(tokens as { links: object }).links } });

function sameTokens(markdown: string, window: number) {
  expect(plain(lexMarkdown(markdown, window)), `window ${window}:\n${markdown}`).toEqual(plain(wholeTokens(markdown)));
}

const window = fc.integer({ min: 1, max: 160 });

const EXAMPLES = tests.map((example) => example.markdown.replace(/→/g, '\t'));

const DOCUMENTS = markdownDocuments();

describe('reading a note window by window', () => {
  it('gives the tokens of the whole text, for generated Markdown and any window', () => {
    fc.assert(fc.property(markdown, window, (text, size) => sameTokens(text, size)), { numRuns: 1500, seed: 44_0004 });
  }, 180_000);

  it('gives the tokens of the whole text for one long paragraph, quote or list, at windows that cut it at every line', () => {
    fc.assert(fc.property(generatedLongBlock, fc.integer({ min: 1, max: 120 }), (text, size) => sameTokens(text, size)), {
      numRuns: 2000,
      seed: 44_0008,
    });
  }, 180_000);

  it('gives the tokens of the whole text for the lines of the CommonMark text and the packages’ documents as one long paragraph, quote or list', () => {
    const lines = [referenceText, ...DOCUMENTS].flatMap((text) => text.split('\n')).filter((line) => line.trim());
    const block = fc.tuple(fc.nat(lines.length - 1), fc.integer({ min: 2, max: 400 }), fc.constantFrom('', '> ', '- ', '1. '));
    fc.assert(
      fc.property(block, fc.integer({ min: 1, max: 400 }), ([start, count, marker], size) =>
        sameTokens(lines.slice(start, start + count).map((line) => marker + line.trim()).join('\n'), size),
      ),
      { numRuns: 400, seed: 44_0009 },
    );
  }, 180_000);

  it('tries each rule it guards wherever the rule can match, at every line of generated Markdown', () => {
    const rules = Lexer.rules.block.gfm as unknown as Record<string, RegExp>;
    fc.assert(
      fc.property(markdown, (text) => {
        for (let at = 0; at <= text.length; at = text.indexOf('\n', at) + 1 || text.length + 1) {
          const rest = text.slice(at);
          for (const [name, { patterns, may }] of Object.entries(MAY_MATCH)) {
            if (patterns.some((pattern) => rules[pattern].test(rest))) expect(may(rest), `${name}:\n${rest}`).toBe(true);
          }
        }
      }),
      { numRuns: 1000, seed: 44_0007 },
    );
  }, 180_000);

  it('gives the tokens of the whole text for runs of CommonMark reference examples', () => {
    const run = fc.array(fc.integer({ min: 0, max: EXAMPLES.length - 1 }), { minLength: 1, maxLength: 12 });
    const separator = fc.constantFrom('', '\n', '\n\n');
    fc.assert(
      fc.property(run, separator, window, (picked, between, size) => sameTokens(picked.map((i) => EXAMPLES[i]).join(between), size)),
      { numRuns: 600, seed: 44_0005 },
    );
  }, 180_000);

  it('gives the tokens of the whole text for every CommonMark reference example alone', () => {
    for (const example of EXAMPLES) for (const size of [1, 7, 40]) sameTokens(example, size);
  }, 180_000);

  it('gives the note of the whole text for the CommonMark reference text and the packages’ documents', () => {
    expect(DOCUMENTS.length).toBeGreaterThan(20);
    for (const text of [referenceText, ...DOCUMENTS]) {
      for (const size of [256, 40]) sameTokens(text, size);
      expect(fromMarkdown(text, document)).toEqual(wholeNote(text));
    }
  }, 180_000);
});
