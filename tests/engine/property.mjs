// Every key lands where and as it was typed, and a save never changes what the member sees, tried
// in the engine itself with a member's hands: seeded random sequences typed on the display's own
// keyboard and pointer (xdotool), 5 to 120 ms between keys with bursts of fast ones and no wait
// for the page between them, into two panels side by side over one store, with clicks moving
// between them, Enter and Backspace at the edges of lists, quotes, rules, headings and code,
// Ctrl+B/I/U and Ctrl+Z in the middle of typing, the toolbar between bursts, a real paste of the
// X clipboard and a drop of text, on notes made for the sequence and on pieces of real Markdown.
//
// After each sequence each panel saves, and:
// - the note stored must be the one the keys asked for, where that is known from the steps alone
//   (expected.mjs follows typing, marks at a caret, Enter, Backspace, clicks, arrows, Ctrl+Z after
//   a typing run and the toolbar's marks, lists and rule on notes made for the sequence);
// - a panel opening the stored text must show the same characters with the same marks in the same
//   kinds of block as the panel that was typed in, and its own save must be the first save again.
// A failing sequence is shrunk to its smallest and printed with its seed and path.
//
//   tests/engine/run property [--runs N] [--seed S] [--path P] [--budget SECONDS] [--verbose]
//
// --seed and --path replay a printed failure (the keys' timing is the display's, so a race may need
// a few replays; --verbose adds the surfaces' markup). --explore runs every sequence without
// stopping, shrinks each failing one (the first --shrink of them) and prints the failures grouped by
// the shape of their smallest sequence; --leave-out rule,paste,Shift+Enter,… leaves those toolbar
// buttons, steps or keys out, so that a known failure does not hide the others (for exploring only).
// ZORVA_ENGINE_RUNS, ZORVA_ENGINE_SEED and ZORVA_ENGINE_BUDGET_S are the same settings.
// --keys report judges the stored note against the keys and prints each sequence where it differs
// with its replay, without failing on it (the other judgements still fail the run); --keys gate
// (the default) fails on it as on the others.
import { spawn, spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { parseArgs } from 'node:util';
import { compareNotes, Expected, showNote, startNote } from './expected.mjs';
import { DriverUnreachable, keysymOf, openEditorPage, root } from './harness.mjs';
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
    keys: { type: 'string', default: 'gate' },
  },
});

const PANELS = ['left', 'right'];

// --- The notes a sequence starts from -------------------------------------------------------------

// Real documents, as pieces of a few whole blocks: a sequence over a whole spec would spend its
// time drawing, not editing. What the keys make of them is judged by the surfaces alone.
const SOURCES = [[SPEC_PATH, moduleText(SPEC_PATH)], ...readmes()].map(([name, text]) => ({ name, blocks: blocks(text) }));
const EXCERPT_LIMIT = 1_500;

function excerpt(start) {
  const source = SOURCES[start.source % SOURCES.length];
  const from = start.at % source.blocks.length;
  let text = '';
  for (const block of source.blocks.slice(from, from + start.count)) {
    const next = text ? `${text}\n\n${block}` : block;
    if (text && next.length > EXCERPT_LIMIT) break;
    text = next.slice(0, EXCERPT_LIMIT * 2);
  }
  return { name: `${source.name}, blocks from ${from} (${start.count})`, text };
}

/** A start as its text and, for a note made here, the model that follows the keys. */
function opened(start) {
  if (start.excerpt) {
    const { name, text } = excerpt(start.excerpt);
    return { name, markdown: text, model: null };
  }
  const { markdown, blocks: made } = startNote(start.blocks);
  return { name: 'a note made for the sequence', markdown, model: new Expected(made) };
}

