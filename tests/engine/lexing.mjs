// Whether the note format reads a text in the engine exactly as marked's lexer reads the whole text
// there: the same tokens and reference definitions, on every CommonMark reference example, the
// CommonMark text, the fixed corpus of package READMEs, two notes that read otherwise in pieces, the
// linearity script's texts of up to 200 KB (whole notes) and 50 KB (one long block), and seeded runs
// of reference examples joined.
//   tests/engine/run lexing [--seed N] [--runs N]
// marked's own lexer is quadratic in the engine, so the larger texts are left to `run linearity`.
import { readdirSync, readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { parseArgs } from 'node:util';
import { openEditorPage, root } from './harness.mjs';
import { leading, longBlock, moduleText, readmes, SPEC_PATH } from './texts.mjs';

const { values } = parseArgs({ options: { seed: { type: 'string' }, runs: { type: 'string', default: '400' } } });
const seed = values.seed ? Number(values.seed) : Math.floor(Math.random() * 2 ** 31);
console.log(`[lexing] seed ${seed} (replay with --seed ${seed})`);

const { tests } = createRequire(join(root, 'frontend/package.json'))('commonmark-spec');
const examples = tests.map((example) => example.markdown.replace(/→/g, '\t'));
const corpusFolder = join(root, 'frontend/src/documents/format/corpus');
const corpus = readdirSync(corpusFolder).sort().map((name) => [name, readFileSync(join(corpusFolder, name), 'utf8')]);
// Raw inline HTML over several lines around backtick runs, a line padded far on (read otherwise in pieces).
const padded = [
  ['word<?xword', '`word', '?>', `\\\`<code>${'w'.repeat(2100)}word`, '_x_`word', 'word'].join('\n'),
  ['word<?xword', '``word', '`` a`b ``word', '?>word', 'word<!--word', '`', `<code>-->word${'w'.repeat(2100)}`, '~~x~~', '`', 'word'].join('\n'),
];
const sources = [moduleText(SPEC_PATH), ...readmes().map(([, text]) => text)];
let all = '';
while (all.length < 256 * 1024) all += `${sources.join('\n\n')}\n\n`;

// A small generator of its own (xorshift), so the runs replay from the seed alone.
let state = seed || 1;
const next = (n) => {
  state ^= state << 13;
  state ^= state >>> 17;
  state ^= state << 5;
  return (state >>> 0) % n;
};
const runs = Array.from({ length: Number(values.runs) }, () =>
  Array.from({ length: 1 + next(12) }, () => examples[next(examples.length)]).join(['', '\n', '\n\n'][next(3)]),
);

const sets = [
  ['CommonMark examples', examples.map((text, i) => [`example ${i + 1}`, text])],
  ['CommonMark text', [['spec.txt', moduleText(SPEC_PATH)]]],
  ['corpus', corpus],
  ['padded notes', padded.map((text, i) => [`padded note ${i + 1}`, text])],
  ['whole notes', [50, 200].map((kb) => [`${kb} KB`, leading(all, kb * 1024)])],
  ['long blocks', ['list', 'quote', 'paragraph'].map((kind) => [`one ${kind}, 50 KB`, longBlock(kind, 50 * 1024)])],
  ['runs of examples', runs.map((text, i) => [`run ${i + 1}`, text])],
];

const editor = await openEditorPage();
let failed = 0;
try {
  for (const [name, texts] of sets) {
    const otherwise = await editor.run('(texts) => window.engine.lexedOtherwise(texts)', [texts.map(([, text]) => text)], 10 * 60_000);
    console.log(`[lexing] ${name}: ${texts.length - otherwise.length} of ${texts.length} as whole`);
    for (const index of otherwise) console.log(`[lexing]   read otherwise: ${texts[index][0]}\n${JSON.stringify(texts[index][1])}`);
    failed += otherwise.length;
  }
} finally {
  await editor.close();
}
if (failed) {
  console.error(`[lexing] ${failed} texts read otherwise than whole (seed ${seed})`);
  process.exit(1);
}
