// The panel's own editing in the engine: undo and redo take back and bring again whole steps (a
// typing run, a command), Ctrl+B, Ctrl+I and Ctrl+U are the panel's marks, and a list made on the
// line after coloured text is what it is stored as. Each case saves, opens the saved text in a
// second panel, and both must show the same; the saved text must be the one expected.
import { KEY, openEditorPage } from './harness.mjs';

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

const editor = await openEditorPage();
const failures = [];
try {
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
} finally {
  await editor.close();
}
if (failures.length) {
  console.log(failures.join('\n'));
  console.log(`[engine] editing: ${failures.length} of ${CASES.length} cases failed`);
  process.exit(1);
}
console.log(`[engine] editing passed`);