const WORDS = ['apple', 'pear', 'plum', 'Alpha', 'one', 'two', 'lost', 'five', 'words', 'here', 'Beta', 'line'];
const words = fc.array(fc.constantFrom(...WORDS), { minLength: 1, maxLength: 3 }).map((list) => list.join(' '));
const madeBlock = fc.oneof(
  { weight: 3, arbitrary: fc.record({ k: fc.constant('p'), words }) },
  { weight: 1, arbitrary: fc.record({ k: fc.constant('h'), level: fc.integer({ min: 1, max: 3 }), words }) },
  { weight: 2, arbitrary: fc.record({ k: fc.constantFrom('ul', 'ol'), items: fc.array(words, { minLength: 1, maxLength: 3 }) }) },
  { weight: 1, arbitrary: fc.record({ k: fc.constant('quote'), words }) },
  { weight: 1, arbitrary: fc.record({ k: fc.constant('code'), lines: fc.array(words, { minLength: 1, maxLength: 2 }) }) },
  { weight: 1, arbitrary: fc.record({ k: fc.constant('rule') }) },
);
const start = fc.oneof(
  { weight: 4, arbitrary: fc.record({ blocks: fc.array(madeBlock, { minLength: 0, maxLength: 5 }) }) },
  { weight: 1, arbitrary: fc.record({ excerpt: fc.record({ source: fc.nat(), at: fc.nat(), count: fc.integer({ min: 1, max: 5 }) }) }) },
);

// --- What a member does ---------------------------------------------------------------------------

const PIECES = ['a', 'word', 'Ünï', 'é', 'ß', '日本', '😀', 'x1', '*', '**', '_', '[', ']', '(', ')', '<', '>', '#', '`', '|', '\\', '!', '~', '-', '+', ' ', '  ', '1.', '&', '<b>', 'http://e.x'];
const CHARACTERS = [...new Set(PIECES.join(''))].join('');
const text = fc.array(fc.constantFrom(...PIECES), { minLength: 1, maxLength: 5 }).map((parts) => parts.join(''));
const lines = fc.array(text, { minLength: 1, maxLength: 3 }).map((parts) => parts.join('\n'));
const at = fc.integer({ min: 0, max: 1000 }); // thousandths of a text
// Milliseconds between keys: a fast typist's bursts, or a member's ordinary pace.
const pace = fc.oneof({ weight: 2, arbitrary: fc.integer({ min: 5, max: 20 }) }, { weight: 1, arbitrary: fc.integer({ min: 5, max: 120 }) });
const where = fc.oneof(fc.constant('start'), fc.constant('end'), at);
const panel = fc.constantFrom(...PANELS);

