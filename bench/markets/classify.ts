// Classifying one catalogue record of 400 KB into every category and sidebar topic: titles made to
// make a backtracking pattern try every start (a phrase's opening repeated, never closed) against a
// plain title of the same length, the description the same text. The two sides take turns round by
// round; the ratio is the median of the pair-by-pair ratios. Not part of the tests.
import { CATEGORIES, matchesCategory, SIDEBAR_CATEGORIES, SIDEBARS, TOPIC_RULES } from '../../frontend/src/markets/categories';
import { fmt, measurePair } from '../support/pairs';

const SIZE = Number(process.env.ZORVA_BENCH_TITLE_BYTES ?? 400_000);
const filled = (unit: string) => unit.repeat(Math.ceil(SIZE / unit.length)).slice(0, SIZE);

function classify(text: string): number {
  const row = { title: text, description: text, category: null, tag_slugs: [] };
  let held = 0;
  for (const category of CATEGORIES) if (matchesCategory(row, category)) held += 1;
  for (const side of SIDEBAR_CATEGORIES) for (const topic of SIDEBARS[side].topics) if (TOPIC_RULES[side](row, topic.name)) held += 1;
  return held;
}

const plain = filled('lorem ipsum dolor sit amet ');
console.log(`| ${SIZE.toLocaleString('en')}-character title | hostile | plain | ratio |\n|---|---|---|---|`);
for (const [what, unit] of [
  ['"what will " repeated', 'what will '],
  ['"trump " repeated', 'trump '],
  ['"cabinet trump " repeated', 'cabinet trump '],
  ['"world governor thailand " repeated', 'world governor thailand '],
]) {
  const hostile = filled(unit);
  const { ours, bare, ratio } = await measurePair(async () => classify(hostile), async () => classify(plain));
  console.log(`| ${what} | ${fmt(ours.median)} ms | ${fmt(bare.median)} ms | ${ratio.toFixed(2)} |`);
}
