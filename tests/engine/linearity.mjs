// Whether reading a note is linear in its size in the engine: `fromMarkdown` (the note format's
// reader) timed by the page itself on real texts of 50 KB, 200 KB and 1 MB, and on one very long
// block (a bullet list, a block quote, a paragraph of single line breaks) of 50 KB, 200 KB and 1 MB,
// as ms per KB.
//   tests/engine/run linearity [--rounds N] [--max KB] [--only notes|blocks]
// --max leaves out the sizes above it (a 1 MB text takes minutes where reading is quadratic).
import { parseArgs } from 'node:util';
import { openEditorPage } from './harness.mjs';
import { leading, longBlock, moduleText, readmes, SPEC_PATH } from './texts.mjs';

const { values } = parseArgs({
  options: { rounds: { type: 'string', default: '3' }, max: { type: 'string', default: '1024' }, only: { type: 'string' } },
});
const rounds = Number(values.rounds);
const upTo = (sizes) => sizes.filter((kb) => kb <= Number(values.max));

const sources = [moduleText(SPEC_PATH), ...readmes().map(([, text]) => text)];
let all = '';
while (all.length < 1024 * 1024) all += `${sources.join('\n\n')}\n\n`;

const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
const editor = await openEditorPage();
try {
  const texts = [];
  if (values.only !== 'blocks') for (const kb of upTo([50, 200, 1024])) texts.push([`${kb} KB`, leading(all, kb * 1024)]);
  if (values.only !== 'notes') {
    for (const kind of ['list', 'quote', 'paragraph']) for (const kb of upTo([50, 200, 1024])) texts.push([`one ${kind}, ${kb} KB`, longBlock(kind, kb * 1024)]);
  }
  console.log('| text | characters | fromMarkdown in the engine (median) | ms per KB |\n|---|---|---|---|');
  for (const [name, text] of texts) {
    const times = [];
    for (let round = 0; round < rounds; round++) {
      times.push(await editor.run('(text) => window.engine.timeFromMarkdown(text)', [text], 30 * 60_000));
    }
    const ms = median(times);
    console.log(`| ${name} | ${text.length} | ${ms.toFixed(1)} ms | ${(ms / (text.length / 1024)).toFixed(3)} |`);
  }
} finally {
  await editor.close();
}