// xdotool's names of the keys.
const KEYS = {
  Enter: 'Return',
  'Shift+Enter': 'shift+Return',
  Backspace: 'BackSpace',
  Delete: 'Delete',
  Left: 'Left',
  Right: 'Right',
  Up: 'Up',
  Down: 'Down',
  Home: 'Home',
  End: 'End',
  'Ctrl+Home': 'ctrl+Home',
  'Ctrl+End': 'ctrl+End',
  'Ctrl+B': 'ctrl+b',
  'Ctrl+I': 'ctrl+i',
  'Ctrl+U': 'ctrl+u',
  'Ctrl+Z': 'ctrl+z',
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
const kept = (step) =>
  !leftOut.has(step.k) && !(step.k === 'tool' && leftOut.has(step.tool)) && !leftOut.has(step.key) && !(step.keys ?? []).some((key) => leftOut.has(key));
const command = fc.oneof(
  { weight: 5, arbitrary: fc.record({ k: fc.constant('type'), text, pace }) },
  { weight: 3, arbitrary: fc.record({ k: fc.constant('key'), key: fc.constantFrom('Enter', 'Shift+Enter', 'Backspace', 'Delete', ...MOVES, 'Ctrl+Home', 'Ctrl+End'), n: fc.integer({ min: 1, max: 3 }), pace }) },
  { weight: 3, arbitrary: fc.record({ k: fc.constant('key'), key: fc.constantFrom('Ctrl+B', 'Ctrl+I', 'Ctrl+U', 'Ctrl+Z'), n: fc.constant(1), pace }) },
  { weight: 1, arbitrary: fc.record({ k: fc.constant('select'), key: fc.constantFrom(...MOVES), n: fc.integer({ min: 1, max: 6 }), pace }) },
  { weight: 3, arbitrary: fc.record({ k: fc.constant('click'), panel, block: fc.nat(20), where }) },
  // A click at a line's start or end, keys there, and typing straight after them.
  {
    weight: 3,
    arbitrary: fc.record({
      k: fc.constant('edge'),
      panel,
      block: fc.nat(20),
      end: fc.boolean(),
      keys: fc.constantFrom(['Enter'], ['Enter', 'Enter'], ['Backspace'], ['Delete'], ['Shift+Enter'], ['Ctrl+End', 'Enter']),
      text,
      pace,
    }),
  },
  { weight: 3, arbitrary: fc.record({ k: fc.constant('tool'), tool: fc.constantFrom(...Object.keys(TOOLS)), pick: fc.nat(40) }) },
  { weight: 1, arbitrary: fc.record({ k: fc.constant('paste'), text: lines }) },
  { weight: 1, arbitrary: fc.record({ k: fc.constant('drop'), at, text }) },
);

const scenario = fc.record({
  left: start,
  right: start,
  at: fc.record({ block: fc.nat(20), where }),
  commands: fc.array(leftOut.size ? command.filter(kept) : command, { minLength: 1, maxLength: 14 }),
});

const showWhere = (w) => (w === 'start' ? 'start' : w === 'end' ? 'end' : `${w / 10}%`);
function show(step) {
  const speed = step.pace ? ` (${step.pace} ms)` : '';
  switch (step.k) {
    case 'type':
      return `type ${JSON.stringify(step.text)}${speed}`;
    case 'key':
      return `${step.n > 1 ? `${step.key} ×${step.n}` : step.key}${speed}`;
    case 'select':
      return `Shift+${step.key} ×${step.n}${speed}`;
    case 'click':
      return `click in ${step.panel}, text block ${step.block}, at its ${showWhere(step.where)}`;
    case 'edge':
      return `click in ${step.panel}, text block ${step.block}, at its ${step.end ? 'end' : 'start'}; ${step.keys.join(', ')}; type ${JSON.stringify(step.text)}${speed}`;
    case 'tool':
      return `toolbar ${step.tool}${TOOLS[step.tool].menu ? ` entry ${step.pick}${step.label ? ` "${step.label}"` : ''}` : ''}`;
    case 'paste':
      return `paste ${JSON.stringify(step.text)}`;
    case 'drop':
      return `drop ${JSON.stringify(step.text)} at ${step.at / 10}%`;
  }
  return JSON.stringify(step);
}

export function showScenario(s) {
  const notes = PANELS.map((name) => {
    const note = opened(s[name]);
    return `${name}: ${note.name}: ${JSON.stringify(note.markdown)}`;
  });
  return [...notes, `click in left, text block ${s.at.block}, at its ${showWhere(s.at.where)}`, ...s.commands.map(show)].map((line) => `  ${line}`).join('\n');
}

// --- The X clipboard, set as another window would -------------------------------------------------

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

// --- Comparing what two surfaces show -------------------------------------------------------------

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
    `the ${d.what} shown differs at character ${d.i}:`,
    `  editing: …${JSON.stringify(textOf(a, d.i - 30, d.i + 30))}…  ${cell(a[d.i])}`,
    `  reopened: …${JSON.stringify(textOf(b, d.i - 30, d.i + 30))}…  ${cell(b[d.i])}`,
  ].join('\n');
}

// --- The member's hands ---------------------------------------------------------------------------

let editor = await openEditorPage({ characters: CHARACTERS });
let restarts = 0;
const budget = Number(options.budget) * 1000;
const started = Date.now();
let sequences = 0;
let judged = 0;
let panelsSeen = 0;
// Sequences whose stored note is not what the keys asked for, under --keys report: their index in
// the run (a path of its own) and what differed. Recorded only before the run's first failure, as
// the shrinking after it calls the check again on other sequences.
const keyMisses = [];
let checked = 0;
let failedOnce = false;

// GTK's defaults (gtk-double-click-time, gtk-double-click-distance), with a margin: a sequence's
// clicks are single ones.
const DOUBLE_CLICK_MS = 650;
const DOUBLE_CLICK_DISTANCE = 8;
let lastClick = null;

/**
 * Keys, pauses and clicks gathered and given to the display in one go at the next `flush`, so that
 * no key waits for the page; `delivered` waits only until the page has been given every key sent
 * (their releases), as a member looks at the screen before aiming a click.
 */
