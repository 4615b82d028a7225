// The panel's own editing in the engine: undo and redo take back and bring again whole steps (a
// typing run, a command), Ctrl+B, Ctrl+I and Ctrl+U are the panel's marks, and a list made on the
// line after coloured text is what it is stored as. Each case saves, opens the saved text in a
// second panel, and both must show the same; the saved text must be the one expected. The
// toolbar's rule, size and strike are also tried with keys typed as a member types them: real
// key events from the display server, with no wait between them.
import { spawnSync } from 'node:child_process';
import { KEY, openEditorPage } from './harness.mjs';

const xdotool = (...args) => {
  const done = spawnSync('xdotool', args, { encoding: 'utf8' });
  if (done.status !== 0) throw new Error(`xdotool ${args.join(' ')}: ${done.stderr || done.error}`);
};

const SHIFT_LEFT = (n) => Array.from({ length: n }, () => [KEY.SHIFT, KEY.LEFT]);
const CTRL = (key) => [KEY.CONTROL, key];

// name, note, steps (keys, or a toolbar click as { click: selector }), the saved text
const CASES = [
  ['undo takes back a typing run as one step', 'one', [[' two three'], [CTRL('z')]], 'one'],
  ['redo brings it again (Ctrl+Shift+Z)', 'one', [[' two'], [CTRL('z')], [[KEY.CONTROL, KEY.SHIFT, 'z']]], 'one two'],
  ['redo with Ctrl+Y', 'one', [[' two'], [CTRL('z')], [CTRL('y')]], 'one two'],
  ['Ctrl+U underlines the selection', 'plain words', [SHIFT_LEFT(5), [CTRL('u')]], 'plain <u>words</u>'],
  ['Ctrl+B twice takes the bold back off', 'plain words', [SHIFT_LEFT(5), [CTRL('b')], [CTRL('b')]], 'plain words'],
  ['Ctrl+I on part of a bold word', '**bold**', [SHIFT_LEFT(2), [CTRL('i')]], null],
  ['undo takes back a toolbar command', 'plain words', [SHIFT_LEFT(5), [CTRL('b')], [CTRL('z')]], 'plain words'],
  [
    'a bullet list on the line after red text',
    '<span style="color:#e57373">red</span>\n\nnext',
    [{ click: 'button[title="Alignment and lists"]' }, { click: '[role="menu"] button:nth-child(4)' }],
    '<span style="color:#e57373">red</span>\n\n- next',
  ],
  ['Enter at the end of red text, then typing', '<span style="color:#e57373">red</span>', [[KEY.ENTER, 'more']], null],
  // The engine makes the span again around what is typed over its text, its style an attribute
  // the page's policy does not apply. A space typed at a line's start is a plain space, which the
  // stored text has no form for.
  [
    'typing over a heading made smaller',
    '# Heading',
    [[[KEY.SHIFT, KEY.HOME]], { click: 'button[title="Decrease font size"]' }, [' a']],
    '# <span style="font-size:14px">a</span>',
  ],
  ['typing after undo goes on from the step before', 'a', [['b'], [CTRL('z')], ['c']], 'ac'],
  // An empty line has no stored form: it stays only while the caret is in it.
  ['Enter twice, then typing', 'a', [[KEY.ENTER, KEY.ENTER, 'b']], 'a\n\nb'],
  ['Ctrl+Z takes back the typing after Enter, not what came before', 'a', [['b', KEY.ENTER, 'c'], [CTRL('z')]], 'ab'],
];

