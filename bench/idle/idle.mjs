// What the page costs at rest (see run): a new member's launcher, shown and with another window
// focused, the editor with a 200 KB note open (the CommonMark text), the same with the Split View
// terminal open beside it, and the minimised window, each left alone for 15 s and then sampled for
// 30 s. The CPU time of the web process, of the program's own UI process and of the display server
// (Xvfb draws every frame in software) comes from /proc; the page's running animations are listed
// with each figure, and so are the frames the page asks for itself, the timers it sets in a second,
// the changes to its markup in 5 s and the element whose caret blinks (the focus in a text field:
// each blink repaints).
import { readdirSync, readFileSync } from 'node:fs';
import { spawn } from 'node:child_process';
import { basename } from 'node:path';
import { randomBytes } from 'node:crypto';
import {
  expectLauncher,
  expectWelcome,
  hostedRest,
  memberProduct,
  nativeCall,
  openThroughTabSet,
  requiredEnv,
  Session,
  setWindowSize,
  signedInMember,
  signUpNewMember,
  sleep,
  startDriver,
} from '../../tests/e2e/support.mjs';
import { leading, moduleText, SPEC_PATH } from '../../tests/engine/texts.mjs';

const SAMPLE_MS = 30_000;
// Long enough for a screen's own opening animations and first loads to finish, and for the shell to
// stop the caret's blinking (10 s without a key or a button).
const SETTLE_MS = 15_000;
const LONG_NOTE = leading(moduleText(SPEC_PATH), 200 * 1024);
// A line of plain words near the note's end: the note is open once the surface shows it.
const LONG_NOTE_END = LONG_NOTE.split('\n').reverse().find((line) => /^[A-Za-z][A-Za-z ,.']{30,}$/.test(line)).trim();
const TICKS_PER_SECOND = 100;

// The display server of this run: the Xvfb that serves $DISPLAY.
function displayServer() {
  const display = process.env.DISPLAY;
  for (const pid of readdirSync('/proc').filter((entry) => /^\d+$/.test(entry))) {
    try {
      const args = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0');
      if (args[0].endsWith('Xvfb') && args.includes(display)) return Number(pid);
    } catch {
      // Gone.
    }
  }
  return null;
}
const xvfb = displayServer();

function ticksOf(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return Number(fields[11]) + Number(fields[12]);
}

// The program's own process, by its file's name as the kernel keeps it (15 characters at most).
const programName = basename(requiredEnv('ZORVA_E2E_BINARY')).slice(0, 15);

// The driver, the program and WebKit's helpers share the driver's process group.
function processTimes(group) {
  const times = { web: 0, ui: 0, webCount: 0, display: xvfb ? ticksOf(xvfb) : 0 };
  for (const pid of readdirSync('/proc').filter((entry) => /^\d+$/.test(entry))) {
    let stat;
    try {
      stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    } catch {
      continue;
    }
    const name = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    // After the name: state, parent, group, …; user and system time are the 12th and 13th.
    if (Number(fields[2]) !== group) continue;
    const ticks = Number(fields[11]) + Number(fields[12]);
    if (name.startsWith('WebKitWebProces')) {
      times.web += ticks;
      times.webCount += 1;
    } else if (name === programName) times.ui += ticks;
  }
  return times;
}

const loadAverage = () => readFileSync('/proc/loadavg', 'utf8').split(' ')[0];

const RUNNING_ANIMATIONS = `
  return document.getAnimations().filter((animation) => animation.playState === 'running').map((animation) => {
    const target = animation.effect && animation.effect.target;
    const name = animation.animationName || animation.transitionProperty || animation.id || 'script';
    return name + (target && target.className ? ' on .' + String(target.className).trim().split(/\\s+/)[0] : '');
  });`;

// Frames the page's own code asks for over one second (a loop that asks again every frame shows as ~60).
const ASKED_FRAMES = `
  let asked = 0;
  const ask = window.requestAnimationFrame;
  window.requestAnimationFrame = (callback) => { asked += 1; return ask.call(window, callback); };
  return new Promise((resolve) => setTimeout(() => { window.requestAnimationFrame = ask; resolve(asked); }, 1000));`;
// Timers the page sets over one second (a timer that sets itself again counts each time).
const SET_TIMERS = `
  let set = 0;
  const later = window.setTimeout;
  const every = window.setInterval;
  window.setTimeout = function (...args) { set += 1; return later.apply(window, args); };
  window.setInterval = function (...args) { set += 1; return every.apply(window, args); };
  return new Promise((resolve) => later.call(window, () => { window.setTimeout = later; window.setInterval = every; resolve(set); }, 1000));`;
// Changes to the page's markup (nodes, attributes, text) over five seconds.
const MARKUP_CHANGES = `
  let changes = 0;
  const observer = new MutationObserver((records) => { changes += records.length; });
  observer.observe(document.documentElement, { subtree: true, childList: true, attributes: true, characterData: true });
  return new Promise((resolve) => setTimeout(() => { observer.disconnect(); resolve(changes); }, 5000));`;
const FOCUSED_FIELD = `
  const element = document.activeElement;
  const editable = element && (element.isContentEditable || /^(INPUT|TEXTAREA)$/.test(element.tagName));
  return editable ? element.tagName.toLowerCase() + (element.className ? '.' + String(element.className).trim().split(/\\s+/)[0] : '') : null;`;

async function sample(session, group, what) {
  await sleep(SETTLE_MS);
  const animations = await session.execute(RUNNING_ANIMATIONS);
  const frames = await session.execute(ASKED_FRAMES);
  const timers = await session.execute(SET_TIMERS);
  const changes = await session.execute(MARKUP_CHANGES);
  const focused = await session.execute(FOCUSED_FIELD);
  const windowFocused = await session.execute('return document.hasFocus();');
  const loadBefore = loadAverage();
  const before = processTimes(group);
  const begun = performance.now();
  await sleep(SAMPLE_MS);
  const after = processTimes(group);
  const seconds = (performance.now() - begun) / 1000;
  const share = (ticks) => ((100 * ticks) / TICKS_PER_SECOND / seconds).toFixed(1);
  const counted = [...new Set(animations)].map((name) => `${name}${animations.filter((each) => each === name).length > 1 ? ` ×${animations.filter((each) => each === name).length}` : ''}`);
  const web = after.web - before.web;
  const display = after.display - before.display;
  return `| ${what} | ${share(web)} % (${after.webCount} process${after.webCount === 1 ? '' : 'es'}) | ${xvfb ? `${share(display)} %` : '?'} | **${share(web + display)} %** | ${share(after.ui - before.ui)} % | ${counted.join(', ') || 'none'} | ${frames} | ${timers} | ${changes} | ${focused ?? 'none'}${windowFocused ? '' : ' (window not focused)'} | ${loadBefore} → ${loadAverage()} |`;
}

// Another window takes the focus (openbox gives it to a new window) for the sample, and gives it back
// when it goes.
async function sampleUnfocused(session, group, what) {
  const other = spawn('xmessage', ['-geometry', '300x80+0+0', 'another window'], { stdio: 'ignore' });
  try {
    await session.until('the window without the focus', async () => !(await session.execute('return document.hasFocus();')), 10_000);
    return await sample(session, group, what);
  } finally {
    other.kill();
    await session.until('the focus back in the window', async () => session.execute('return document.hasFocus();'), 10_000);
  }
}

function windowCall(session, command) {
  return session.execute(
    `return window.__ZORVA__.invoke(${JSON.stringify(`plugin:window|${command}`)}, { label: window.__ZORVA__.metadata.windowLabel }).then(() => true);`,
  );
}

const rest = hostedRest();
const base = await startDriver();
const group = Number(readFileSync(requiredEnv('ZORVA_E2E_PIDFILE'), 'utf8').trim());
const session = await Session.open(base);
const rows = [];
try {
  await expectWelcome(session);
  const username = `idle_${randomBytes(4).toString('hex')}`;
  await signUpNewMember(session, username, `pw-${randomBytes(8).toString('hex')}`);
  await expectLauncher(session, username);
  await setWindowSize(session, 1200, 750);
  rows.push(await sample(session, group, 'launcher, shown'));

  rows.push(await sampleUnfocused(session, group, 'launcher, another window focused'));

  const member = await signedInMember(session, rest);
  const product = await memberProduct(session, rest, member);
  await nativeCall(session, 'fs_write_text_file', { path: `${product.path}/saved/Idle.md`, contents: LONG_NOTE });
  await openThroughTabSet(session, member, product.id, { notesEditorPath: 'saved/Idle.md', contextLabel: 'Idle' });
  await session.until('the whole 200 KB note in the surface', async () =>
    (await session.execute(`return document.querySelector('.file-preview-surface')?.innerText ?? '';`)).includes(LONG_NOTE_END), 180_000);
  rows.push(await sample(session, group, 'editor with the 200 KB note, shown'));
  rows.push(await sampleUnfocused(session, group, 'editor with the 200 KB note, another window focused'));

  await session.click(await session.button('Split View'));
  await session.click(await session.button('Add Terminal'));
  await session.css('the enabled terminal input', 'input.terminal-line-input', { enabled: true });
  await session.until('the prompt', async () => (await session.execute(`return document.querySelector('.terminal-panel__prompt')?.textContent ?? '';`)).endsWith('> '));
  rows.push(await sample(session, group, 'editor with the 200 KB note and the terminal beside it, shown'));

  await windowCall(session, 'minimize');
  await session.until('the page hidden', async () => (await session.execute('return document.visibilityState;')) === 'hidden', 10_000);
  rows.push(await sample(session, group, 'editor, minimised'));
  await windowCall(session, 'unminimize');
} catch (error) {
  console.error(`failed: ${error.message}\n--- page text ---\n${await session.pageText().catch(() => '')}`);
  process.exitCode = 1;
} finally {
  await session.close().catch(() => {});
}
if (process.exitCode) process.exit();
console.log(`| screen (1200×750, ${SAMPLE_MS / 1000} s each after ${SETTLE_MS / 1000} s) | web process CPU (of one core) | Xvfb | web process + Xvfb | UI process | running animations | frames asked for in 1 s | timers set in 1 s | markup changes in 5 s | focused text field | load average (1 min) |`);
console.log('|---|---|---|---|---|---|---|---|---|---|---|');
for (const row of rows) console.log(row);
process.exit(0);