class Hands {
  constructor() {
    this.display = editor.display();
    this.steps = [];
    this.sent = 0;
    this.queued = 0;
  }

  keys(names, gap) {
    names.forEach((name, i) => {
      // The gaps of a run vary a little around its pace, within 5–120 ms.
      const jitter = ((i * 37) % 11) - 5;
      this.steps.push({ pause: Math.min(120, Math.max(5, gap + jitter)) }, { key: name });
      this.queued += 1;
    });
  }

  type(textToType, gap) {
    this.keys(Array.from(textToType, keysymOf), gap);
  }

  click(point) {
    // The last click of the sequence before counts too: its leave-click is often at the same place.
    const last = lastClick;
    if (last && Math.abs(last.x - point.x) <= DOUBLE_CLICK_DISTANCE && Math.abs(last.y - point.y) <= DOUBLE_CLICK_DISTANCE) {
      const pending = this.steps.reduce((sum, step) => sum + (step.pause ?? 0), 0);
      const wait = last.at + DOUBLE_CLICK_MS - Date.now() - pending;
      if (wait > 0) this.steps.push({ pause: wait });
    }
    this.steps.push({ click: point });
    this.flush();
    lastClick = { ...point, at: Date.now() };
  }

  flush() {
    const steps = this.steps;
    this.steps = [];
    this.display.send(steps);
    this.sent += this.queued;
    this.queued = 0;
  }

  async delivered() {
    this.flush();
    let seen = 0;
    try {
      await editor.session.until(
        'the keys sent to reach the page',
        async () => (seen = await editor.run(() => window.engine.keysSeen())) >= this.sent,
        10_000,
      );
    } catch {
      throw new Error(`${this.sent - seen} of ${this.sent} keys sent on the display never reached the page`);
    }
  }
}

// --- One sequence ---------------------------------------------------------------------------------

async function runTool(hands, name, step, model) {
  const tool = TOOLS[step.tool];
  await hands.delivered();
  const found = await editor.run(
    (slot, label) => {
      const button = [...document.querySelectorAll(`[data-slot="${slot}"] [role="toolbar"] button`)].find(
        (b) => b.getAttribute('aria-label') === label || b.title === label || b.textContent.trim() === label,
      );
      if (!button) return null;
      // A long note scrolls the toolbar away: the member scrolls back to it.
      button.scrollIntoView({ block: 'nearest' });
      const box = button.getBoundingClientRect();
      return { expanded: button.getAttribute('aria-expanded') === 'true', x: Math.round((box.left + box.right) / 2), y: Math.round((box.top + box.bottom) / 2) };
    },
    [name, tool.label],
  );
  if (!found) throw new Error(`the toolbar of ${name} shows no "${tool.label}" button`);
  // A menu left open by the step before stays open: its opener would close it.
  if (!found.expanded) hands.click({ x: found.x, y: found.y });
  if (!tool.menu) {
    if (step.tool === 'rule') model?.rule();
    else model?.noChange(step.tool);
    return;
  }
  const entries = await editor.session.until(`the ${step.tool} menu`, async () => {
    const labels = await editor.run(
      (slot) => [...document.querySelectorAll(`[data-slot="${slot}"] [role="menu"] button`)].map((b) => b.getAttribute('aria-label') || b.textContent.trim()),
      [name],
    );
    return labels.length ? labels : null;
  });
  const index = step.pick % entries.length;
  step.label = entries[index];
  hands.click(await editor.run((slot, i) => window.engine.centreOf(slot, '[role="menu"] button', i), [name, index]));
  const letter = { Bold: 'b', Italic: 'i', Underline: 'u' }[step.label];
  if (letter) model?.mark(letter);
  else if (step.label === 'Bullet list') model?.list('ul');
  else if (step.label === 'Numbered list') model?.list('ol');
  else model?.noChange(step.label);
}