const RULE = '<hr class="file-preview-hr" style="border-color:#333333;border-top-color:#333333" />';
const MENU = '[role="menu"]';
// name, note, steps (keys for `xdotool type` or `xdotool key`, or a toolbar click), the saved text,
// and whether a toolbar menu may stay open at the end.
const TYPED = [
  [
    'after the rule, the caret starts the line after it: Enter and text go below it',
    'Above the rule',
    [{ key: ['End'] }, { click: 'button[title="Horizontal rule"]' }, { type: 'para' }, { key: ['Return'] }, { type: 'next' }],
    `Above the rule\n\n${RULE}\n\npara\n\nnext`,
  ],
  [
    'a rule at the end of a line with one after it: typing starts that line',
    'one\n\ntwo',
    [{ key: ['ctrl+Home', 'End'] }, { click: 'button[title="Horizontal rule"]' }, { type: 'x' }],
    `one\n\n${RULE}\n\nxtwo`,
  ],
  [
    '"+" twice makes the selected text two steps larger',
    'plain words here',
    [{ key: ['End', 'ctrl+shift+Left'] }, { click: 'button[title="Increase font size"]' }, { click: 'button[title="Increase font size"]' }],
    // The second size is set inside the first.
    'plain words <span style="font-size:16px"><span style="font-size:18px">here</span></span>',
  ],
  [
    'a strikethrough colour chosen closes the text format menu',
    'plain words',
    [{ key: ['End', 'ctrl+shift+Left'] }, { click: 'button[title="Text format"]' }, { click: 'button[aria-label="Strikethrough #e57373"]' }, { menuClosed: true }],
    null,
  ],
  [
    'the rule button closes an open menu',
    'plain words',
    [{ key: ['End'] }, { click: 'button[title="Text format"]' }, { click: 'button[title="Horizontal rule"]' }, { menuClosed: true }],
    `plain words\n\n${RULE}`,
  ],
  [
    // The lines of a paragraph parted by breaks are lines to the member: the list takes the caret's.
    'Bullet list on the second line of a paragraph makes that line an item, the caret staying on it',
    'one\ntwo\nthree',
    [{ key: ['ctrl+Home', 'Down', 'End'] }, { click: 'button[title="Alignment and lists"]' }, { click: '[role="menu"] button:nth-child(4)' }, { type: 'X' }],
    'one\n\n- twoX\n\nthree',
  ],
  [
    'a line typed after the chip of a style block left open is stored after it',
    'intro\n\n<style>\np { }',
    // The caret reaches past a chip the note ends with only by a click at its end and the rule.
    [{ clickEnd: '.file-preview-raw' }, { click: 'button[title="Horizontal rule"]' }, { type: 'after' }],
    `intro\n\n<style>\np { }\n</style>\n\n${RULE}\n\nafter`,
  ],
];

const editor = await openEditorPage();
const failures = [];
/** A real click just inside the end of the last line of the element `selector` of editor a. */
async function clickEnd(selector) {
  const point = await editor.run((selector) => {
    const box = document.querySelector(`[data-slot="a"] ${selector}`).getBoundingClientRect();
    return { x: Math.round(box.left + 30), y: Math.round(box.bottom - 3) };
  }, [selector]);
  await editor.session.actions([
    {
      type: 'pointer',
      id: 'mouse',
      parameters: { pointerType: 'mouse' },
      actions: [{ type: 'pointerMove', ...point, origin: 'viewport', duration: 0 }, { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }],
    },
  ]);
}
try {
  for (const [name, note, steps, expected] of TYPED) {
    await editor.reset();
    await editor.mount('a', note);
    await editor.focusAt('a', 0);
    const problems = [];
    for (const step of steps) {
      if (step.click) await editor.clickIn('a', step.click);
      else if (step.clickEnd) await clickEnd(step.clickEnd);
      else if (step.type) xdotool('type', '--delay', '0', step.type);
      else if (step.key) xdotool('key', '--delay', '0', ...step.key);
      else if (step.menuClosed) {
        await editor.settle();
        const open = await editor.run((selector) => document.querySelector(`[data-slot="a"] ${selector}`) !== null, [MENU]);
        if (open) problems.push('a menu is still open');
      }
    }
    // The keys reach the page on their own time: the note is read once the page has taken them all.
    await editor.session.until('the keys taken', async () => {
      await editor.settle();
      return expected === null || (await editor.serialize('a')) === expected;
    }, 3000).catch(() => {});
    const saved = await editor.save('a');
    if (expected !== null && saved.text !== expected) problems.push(`saved ${JSON.stringify(saved.text)}, expected ${JSON.stringify(expected)}`);
    console.log(`${problems.length ? 'FAIL' : 'ok  '} ${name}`);
    if (problems.length) failures.push(`${name}:\n  ${problems.join('\n  ')}`);
  }
  for (const [name, note, steps, expected] of CASES) {
    await editor.reset();
    await editor.mount('a', note);
    await editor.focusAt('a', 1);
    await editor.press([KEY.END]);
    for (const step of steps) {
      if (step.click) await editor.clickIn('a', step.click);
      else await editor.press(step);
      await editor.settle();
    }
    const editing = await editor.describe('a');
    const saved = await editor.save('a');
    await editor.mount('b', saved.text);
    const reopened = await editor.describe('b');
    const problems = [];
    if (expected !== null && saved.text !== expected) problems.push(`saved ${JSON.stringify(saved.text)}, expected ${JSON.stringify(expected)}`);
    if (JSON.stringify(editing) !== JSON.stringify(reopened)) problems.push(`shown while editing:\n    ${JSON.stringify(editing)}\n  reopened:\n    ${JSON.stringify(reopened)}`);
    const again = await editor.serialize('b');
    if (again !== saved.text) problems.push(`a second save writes ${JSON.stringify(again)}`);
    console.log(`${problems.length ? 'FAIL' : 'ok  '} ${name}`);
    if (problems.length) failures.push(`${name}:\n  ${problems.join('\n  ')}`);
  }
  await twoPanes();
  await wideCode();
} finally {
  await editor.close();
}

