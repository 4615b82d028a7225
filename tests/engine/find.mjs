// Find and replace in the engine, on a note of a few hundred paragraphs: keys typed into the find
// field stay there while the note is searched, a click on the replace field right after them takes
// the next keys, Replace All changes only what reads as the match on one line (never across a line
// break), and one Ctrl+Z in the surface takes it all back.
import { spawnSync } from 'node:child_process';
import { KEY, openEditorPage } from './harness.mjs';

// A member's typing, through the display server as the window takes it: the keys do not wait for
// the page to take each one, as the driver's keys do.
const xdotool = (...args) => {
  const done = spawnSync('xdotool', args, { encoding: 'utf8' });
  if (done.status !== 0) throw new Error(`xdotool ${args.join(' ')}: ${done.stderr || done.error}`);
};
const type = (text) => xdotool('type', '--delay', '20', text);

const PARAGRAPHS = 800;
const note = Array.from(
  { length: PARAGRAPHS },
  (_, i) => `Section ${i + 1} has a **he**ading of its own and is relevant to the\nabove CVE list.`,
).join('\n\n');

const editor = await openEditorPage();
const failures = [];
const check = (name, ok, detail) => {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${name}`);
  if (!ok) failures.push(`${name}: ${detail}`);
};
const fields = () =>
  editor.run(() => {
    const value = (label) => document.querySelector(`[data-slot="a"] input[aria-label="${label}"]`)?.value ?? null;
    return { find: value('Find'), replace: value('Replace'), focused: document.activeElement?.getAttribute('aria-label') ?? null };
  });
const count = () => editor.run(() => document.querySelector('[data-slot="a"] .file-preview-find__count')?.textContent ?? '');

try {
  await editor.mount('a', note, 60_000);
  const original = await editor.serialize('a');
  await editor.clickIn('a', 'button[title="Find and replace"]');

  type('heading');
  await editor.session.until('the keys taken', async () => {
    const now = await fields();
    return now.find.length + now.replace.length >= 'heading'.length;
  });
  let seen = await fields();
  check('typed into Find, the keys stay in Find', seen.find === 'heading' && seen.replace === '' && seen.focused === 'Find', JSON.stringify(seen));

  // A new find text typed with no wait between keys, and at once a click on Replace and its text:
  // the click must not take keys still waiting for the page (a select-all in Find holds it). Some
  // rounds, as the click overtakes them only some of the time.
  const rounds = [];
  for (const word of ['head', 'ading', 'he', 'hea']) {
    await editor.clickIn('a', 'input[aria-label="Find"]');
    xdotool('key', '--clearmodifiers', 'ctrl+a');
    xdotool('type', '--delay', '0', word);
    await editor.clickIn('a', 'input[aria-label="Replace"]');
    xdotool('key', '--clearmodifiers', 'ctrl+a');
    type('X');
    await editor.session.until('the keys taken', async () => {
      const now = await fields();
      return now.replace.endsWith('X') && now.find.length + now.replace.length >= word.length + 1;
    }).catch(() => {});
    await editor.settle();
    seen = await fields();
    if (seen.find !== word || seen.replace !== 'X') rounds.push(`${word}: ${JSON.stringify(seen)}`);
  }
  check('a click on Replace right after typing in Find with no waits', rounds.length === 0, rounds.join('; '));

  // "he" in bold with the "a" after it once in each paragraph; "the" / "above" on two lines never.
  await editor.session.until('the search done', async () => (await count()) !== '');
  const counted = await count();
  check('each paragraph has one match', counted === `1 of ${PARAGRAPHS}`, counted);
  await editor.clickIn('a', '.file-preview-find button:nth-of-type(4)');
  await editor.settle();
  const replaced = await editor.serialize('a');
  const expected = original.replace(/\*\*he\*\*ading/g, '**X**ding');
  check('Replace All changes only what reads as the match', replaced === expected, `first paragraph ${JSON.stringify(replaced.split('\n\n')[0])}`);

  await editor.focusAt('a', 0.5);
  await editor.press([[KEY.CONTROL, 'z']]);
  await editor.settle();
  const undone = await editor.serialize('a');
  check('one Ctrl+Z takes Replace All back', undone === original, `first paragraph ${JSON.stringify(undone.split('\n\n')[0])}`);
} finally {
  await editor.close();
}
if (failures.length) {
  console.log(failures.join('\n'));
  console.log(`[engine] find: ${failures.length} checks failed`);
  process.exit(1);
}
console.log('[engine] find passed');
