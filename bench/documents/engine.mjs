// The notes editor in the engine (WebKitGTK's MiniBrowser under WebKitWebDriver) on three real notes:
// the panel's own open (render, draw, layout, until the frame after it), one save after a keystroke,
// the keystroke (from the key reaching the page until it has run what the key queued: two frames,
// and the longest frame gap meanwhile) beside the same key in a plain editable element holding
// marked's HTML of the same text, the page's own script time for it (its listeners, frame
// callbacks, timers and tasks, timed around each call; of it, the surface's input pass), marked.parse
// + innerHTML alone in the engine, and marked.parse in Node beside it. Medians of 5
// (ZORVA_BENCH_ROUNDS); marked in the engine takes minutes a round on the 1 MB note, so --rounds-1mb
// sets its own rounds and --skip-1mb leaves it out.
//   bench/documents/run engine [--skip-1mb] [--rounds-1mb N] [--only readme|spec|1mb]
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { parseArgs } from 'node:util';
import { KEY, openEditorPage, root } from '../../tests/engine/harness.mjs';
import { benchNotes } from '../../tests/engine/texts.mjs';

const { values } = parseArgs({
  options: { 'skip-1mb': { type: 'boolean', default: false }, 'rounds-1mb': { type: 'string' }, only: { type: 'string' } },
});
const rounds = Number(process.env.ZORVA_BENCH_ROUNDS ?? 5);
const require = createRequire(join(root, 'frontend/package.json'));
const { marked } = await import(pathToFileURL(require.resolve('marked')).href);

const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
const seconds = (ms) => (ms >= 1000 ? `${(ms / 1000).toFixed(2)} s` : `${ms.toFixed(ms < 10 ? 2 : 0)} ms`);
const LONG = 60 * 60_000;
const CARET_AT_END =
  '() => { const s = document.querySelector("[data-testid=file-preview-surface]"); s.focus(); const r = document.createRange(); r.selectNodeContents(s); r.collapse(false); const sel = getSelection(); sel.removeAllRanges(); sel.addRange(r); }';

// --only readme|spec|1mb times one note.
// Progress on stderr: a round of the 1 MB note takes many minutes.
const step = (note, round, what, list) => console.error(`[bench] ${note.short} round ${round + 1}: ${what} ${seconds(list.at(-1))}`);
const notes = benchNotes().filter((note) => !(values['skip-1mb'] && note.short === '1mb') && (!values.only || values.only === note.short));
const editor = await openEditorPage();
const rows = [];
try {
  for (const note of notes) {
    const open = [];
    const save = [];
    const input = [];
    const plain = [];
    const frame = [];
    const script = [];
    const pass = [];
    const passSave = [];
    const engineMarked = [];
    const nodeMarked = [];
    const noteRounds = note.short === '1mb' && values['rounds-1mb'] ? Number(values['rounds-1mb']) : rounds;
    for (let round = 0; round < noteRounds; round++) {
      await editor.reset(LONG);
      open.push((await editor.mount('a', note.text, LONG)).ms);
      step(note, round, 'open', open);
      // A keystroke at the note's end, then the panel's own save of it.
      await editor.run(CARET_AT_END, [], LONG);
      await editor.settle(LONG);
      await editor.run('() => window.engine.armKeystroke()', [], LONG);
      await editor.press([KEY.END, 'x'], LONG);
      const cost = await editor.run('() => window.engine.keystrokeCost()', [], LONG);
      if (cost) {
        input.push(cost.sinceKey);
        frame.push(cost.longestFrame);
        script.push(cost.script);
        pass.push(cost.pass);
      }
      save.push((await editor.save('a', LONG)).ms);
      // The same key in a plain editable element holding marked's HTML of the same text.
      await editor.reset(LONG);
      await editor.run('(text) => window.engine.mountPlain("a", text)', [note.text], LONG);
      await editor.run(CARET_AT_END, [], LONG);
      await editor.settle(LONG);
      await editor.run('() => window.engine.armKeystroke()', [], LONG);
      await editor.press([KEY.END, 'x'], LONG);
      const plainCost = await editor.run('() => window.engine.keystrokeCost()', [], LONG);
      if (plainCost) plain.push(plainCost.sinceKey);
      if (cost) passSave.push(cost.pass + save.at(-1));
      step(note, round, 'keystroke and save', save);
      await editor.reset(LONG);
      const parsed = await editor.run('(text) => window.engine.timeMarked(text)', [note.text], LONG);
      engineMarked.push(parsed.parse + parsed.inner);
      const started = performance.now();
      marked.parse(note.text, { async: false });
      nodeMarked.push(performance.now() - started);
    }
    const row = {
      note: `${note.name}, ${(note.text.length / 1024).toFixed(0)} K characters${noteRounds === rounds ? '' : ` (${noteRounds} round${noteRounds > 1 ? 's' : ''})`}`,
      open: median(open),
      input: input.length ? median(input) : NaN,
      plain: plain.length ? median(plain) : NaN,
      frame: frame.length ? median(frame) : NaN,
      script: script.length ? median(script) : NaN,
      pass: pass.length ? median(pass) : NaN,
      passSave: passSave.length ? median(passSave) : NaN,
      save: median(save),
      engineMarked: median(engineMarked),
      nodeMarked: median(nodeMarked),
    };
    rows.push(row);
    console.error(`[bench] ${note.short}: ${JSON.stringify(row)}`);
  }
} finally {
  await editor.close();
}

console.log(`medians of ${rounds}, in the engine unless said otherwise`);
console.log('| note | open (render, draw, layout) | keystroke: two frames (longest frame) | the same key in a plain editable holding marked HTML (panel / plain) | its script in the page (of it the input pass) | one save after it | input pass + save | `marked.parse` + `innerHTML` alone | `marked.parse` in Node |');
console.log('|---|---|---|---|---|---|---|---|---|');
for (const r of rows) {
  console.log(`| ${r.note} | ${seconds(r.open)} | ${seconds(r.input)} (${seconds(r.frame)}) | ${seconds(r.plain)} (${(r.input / r.plain).toFixed(2)}x) | ${seconds(r.script)} (${seconds(r.pass)}) | ${seconds(r.save)} | ${seconds(r.passSave)} | ${seconds(r.engineMarked)} | ${seconds(r.nodeMarked)} |`);
}