/** A click in panel `name` at text block `block` and `where`; answers whether it could be made. */
async function clickAt(hands, models, name, block, where) {
  await hands.delivered();
  const model = models[name];
  let target = model?.known ? model.clickTarget(block, where) : null;
  if (!target) {
    const lengths = await editor.run((slot) => window.engine.textBlockLengths(slot), [name]);
    const j = lengths.length ? block % lengths.length : 0;
    const length = lengths[j] ?? 0;
    target = { block: j, offset: where === 'start' ? 0 : where === 'end' ? length : Math.floor((where / 1000) * length) };
    model?.lose('a click where the model could not tell the place');
  }
  // A member aims at what the screen shows: the page's pass of the keys just taken runs before the
  // next paint and may draw their line again elsewhere (bare text typed into an empty note becomes
  // a paragraph), so the place is measured after that frame, not on a layout never painted.
  await editor.run(() => new Promise((done) => requestAnimationFrame(() => done())));
  const point = await editor.run((slot, j, o) => window.engine.placePoint(slot, j, o), [name, target.block, target.onPage ?? target.offset]);
  if (!point) {
    model?.lose('a click at a place off the screen');
    return false;
  }
  hands.click(point);
  model?.click(target);
  return true;
}

async function perform(hands, models, focus, step) {
  const model = models[focus.name];
  switch (step.k) {
    case 'type':
      hands.type(step.text, step.pace);
      model?.type(step.text);
      return;
    case 'key':
      hands.keys(Array.from({ length: step.n }, () => KEYS[step.key]), step.pace);
      for (let i = 0; i < step.n; i++) keyInModel(model, step.key);
      return;
    case 'select':
      hands.keys(Array.from({ length: step.n }, () => `shift+${KEYS[step.key]}`), step.pace);
      model?.move(step.key, step.n, true);
      return;
    case 'click':
      if (await clickAt(hands, models, step.panel, step.block, step.where)) focus.name = step.panel;
      return;
    case 'edge': {
      if (!(await clickAt(hands, models, step.panel, step.block, step.end ? 'end' : 'start'))) return;
      focus.name = step.panel;
      hands.keys(step.keys.map((key) => KEYS[key]), step.pace);
      for (const key of step.keys) keyInModel(models[step.panel], key);
      hands.type(step.text, step.pace);
      models[step.panel]?.type(step.text);
      return;
    }
    case 'tool':
      return runTool(hands, focus.name, step, model);
    case 'paste':
      await setClipboard(step.text);
      hands.keys(['ctrl+v'], 20);
      model?.lose('a paste');
      return;
    case 'drop':
      await hands.delivered();
      await editor.run((slot, f, dropped) => window.engine.dropText(slot, f, dropped), [focus.name, step.at / 1000, step.text]);
      model?.lose('a drop');
      // A drop puts the caret where it fell, in the panel it fell on.
      return;
  }
}

function keyInModel(model, key) {
  if (!model) return;
  if (key === 'Enter') model.enter();
  else if (key === 'Shift+Enter') model.lineBreak();
  else if (key === 'Backspace') model.remove(true);
  else if (key === 'Delete') model.remove(false);
  else if (key === 'Ctrl+Home') model.edge(false);
  else if (key === 'Ctrl+End') model.edge(true);
  else if (key === 'Ctrl+B') model.mark('b');
  else if (key === 'Ctrl+I') model.mark('i');
  else if (key === 'Ctrl+U') model.mark('u');
  else if (key === 'Ctrl+Z') model.undo();
  else model.move(key, 1, false);
}

// A browser that stops answering (it has crashed under WebDriver a few times in hundreds of
// sequences) is started again and the sequence tried once more: that is no verdict on the editor.
async function check(s) {
  const run = checked++;
  for (let attempt = 0; ; attempt++) {
    try {
      return await checkOnce(s, run);
    } catch (error) {
      if (!(error instanceof DriverUnreachable) || attempt > 0) throw error;
      restarts += 1;
      console.error(`[engine] the browser stopped answering (${error.message.split('\n')[0]}); starting it again`);
      await editor.close().catch(() => {});
      editor = await openEditorPage();
    }
  }
}

