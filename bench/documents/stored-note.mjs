// The note format's reading and one keystroke's writing in the engine, at 50 KB, 200 KB and 1 MB
// of real text (the linearity texts): `readStoredNote` (the note read, each block's text made
// ready) and one keystroke (a paragraph changed: written, read back alone, the note counted), then
// the note's text joined, as a save needs it. Medians of ZORVA_BENCH_ROUNDS (3).
// The page's clock counts whole milliseconds.
//   tests/engine/run bench/documents/stored-note.mjs
import { openEditorPage } from '../../tests/engine/harness.mjs';
import { leading, moduleText, readmes, SPEC_PATH } from '../../tests/engine/texts.mjs';

const rounds = Number(process.env.ZORVA_BENCH_ROUNDS ?? 3);
const sources = [moduleText(SPEC_PATH), ...readmes().map(([, text]) => text)];
let all = '';
while (all.length < 1024 * 1024) all += `${sources.join('\n\n')}\n\n`;
const texts = [
  ['the CommonMark spec text', moduleText(SPEC_PATH)],
  ...[50, 200, 1024].map((kb) => [`${kb} KB of spec text and READMEs`, leading(all, kb * 1024)]),
];

const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
const editor = await openEditorPage();
try {
  console.log(`medians of ${rounds}, in the engine`);
  console.log('| text | characters | blocks | fromMarkdown | readStoredNote | ms per KB | keystroke: write one block and count | join the text |\n|---|---|---|---|---|---|---|---|');
  for (const [name, text] of texts) {
    const read = [];
    const key = [];
    const join = [];
    const plain = [];
    let blocks = 0;
    for (let round = 0; round < rounds; round++) {
      plain.push(await editor.run('(text) => window.engine.timeFromMarkdown(text)', [text], 30 * 60_000));
      const t = await editor.run('(text) => window.engine.timeStoredNote(text)', [text], 30 * 60_000);
      if (!t.same) throw new Error('the counts do not match the text');
      read.push(t.read);
      key.push(t.write);
      join.push(t.join);
      blocks = t.blocks;
    }
    const kb = text.length / 1024;
    console.log(`| ${name} | ${text.length} | ${blocks} | ${median(plain).toFixed(0)} ms | ${median(read).toFixed(0)} ms | ${(median(read) / kb).toFixed(2)} | ${median(key).toFixed(1)} ms | ${median(join).toFixed(1)} ms |`);
  }
} finally {
  await editor.close();
}