/** Each pane's status shows the line of its own caret, also while the member works elsewhere. */
async function twoPanes() {
  const name = "two panes: each status bar shows its own caret's line, through a replace in the other's find bar";
  await editor.reset();
  await editor.mount('a', 'one\n\ntwo');
  await editor.mount('b', 'l1\n\nl2\n\nl3\n\nl4');
  const line = (pane) => editor.run((pane) => window.engine.stats(pane)?.currentLine ?? null, [pane]);
  const lines = async () => `a ${await line('a')}, b ${await line('b')}`;
  const seen = [];
  const expect = async (what, wanted) => {
    const now = await editor.session.until(what, async () => {
      await editor.settle();
      const now = await lines();
      return now === wanted ? now : null;
    }, 3000).catch(async () => lines());
    seen.push(`${what}: ${now}${now === wanted ? '' : ` (expected ${wanted})`}`);
    return now === wanted;
  };
  let ok = true;
  await editor.focusAt('b', 0.9);
  ok = (await expect('caret on the last line of b', 'a 1, b 4')) && ok;
  await editor.focusAt('a', 0.9);
  ok = (await expect('caret on the last line of a', 'a 2, b 4')) && ok;
  await editor.clickIn('b', 'button[title="Find and replace"]');
  xdotool('type', '--delay', '0', 'l2');
  await editor.session.until('the match counted', () => editor.run(() => document.querySelector('[data-slot="b"] .file-preview-find__count')?.textContent === '1 of 1'));
  await editor.clickIn('b', 'input[aria-label="Replace"]');
  xdotool('type', '--delay', '0', 'L2');
  await editor.session.until('the replace text taken', () => editor.run(() => document.querySelector('[data-slot="b"] input[aria-label="Replace"]').value === 'L2'));
  await editor.clickIn('b', '.file-preview-find button:nth-of-type(3)');
  ok = (await expect('a match replaced in b, the caret in its find bar', 'a 2, b 4')) && ok;
  const text = await editor.serialize('b');
  if (text !== 'l1\n\nL2\n\nl3\n\nl4') ok = false, seen.push(`b holds ${JSON.stringify(text)}`);
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${name}`);
  if (!ok) failures.push(`${name}:\n  ${seen.join('\n  ')}`);
}
/**
 * A code line wider than the surface scrolls in its own block: the surface never scrolls sideways,
 * which would make it a scrolling box as long as the note that WebKit works over at every key.
 */
async function wideCode() {
  const name = 'a long code line scrolls in its block, not the surface';
  await editor.reset();
  await editor.mount('a', `words\n\n\`\`\`\n${'long_code_line '.repeat(60)}\n\`\`\`\n\nafter`);
  const widths = await editor.run(() => {
    const surface = document.querySelector('[data-slot="a"] [data-testid="file-preview-surface"]');
    const pre = surface.querySelector('pre');
    return { surface: [surface.scrollWidth, surface.clientWidth], pre: pre ? [pre.scrollWidth, pre.clientWidth] : null };
  });
  const ok = widths.surface[0] <= widths.surface[1] && widths.pre !== null && widths.pre[0] > widths.pre[1];
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${name}`);
  if (!ok) failures.push(`${name}:\n  scroll and client widths: ${JSON.stringify(widths)}`);
}
if (failures.length) {
  console.log(failures.join('\n'));
  console.log(`[engine] editing: ${failures.length} of ${CASES.length + TYPED.length + 2} cases failed`);
  process.exit(1);
}
console.log(`[engine] editing passed`);