async function checkOnce(s, run) {
  sequences += 1;
  await editor.reset();
  await editor.run(() => window.engine.sideBySide(true));
  const notes = { left: opened(s.left), right: opened(s.right) };
  for (const name of PANELS) await editor.mount(name, notes[name].markdown);
  const hands = new Hands();
  if (!hands.display.origin) await hands.display.findOrigin();
  const models = { left: notes.left.model, right: notes.right.model };
  const focus = { name: 'left' };
  await clickAt(hands, models, 'left', s.at.block, s.at.where);
  for (const step of s.commands) await perform(hands, models, focus, step);
  await hands.delivered();
  await editor.settle();
  // Leave any menu the last step opened, as a member going back to the text would.
  if (await editor.run(() => !!document.querySelector('[role="menu"]'))) {
    hands.keys(['Escape'], 20);
    await hands.delivered();
    await editor.settle();
  }

  const problems = [];
  const missed = [];
  const saved = {};
  const shown = {};
  for (const name of PANELS) {
    // An empty line has no stored form: it stays only while the caret is in it, so the caret leaves
    // it (a click on the first character of the panel) and the line must go then.
    const empty = await editor.emptyLines(name);
    // Nor have spaces or breaks typed at a line's end: they stay only while the caret is after them.
    const afterSpaces = await editor.run((slot) => {
      const selection = document.getSelection();
      const node = selection?.isCollapsed ? selection.focusNode : null;
      const inSlot = !!node?.parentElement?.closest(`[data-slot="${slot}"]`);
      if (!inSlot) return false;
      // Or breaks ending its line (Shift+Enter at its end).
      if (node.nodeType !== Node.TEXT_NODE) return node.childNodes[selection.focusOffset - 1]?.nodeName === 'BR';
      return selection.focusOffset === node.data.length && /[ \t]$/.test(node.data);
    }, [name]);
    if (empty.caret >= 0 || afterSpaces) {
      const point = await editor.run((slot) => window.engine.placePoint(slot, 0, 0), [name]);
      if (point) hands.click(point);
      await hands.delivered();
      await editor.settle();
      // (A note with no text has nowhere else for the caret to go.)
      const stayed = (await editor.emptyLines(name)).lines.filter((line) => line !== empty.caret);
      if (stayed.length) problems.push(`${name}: an empty line stays after the caret left it (lines ${stayed.join(', ')})`);
    }
  }
  for (const name of PANELS) {
    const first = await editor.save(name);
    // When the sequence left nothing to write, the note's own text is still what is stored; the
    // first save is then the one the panel makes at the next edit, in the format's own spelling.
    saved[name] = { text: first.wrote ? first.text : await editor.serialize(name), wrote: first.wrote };
    shown[name] = { cells: cells(await editor.describe(name)), html: options.verbose ? await editor.html(name) : '' };
  }
  for (const name of PANELS) {
    const { text: firstSave } = saved[name];
    await editor.mount('check', firstSave);
    const reopened = cells(await editor.describe('check'));
    const again = await editor.serialize('check');
    const d = firstDifference(shown[name].cells, reopened);
    if (d) problems.push(`${name}: ${describeDifference(shown[name].cells, reopened, d)}`);
    if (again !== firstSave) problems.push(`${name}: saving the reopened note changes it:\n  first save:  ${JSON.stringify(firstSave)}\n  second save: ${JSON.stringify(again)}`);
    if (options.verbose) shown[name].reopenedHtml = await editor.html('check');
    panelsSeen += 1;
    const model = models[name];
    if (!model?.known) continue;
    judged += 1;
    const stored = await editor.run((markdown) => window.engine.storedBlocks(markdown), [firstSave]);
    const expected = model.expected();
    const miss = compareNotes(expected, stored);
    if (miss) {
      const place = miss.what === 'kind' ? `block ${miss.block}` : `character ${miss.at} of block ${miss.block}`;
      (options.keys === 'report' && !options.explore ? missed : problems).push(`${name}: the note stored is not what the keys asked for (the ${miss.what} of ${place}):\n  expected:\n${showNote(expected)}\n  stored:\n${showNote(stored)}`);
    }
  }
  if (missed.length && !failedOnce) keyMisses.push({ run, detail: [...missed, `sequence:\n${showScenario(s)}`].join('\n') });
  if (problems.length) {
    failedOnce = true;
    const detail = [
      ...problems,
      `sequence:\n${showScenario(s)}`,
      ...PANELS.map((name) => `saved ${name}: ${JSON.stringify(saved[name].text)}${saved[name].wrote ? '' : ' (written at the next edit: the sequence left nothing to write)'}`),
      ...PANELS.map((name) => (models[name] && !models[name].known ? `(${name} judged by its surfaces alone after ${models[name].why})` : '')).filter(Boolean),
      ...(options.verbose ? PANELS.flatMap((name) => [`${name} while editing: ${shown[name].html}`, `${name} reopened: ${shown[name].reopenedHtml}`]) : []),
    ];
    throw new Error(detail.join('\n'));
  }
}

