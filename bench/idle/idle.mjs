// What the page costs at rest (see run): a new member's launcher, the editor with a note open, the
// editor with the Split View terminal open beside the note, and the minimised window, each left
// alone for a while and then sampled for 30 s. The CPU time of the
// web process (and, beside it, of the program's own UI process) comes from /proc; the page's running
// animations are listed with each figure, since in software rendering every animated frame repaints,
// and so are the frames the page asks for itself and the element whose caret blinks (the focus in a
// text field: each blink repaints).
import { readdirSync, readFileSync } from 'node:fs';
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

const SAMPLE_MS = 30_000;
// Long enough for a screen's own opening animations and first loads to finish.
const SETTLE_MS = 5_000;
const TICKS_PER_SECOND = 100;

// The driver, the program and WebKit's helpers share the driver's process group.
function processTimes(group) {
  const times = { web: 0, ui: 0, webCount: 0 };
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
    } else if (name === 'zorva') times.ui += ticks;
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
const FOCUSED_FIELD = `
  const element = document.activeElement;
  const editable = element && (element.isContentEditable || /^(INPUT|TEXTAREA)$/.test(element.tagName));
  return editable ? element.tagName.toLowerCase() + (element.className ? '.' + String(element.className).trim().split(/\\s+/)[0] : '') : null;`;

async function sample(session, group, what) {
  await sleep(SETTLE_MS);
  const animations = await session.execute(RUNNING_ANIMATIONS);
  const frames = await session.execute(ASKED_FRAMES);
  const focused = await session.execute(FOCUSED_FIELD);
  const loadBefore = loadAverage();
  const before = processTimes(group);
  const begun = performance.now();
  await sleep(SAMPLE_MS);
  const after = processTimes(group);
  const seconds = (performance.now() - begun) / 1000;
  const share = (ticks) => ((100 * ticks) / TICKS_PER_SECOND / seconds).toFixed(1);
  const counted = [...new Set(animations)].map((name) => `${name}${animations.filter((each) => each === name).length > 1 ? ` ×${animations.filter((each) => each === name).length}` : ''}`);
  return `| ${what} | ${share(after.web - before.web)} % (${after.webCount} process${after.webCount === 1 ? '' : 'es'}) | ${share(after.ui - before.ui)} % | ${counted.join(', ') || 'none'} | ${frames} | ${focused ?? 'none'} | ${loadBefore} → ${loadAverage()} |`;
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

  const member = await signedInMember(session, rest);
  const product = await memberProduct(session, rest, member);
  await nativeCall(session, 'fs_write_text_file', { path: `${product.path}/saved/Idle.md`, contents: '# Idle\n\nA note left open.\n' });
  await openThroughTabSet(session, member, product.id, { notesEditorPath: 'saved/Idle.md', contextLabel: 'Idle' });
  rows.push(await sample(session, group, 'editor with a note, shown'));

  await session.click(await session.button('Split View'));
  await session.click(await session.button('Add Terminal'));
  await session.css('the enabled terminal input', 'input.terminal-line-input', { enabled: true });
  await session.until('the prompt', async () => (await session.execute(`return document.querySelector('.terminal-panel__prompt')?.textContent ?? '';`)).endsWith('> '));
  rows.push(await sample(session, group, 'editor with the terminal open beside the note, shown'));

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
console.log(`| screen (1200×750, ${SAMPLE_MS / 1000} s each) | web process CPU (of one core) | UI process | running animations | frames asked for in 1 s | focused text field | load average (1 min) |`);
console.log('|---|---|---|---|---|---|---|');
for (const row of rows) console.log(row);
process.exit(0);
