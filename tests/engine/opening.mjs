// A long note in the engine: it opens with its first screens drawn and takes keys at once, while
// the rest is drawn in the frames after. Keys typed then (real X events, as a member types them
// right after the note appears) all land where they were typed and are saved with the whole note;
// a chord that needs the whole drawing (select all) acts on the whole note; and once drawn to its
// end, the surface shows exactly what the note holds.
import { spawnSync } from 'node:child_process';
import { openEditorPage } from './harness.mjs';
import { benchNotes } from './texts.mjs';

const xdotool = (...args) => {
  const done = spawnSync('xdotool', args, { encoding: 'utf8' });
  if (done.status !== 0) throw new Error(`xdotool ${args.join(' ')}: ${done.stderr || done.error}`);
};
const type = (text) => xdotool('type', '--delay', '0', text);
const LONG = 10 * 60_000;

const FIRST = 'First paragraph here.';
const note = `# Notes\n\n${FIRST}\n\n${benchNotes().find((n) => n.short === '1mb').text}`;

const editor = await openEditorPage();
const failures = [];
const check = (name, ok, detail) => {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${name}`);
  if (!ok) failures.push(`${name}: ${detail}`);
};
const short = (text) => (text.length > 200 ? `${JSON.stringify(text.slice(0, 120))}… (${text.length} characters)` : JSON.stringify(text));

/** Opens the note; notes in the page when its first key comes and when it is drawn to its end. */
async function openWatched() {
  await editor.reset(LONG);
  await editor.mount('a', note, LONG);
  await editor.run(() => {
    window.watched = { key: null, drawn: null, blocks: 0, shown: 0 };
    document.addEventListener('keydown', () => (window.watched.key ??= performance.now()), { capture: true });
    const surface = document.querySelector('[data-slot="a"] [data-testid="file-preview-surface"]');
    window.watched.shown = surface.childNodes.length;
    window.engine.drawn('a').then(() => (window.watched.drawn = performance.now()));
  });
}
const watched = () => editor.run(() => window.watched);
const drawnToEnd = () => editor.session.until('the note drawn to its end', async () => (await watched()).drawn !== null, LONG);

try {
  const stored = await editor.run('(text) => window.engine.storedText(text)', [note], LONG);

  // Typing at the end of the first paragraph at once, a new line, more typing.
  await openWatched();
  await editor.run((first) => {
    const surface = document.querySelector('[data-slot="a"] [data-testid="file-preview-surface"]');
    surface.focus();
    const line = [...surface.children].find((child) => child.textContent === first);
    const range = document.createRange();
    range.selectNodeContents(line);
    range.collapse(false);
    getSelection().removeAllRanges();
    getSelection().addRange(range);
  }, [FIRST]);
  // Words the note does not hold, so that their arrival can be waited for.
  type(' typed qzv at once');
  xdotool('key', 'Return');
  type('A new qzw line');
  await drawnToEnd();
  await editor.session.until('the keys read in', async () => (await editor.serialize('a')).includes('A new qzw line'), LONG);
  let seen = await watched();
  check('the keys came while the rest of the note was drawn', seen.key !== null && seen.key < seen.drawn, JSON.stringify(seen));
  let { text } = await editor.save('a', LONG);
  const expected = stored.replace(FIRST, `${FIRST} typed qzv at once\n\nA new qzw line`);
  check('every key typed right after the open is saved where it was typed, with the whole note', text === expected, `saved ${short(text)}, expected ${short(expected)}`);
  const shown = await editor.serialize('a');
  check('drawn to its end, the surface shows what the note holds', shown === text, `shown ${short(shown)}`);

  // Select all right after the open, and typing over it: the whole note goes, not only what was drawn.
  await openWatched();
  await editor.focusAt('a', 0.01);
  xdotool('key', '--clearmodifiers', 'ctrl+a');
  type('Qzvx replaced');
  await drawnToEnd();
  // A key after select all costs the engine a whole long surface's work: each may take a while.
  await editor.session.until('the keys read in', async () => (await editor.serialize('a')).includes('Qzvx replaced'), LONG);
  seen = await watched();
  check('select all came while the rest of the note was drawn', seen.key !== null && seen.key < seen.drawn, JSON.stringify(seen));
  ({ text } = await editor.save('a', LONG));
  // The line typed over everything takes the first line's kind (here a heading).
  check('select all and typing right after the open replaces the whole note', /^(#+ )?Qzvx replaced$/.test(text), `saved ${short(text)}`);
} finally {
  await editor.close();
}
if (failures.length) {
  console.log(failures.join('\n'));
  console.log(`[engine] opening: ${failures.length} checks failed`);
  process.exit(1);
}
console.log('[engine] opening: all checks passed');