const seed = options.seed !== undefined ? Number(options.seed) : Date.now() ^ (Math.random() * 0x100000000);
const parameters = {
  seed,
  numRuns: Number(options.runs),
  interruptAfterTimeLimit: budget,
  markInterruptAsFailure: false,
  ...(options.path !== undefined ? { path: options.path } : {}),
};
// The shape of a sequence: its steps without their texts and places.
const shape = (s) =>
  [
    ...PANELS.map((name) => (s[name].excerpt ? 'document' : s[name].blocks.map((b) => b.k).join('+') || 'empty')),
    ...s.commands.map((c) => (c.k === 'tool' ? `${c.tool}:${c.label ?? c.pick}` : c.k === 'key' || c.k === 'select' ? `${c.k}:${c.key}` : c.k === 'edge' ? `edge:${c.keys.join('+')}` : c.k)),
  ].join(' ');

async function explore() {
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
  // Each failure shrunk (the first --shrink of them, 60 s each), a class printed when first met.
  const classes = new Map();
  for (const failed of failing.slice(0, Number(options.shrink))) {
    const result = await fc.check(fc.asyncProperty(scenario, check), { seed, path: String(failed), interruptAfterTimeLimit: 60_000 });
    if (!result.failed) continue;
    const [smallest] = result.counterexample;
    const message = String(result.errorInstance?.message ?? result.errorInstance);
    const key = `${message.split('\n')[0].replace(/\d+/g, 'N')} | ${shape(smallest)}`;
    const found = classes.get(key);
    if (found) {
      found.count += 1;
      continue;
    }
    classes.set(key, { count: 1 });
    console.log(`\n=== ${key}\nreplay: tests/engine/run property --seed=${seed} --path "${result.counterexamplePath}"\n${message}`);
  }
  console.log(`\n[engine] explore: classes met (shrunk failures each):`);
  for (const [key, found] of [...classes].sort((a, b) => b[1].count - a[1].count)) console.log(`  ${found.count}× ${key}`);
  return failing.length ? 1 : 0;
}

async function assertProperty() {
  console.log(`[engine] property: seed ${seed}`);
  const result = await fc.check(fc.asyncProperty(scenario, check), parameters);
  const seconds = ((Date.now() - started) / 1000).toFixed(0);
  const expectations = `; ${judged} of ${panelsSeen} notes judged against what the keys asked for`;
  for (const { run, detail } of keyMisses) console.log(`[engine] keys (reported, not failing the run): sequence ${run}:\n${detail}\nreplay with: tests/engine/run property --keys gate --seed=${result.seed} --path "${run}"`);
  if (options.keys === 'report') console.log(`[engine] keys: ${keyMisses.length} sequence(s) stored otherwise than the keys asked for (reported only)`);
  if (result.failed) {
    console.log(fc.defaultReportMessage(result));
    console.log(String(result.errorInstance?.message ?? result.errorInstance ?? ''));
    console.log(`[engine] property FAILED after ${result.numRuns} sequences (${result.numShrinks} shrinks, ${sequences} runs in ${seconds}s${expectations}); replay with: tests/engine/run property --seed=${result.seed} --path "${result.counterexamplePath}"`);
    return 1;
  }
  const note = result.interrupted ? ` (the ${budget / 1000}s budget ended it; ${parameters.numRuns} were asked)` : '';
  const again = restarts ? `; the browser was started again ${restarts} time(s)` : '';
  console.log(`[engine] property held for ${result.numRuns} sequences in ${seconds}s, seed ${result.seed}${note}${expectations}${again}`);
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
