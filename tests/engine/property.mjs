// A save never changes what the member sees, tried in the engine itself: seeded random editing
// sequences of real key presses, clicks, the toolbar's own commands on ranges, a real paste of the
// X clipboard and a drop of text, on empty notes and on pieces of real Markdown documents. After
// each sequence the panel saves; a second panel opens the saved text (the text the panel's next
// save writes, when the sequence left nothing to write); both surfaces must show the same
// characters with the same marks in the same kinds of block, and the second panel's text must be
// the first save again. A failing sequence is shrunk to its smallest and printed with its seed.
//
//   tests/engine/run property [--runs N] [--seed S] [--path P] [--budget SECONDS] [--verbose]
//
// --seed and --path replay a printed failure (--verbose adds both surfaces' markup). --explore runs
// every sequence without stopping, shrinks each failing one (the first --shrink of them) and prints
// the failures grouped by the shape of their smallest sequence; --leave-out rule,paste,… leaves those
// toolbar buttons or steps out, so that a known failure does not hide the others (for exploring
// only). ZORVA_ENGINE_RUNS, ZORVA_ENGINE_SEED and ZORVA_ENGINE_BUDGET_S are the same settings.
import { spawn, spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { parseArgs } from 'node:util';
import { DriverUnreachable, KEY, openEditorPage, root } from './harness.mjs';
import { blocks, moduleText, readmes, SPEC_PATH } from './texts.mjs';

const fc = createRequire(join(root, 'frontend/package.json'))('fast-check');

const { values: options } = parseArgs({
  options: {
    runs: { type: 'string', default: process.env.ZORVA_ENGINE_RUNS ?? '300' },
    seed: { type: 'string', default: process.env.ZORVA_ENGINE_SEED },
    path: { type: 'string' },
    budget: { type: 'string', default: process.env.ZORVA_ENGINE_BUDGET_S ?? '420' },
    verbose: { type: 'boolean', default: false },
    explore: { type: 'boolean', default: false },
    shrink: { type: 'string', default: '40' },
    'leave-out': { type: 'string', default: '' },
  },
});

// Real documents, as pieces of a few whole blocks: a sequence over a whole spec would spend its
// time drawing, not editing.
const SOURCES = [[SPEC_PATH, moduleText(SPEC_PATH)], ...readmes()].map(([name, text]) => ({ name, blocks: blocks(text) }));
const EXCERPT_LIMIT = 1_500;

function startText(start) {
  if (!start) return '';
  const source = SOURCES[start.source % SOURCES.length];
  const from = start.at % source.blocks.length;
  let text = '';
  for (const block of source.blocks.slice(from, from + start.count)) {
    const next = text ? `${text}\n\n${block}` : block;
    if (text && next.length > EXCERPT_LIMIT) break;
    text = next.slice(0, EXCERPT_LIMIT * 2);
  }
  return text;
}

// --- What a member does -------------------------------------------------------------------------

const PIECES = ['a', 'word', 'Ünï', 'é', 'ß', '日本', '😀', 'x1', '*', '**', '_', '[', ']', '(', ')', '<', '>', '#', '`', '|', '\\', '!', '~', '-', '+', ' ', '  ', '1.', '&', '<b>', 'http://e.x'];
const text = fc.array(fc.constantFrom(...PIECES), { minLength: 1, maxLength: 5 }).map((parts) => parts.join(''));
const lines = fc.array(text, { minLength: 1, maxLength: 3 }).map((parts) => parts.join('\n'));
const at = fc.integer({ min: 0, max: 1000 }); // where, in thousandths of the shown text

const KEYS = {
  Enter: [KEY.ENTER],
  'Shift+Enter': [KEY.SHIFT, KEY.ENTER],
  Backspace: [KEY.BACKSPACE],
  Delete: [KEY.DELETE],
  Left: [KEY.LEFT],
  Right: [KEY.RIGHT],
  Up: [KEY.UP],
  Down: [KEY.DOWN],
  Home: [KEY.HOME],
  End: [KEY.END],
  'Ctrl+B': [KEY.CONTROL, 'b'],
  'Ctrl+I': [KEY.CONTROL, 'i'],
  'Ctrl+U': [KEY.CONTROL, 'u'],
  'Ctrl+Z': [KEY.CONTROL, 'z'],
};
const MOVES = ['Left', 'Right', 'Up', 'Down', 'Home', 'End'];

// The toolbar: a menu (by its opener's name) and the entries inside it, or a button of its own.
const TOOLS = {
  format: { label: 'Text format', menu: true },
  colors: { label: 'Text and highlight colors', menu: true },
  layout: { label: 'Layout', menu: true },
  rule: { label: 'Horizontal rule' },
  smaller: { label: 'Decrease font size' },
  larger: { label: 'Increase font size' },
};

const leftOut = new Set(options['leave-out'].split(',').filter(Boolean));
const kept = (step) => !leftOut.has(step.k) && !(step.k === 'tool' && leftOut.has(step.tool));
const command = fc.oneof(
  { weight: 5, arbitrary: fc.record({ k: fc.constant('type'), text }) },
  { weight: 3, arbitrary: fc.record({ k: fc.constant('key'), key: fc.constantFrom('Enter', 'Shift+Enter', 'Backspace', 'Delete', ...MOVES), n: fc.integer({ min: 1, max: 3 }) }) },
  { weight: 2, arbitrary: fc.record({ k: fc.constant('select'), key: fc.constantFrom(...MOVES), n: fc.integer({ min: 1, max: 6 }) }) },
  { weight: 2, arbitrary: fc.record({ k: fc.constant('click'), at }) },
  { weight: 2, arbitrary: fc.record({ k: fc.constant('key'), key: fc.constantFrom('Ctrl+B', 'Ctrl+I', 'Ctrl+U', 'Ctrl+Z'), n: fc.constant(1) }) },
  { weight: 3, arbitrary: fc.record({ k: fc.constant('tool'), tool: fc.constantFrom(...Object.keys(TOOLS)), pick: fc.nat(40) }) },
  { weight: 1, arbitrary: fc.record({ k: fc.constant('paste'), text: lines }) },
  { weight: 1, arbitrary: fc.record({ k: fc.constant('drop'), at, text }) },
);

const scenario = fc.record({
  start: fc.option(fc.record({ source: fc.nat(), at: fc.nat(), count: fc.integer({ min: 1, max: 5 }) }), { freq: 4 }),
  at,
  commands: fc.array(leftOut.size ? command.filter(kept) : command, { minLength: 1, maxLength: 14 }),
});

function show(step) {
  switch (step.k) {
    case 'type':
      return `type ${JSON.stringify(step.text)}`;
    case 'key':
      return step.n > 1 ? `${step.key} ×${step.n}` : step.key;
    case 'select':
      return `Shift+${step.key} ×${step.n}`;
    case 'click':
      return `click at ${step.at / 10}%`;
    case 'tool':
      return `toolbar ${step.tool}${TOOLS[step.tool].menu ? ` entry ${step.pick}${step.label ? ` "${step.label}"` : ''}` : ''}`;
    case 'paste':
      return `paste ${JSON.stringify(step.text)}`;
    case 'drop':
      return `drop ${JSON.stringify(step.text)} at ${step.at / 10}%`;
  }
  return JSON.stringify(step);
}

export function showScenario(s, note = startText(s.start)) {
  const source = s.start ? `${SOURCES[s.start.source % SOURCES.length].name}, blocks from ${s.start.at % SOURCES[s.start.source % SOURCES.length].blocks.length} (${s.start.count})` : 'an empty note';
  return [`start: ${source}: ${JSON.stringify(note)}`, `click at ${s.at / 10}%`, ...s.commands.map(show)].map((line) => `  ${line}`).join('\n');
}

// --- The X clipboard, set as another window would ---------------------------------------------

let clipboardOwner = null;
function dropClipboard() {
  if (clipboardOwner && clipboardOwner.exitCode === null) clipboardOwner.kill('SIGKILL');
  clipboardOwner = null;
}
process.on('exit', dropClipboard);

async function setClipboard(value) {
  dropClipboard();
  // -quiet keeps xclip in the foreground, serving the selection, until it is ended here.
  clipboardOwner = spawn('xclip', ['-quiet', '-selection', 'clipboard', '-i'], { stdio: ['pipe', 'ignore', 'ignore'] });
  clipboardOwner.stdin.end(value);
  for (let attempt = 0; attempt < 50; attempt++) {
    const read = spawnSync('xclip', ['-selection', 'clipboard', '-o'], { encoding: 'utf8', timeout: 2000 });
    if (read.status === 0 && read.stdout === value) return;
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  throw new Error('the X clipboard did not take the text');
}

// --- Comparing what two surfaces show -----------------------------------------------------------

function cells(runs) {
  const out = [];
  for (const run of runs) for (const c of run.text) out.push({ c, marks: run.marks, block: run.block });
  return out;
}

const textOf = (list, from, to) => list.slice(Math.max(0, from), to).map((cell) => cell.c).join('');

function firstDifference(a, b) {
  const length = Math.max(a.length, b.length);
  for (let i = 0; i < length; i++) {
    const x = a[i];
    const y = b[i];
    if (!x || !y || x.c !== y.c) return { i, what: 'text' };
    if (x.marks !== y.marks) return { i, what: 'marks' };
    if (x.block !== y.block) return { i, what: 'block' };
  }
  return null;
}

function describeDifference(a, b, d) {
  const cell = (c) => (c ? `${JSON.stringify(c.c)} [${c.marks || '-'}] in [${c.block || 'paragraph'}]` : 'nothing');
  return [
    `the ${d.what} differs at character ${d.i}:`,
    `  editing: …${JSON.stringify(textOf(a, d.i - 30, d.i + 30))}…  ${cell(a[d.i])}`,
    `  reopened: …${JSON.stringify(textOf(b, d.i - 30, d.i + 30))}…  ${cell(b[d.i])}`,
  ].join('\n');
}

// --- One sequence ------------------------------------------------------------------------------

let editor = await openEditorPage();
let restarts = 0;
const budget = Number(options.budget) * 1000;
const started = Date.now();
let sequences = 0;

async function runTool(step) {
  const tool = TOOLS[step.tool];
  const button = await editor.toolbarButton('a', tool.label);
  if (!button) throw new Error(`the toolbar shows no "${tool.label}" button`);
  // A menu left open by the step before stays open: its opener would close it.
  if (!button.expanded) await editor.session.click(button.element);
  if (!tool.menu) return;
  const entries = await editor.session.findAll('css selector', '[data-slot="a"] [role="menu"] button');
  if (!entries.length) throw new Error(`the ${step.tool} menu shows no entries`);
  const entry = entries[step.pick % entries.length];
  step.label = await editor.session.execute('const b = arguments[0]; return b.getAttribute("aria-label") || b.textContent.trim();', [editor.session.references.get(entry)]);
  await editor.session.click(entry);
}

async function perform(step) {
  switch (step.k) {
    case 'type':
      return editor.press([step.text]);
    case 'key':
      return editor.press(Array.from({ length: step.n }, () => KEYS[step.key]));
    case 'select':
      return editor.press(Array.from({ length: step.n }, () => [KEY.SHIFT, KEYS[step.key][0]]));
    case 'click':
      return editor.focusAt('a', step.at / 1000);
    case 'tool':
      return runTool(step);
    case 'paste':
      await setClipboard(step.text);
      return editor.press([[KEY.CONTROL, 'v']]);
    case 'drop':
      return editor.run('(f, text) => window.engine.dropText("a", f, text)', [step.at / 1000, step.text]);
  }
}

// A browser that stops answering (it has crashed under WebDriver a few times in hundreds of
// sequences) is started again and the sequence tried once more: that is no verdict on the editor.
async function check(s) {
  for (let attempt = 0; ; attempt++) {
    try {
      return await checkOnce(s);
    } catch (error) {
      if (!(error instanceof DriverUnreachable) || attempt > 0) throw error;
      restarts += 1;
      console.error(`[engine] the browser stopped answering (${error.message.split('\n')[0]}); starting it again`);
      await editor.close().catch(() => {});
      editor = await openEditorPage();
    }
  }
}

async function checkOnce(s) {
  sequences += 1;
  await editor.reset();
  const note = startText(s.start);
  await editor.mount('a', note);
  await editor.focusAt('a', s.at / 1000);
  for (const step of s.commands) {
    await perform(step);
    await editor.settle();
  }
  // Leave any menu the last step opened, as a member clicking back into the text would.
  await editor.press([KEY.ESCAPE]);
  await editor.settle();
  // An empty line has no stored form: it stays only while the caret is in it, so the caret leaves it
  // (a click on the first character) and the line must go then.
  const empty = await editor.emptyLines('a');
  const leftEmptyLine = empty.caret >= 0;
  // Nor have spaces typed at a line's end: they stay only while the caret is after them.
  const afterSpaces = await editor.run(() => {
    const selection = document.getSelection();
    const node = selection?.isCollapsed ? selection.focusNode : null;
    return !!node && node.nodeType === Node.TEXT_NODE && selection.focusOffset === node.data.length && /[ \t]$/.test(node.data);
  });
  if (leftEmptyLine || afterSpaces) {
    await editor.focusAt('a', 0);
    await editor.settle();
  }
  // (A note with no text has nowhere else for the caret to go.)
  const stayed = leftEmptyLine ? (({ lines, caret }) => lines.filter((line) => line !== caret))(await editor.emptyLines('a')) : [];
  const first = await editor.save('a');
  const editing = cells(await editor.describe('a'));
  const editingHtml = options.verbose ? await editor.html('a') : '';
  // When the sequence left nothing to write, the note's own text is still what is stored; the first
  // save is then the one the panel makes at the next edit, in the format's own spelling.
  const firstSave = first.wrote ? first.text : await editor.serialize('a');
  await editor.mount('b', firstSave);
  const reopened = cells(await editor.describe('b'));
  const again = await editor.serialize('b');
  const problems = [];
  if (stayed.length) problems.push(`an empty line stays after the caret left it (lines ${stayed.join(', ')})`);
  const d = firstDifference(editing, reopened);
  if (d) problems.push(describeDifference(editing, reopened, d));
  if (again !== firstSave) problems.push(`saving the reopened note changes it:\n  first save:  ${JSON.stringify(firstSave)}\n  second save: ${JSON.stringify(again)}`);
  if (problems.length) {
    const detail = [
      ...problems,
      `sequence:\n${showScenario(s, note)}${leftEmptyLine || afterSpaces ? `\n  (the caret then left the ${leftEmptyLine ? 'empty line it stood in' : 'spaces it stood after'}: click at 0%)` : ''}`,
      `saved: ${JSON.stringify(firstSave)}${first.wrote ? '' : ' (written at the next edit: the sequence left nothing to write)'}`,
      ...(options.verbose ? [`surface while editing: ${editingHtml}`, `surface reopened: ${await editor.html('b')}`] : []),
    ];
    throw new Error(detail.join('\n'));
  }
}

const parameters = {
  numRuns: Number(options.runs),
  interruptAfterTimeLimit: budget,
  markInterruptAsFailure: false,
  ...(options.seed !== undefined ? { seed: Number(options.seed) } : {}),
  ...(options.path !== undefined ? { path: options.path } : {}),
};
// The shape of a sequence: its steps without their texts and places.
const shape = (s) =>
  [s.start ? 'document' : 'empty', ...s.commands.map((c) => (c.k === 'tool' ? `${c.tool}:${c.label ?? c.pick}` : c.k === 'key' || c.k === 'select' ? `${c.k}:${c.key}` : c.k))].join(' ');

async function explore() {
  const seed = options.seed !== undefined ? Number(options.seed) : Date.now() ^ (Math.random() * 0x100000000);
  const failing = [];
  let index = 0;
  const recording = fc.asyncProperty(scenario, async (s) => {
    const at = index++;
    try {
      await check(s);
    } catch {
      failing.push(at);
    }
    return true;
  });
  await fc.check(recording, { seed, numRuns: Number(options.runs), interruptAfterTimeLimit: budget });
  console.log(`[engine] explore: ${failing.length} of ${index} sequences failed (seed ${seed})`);
  // Each failure shrunk (the first --shrink of them, 30 s each), a class printed when first met.
  const classes = new Map();
  for (const at of failing.slice(0, Number(options.shrink))) {
    const result = await fc.check(fc.asyncProperty(scenario, check), { seed, path: String(at), interruptAfterTimeLimit: 30_000 });
    if (!result.failed) continue;
    const [smallest] = result.counterexample;
    const message = String(result.errorInstance?.message ?? result.errorInstance);
    const key = `${message.split('\n')[0].replace(/character \d+/, 'character N')} | ${shape(smallest)}`;
    const found = classes.get(key);
    if (found) {
      found.count += 1;
      continue;
    }
    classes.set(key, { count: 1 });
    console.log(`\n=== ${key}\nreplay: tests/engine/run property --seed ${seed} --path "${result.counterexamplePath}"\n${message}`);
  }
  console.log(`\n[engine] explore: classes met (shrunk failures each):`);
  for (const [key, found] of [...classes].sort((a, b) => b[1].count - a[1].count)) console.log(`  ${found.count}× ${key}`);
  return failing.length ? 1 : 0;
}

async function assertProperty() {
  const result = await fc.check(fc.asyncProperty(scenario, check), parameters);
  const seconds = ((Date.now() - started) / 1000).toFixed(0);
  if (result.failed) {
    console.log(fc.defaultReportMessage(result));
    console.log(String(result.errorInstance?.message ?? result.errorInstance ?? ''));
    console.log(`[engine] property FAILED after ${result.numRuns} sequences (${result.numShrinks} shrinks, ${sequences} runs in ${seconds}s); replay with: tests/engine/run property --seed ${result.seed} --path "${result.counterexamplePath}"`);
    return 1;
  }
  const note = result.interrupted ? ` (the ${budget / 1000}s budget ended it; ${parameters.numRuns} were asked)` : '';
  const again = restarts ? `; the browser was started again ${restarts} time(s)` : '';
  console.log(`[engine] property held for ${result.numRuns} sequences in ${seconds}s, seed ${result.seed}${note}${again}`);
  return 0;
}

let status = 1;
try {
  status = options.explore ? await explore() : await assertProperty();
} finally {
  dropClipboard();
  await editor.close();
}
process.exit(status);
