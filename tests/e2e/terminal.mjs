// The terminal journey in the real window: a new member's leaderboard keeps the page chosen through
// its refreshes (15 s); then the Split View terminal floods the page (`yes | head -c 50000000`, then an
// `echo` loop of 100,000 lines) while real key presses go to its command line: the page answers them
// within 100 ms throughout, every key arrives, and the output ends where the commands did; a click in
// the output leaves the next keys in the command line; Ctrl+C interrupts a `python3` that takes every
// line sent, and the next `echo` answers; one Ctrl+C ends a `python3` that has read nothing yet; the
// shell and its programs keep out of the app's process group and end when its window is closed. The app is
// started as a launcher script's `zorva &` starts it, with SIGINT and SIGQUIT ignored: Ctrl+C still
// interrupts a `sleep 100`, and the next `echo` answers.
// How fast the page answers is measured in the page: a key press's handler compares its time with
// the time the event was made (in the UI process, before it queued for the page), and a timer that
// asks to run every 10 ms records how late it ran. A busy page is shown to the probe first, so that
// a probe that cannot see one fails instead of passing.
// ZORVA_E2E_TERMINAL_BENCH=1 (bench/terminal/window) floods with `timeout 10 yes` and
// `seq 1 10000000` instead and prints the figures.
// Environment: see support.mjs; also ZORVA_BACKEND_URL and ZORVA_BACKEND_ANON_KEY (scripts/with-standin).
import { randomBytes } from 'node:crypto';
import { chmodSync, readdirSync, readFileSync, readlinkSync, realpathSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { appBinary, check, expectLauncher, expectWelcome, hostedRest, invokeNative, keepScreenshot, log, memberProduct, nativeCall, openThroughTabSet, pressOnDisplay, requiredEnv, runJourney, Session, setWindowSize, signedInMember, signUpNewMember, sleep, startDriver, step } from './support.mjs';

const rest = hostedRest();
const ENTER = '\uE007';
const BACKSPACE = '\uE003';
const RESPONSIVE_MS = 100;
// Key presses sampled during each flood, at the least.
const ENOUGH_KEYS = 20;
const bench = process.env.ZORVA_E2E_TERMINAL_BENCH === '1';
const FLOODS = bench
  ? [
      ['`timeout 10 yes`', 'timeout 10 yes'],
      ['`seq 1 10000000`', 'seq 1 10000000'],
    ]
  : [
      ['`yes | head -c 50000000`', 'yes | head -c 50000000'],
      ['an echo loop of 100,000 lines', 'for i in $(seq 100000); do echo line $i; done'],
    ];

// Programs of this name running in this folder (the session's shell runs in the product's).
function runningIn(folder, name) {
  const found = [];
  for (const pid of readdirSync('/proc').filter((entry) => /^\d+$/.test(entry))) {
    try {
      if (readFileSync(`/proc/${pid}/comm`, 'utf8').startsWith(name) && readlinkSync(`/proc/${pid}/cwd`) === folder) found.push(Number(pid));
    } catch {
      // Gone meanwhile, or not ours to read.
    }
  }
  return found;
}

// What the driver starts: the app, with SIGINT and SIGQUIT ignored as a non-interactive shell's
// background job has them (an ignored signal stays ignored across exec).
function launcherWithInterruptIgnored() {
  const path = join(requiredEnv('ZORVA_E2E_HOME'), 'zorva-sigint-ignored');
  writeFileSync(path, `#!/bin/sh\ntrap '' INT QUIT\nexec ${JSON.stringify(appBinary)} "$@"\n`);
  chmodSync(path, 0o755);
  return path;
}

// The signals a process ignores (SigIgn of /proc/<pid>/status), and its parent.
function ignoredSignals(pid) {
  const mask = /^SigIgn:\s*([0-9a-f]+)$/m.exec(readFileSync(`/proc/${pid}/status`, 'utf8'));
  return BigInt(`0x${mask ? mask[1] : '0'}`);
}
// Whether the process sleeps in a read of its standard input (/proc/<pid>/syscall: read is call 0).
function waitsOnInput(pid) {
  try {
    return readFileSync(`/proc/${pid}/syscall`, 'utf8').startsWith('0 0x0 ');
  } catch {
    return false;
  }
}
function groupOf(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[2]);
}
function parentOf(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
}

const PANEL_TEXT = `const panel = document.querySelector('[data-terminal-panel]'); return panel ? panel.innerText : '';`;

// The probes: key presses' delay to their handler, and the lateness of a 10 ms timer.
const START_PROBES = `
  const probe = { keys: [], timer: [], running: true };
  window.__terminalProbe = probe;
  document.addEventListener('keydown', (event) => { if (probe.running) probe.keys.push(performance.now() - event.timeStamp); }, true);
  let due = performance.now() + 10;
  const tick = () => {
    if (!probe.running) return;
    const now = performance.now();
    probe.timer.push(Math.max(0, now - due));
    due = now + 10;
    setTimeout(tick, 10);
  };
  setTimeout(tick, 10);
  return true;`;
// With the end of the output: the last run's last lines and the prompt line.
const TAKE_SAMPLES_AND_LAST_LINES = `
  const probe = window.__terminalProbe;
  const taken = { keys: probe.keys, timer: probe.timer };
  probe.keys = [];
  probe.timer = [];
  const runs = document.querySelectorAll('.terminal-history-head__run');
  const prompt = document.querySelector('.terminal-panel__prompt');
  taken.last = (runs.length ? runs[runs.length - 1].textContent.slice(-200) : '') + (prompt ? prompt.textContent : '');
  return taken;`;
const TAKE_SAMPLES = `
  const probe = window.__terminalProbe;
  const taken = { keys: probe.keys, timer: probe.timer };
  probe.keys = [];
  probe.timer = [];
  return taken;`;
// Blocks the page for 800 ms, 200 ms from now (the driver's answer to this script goes first).
const BUSY_PAGE = `setTimeout(() => { const end = performance.now() + 800; while (performance.now() < end); }, 200); return true;`;

const percentile = (values, share) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(share * sorted.length))];
};
const figures = (values) =>
  values.length ? `${values.length} samples, median ${percentile(values, 0.5).toFixed(1)} ms, 95th ${percentile(values, 0.95).toFixed(1)} ms, worst ${Math.max(...values).toFixed(1)} ms` : 'no samples';

async function journey() {
  const base = await startDriver();
  const username = `e2e_term_${randomBytes(4).toString('hex')}`;
  let session;
  let member;
  let product;
  let input;

  await step('open the app and sign up a new member', async () => {
    session = await Session.open(base, { program: launcherWithInterruptIgnored() });
    await session.until('the window title "ZORVA"', async () => (await session.title()) === 'ZORVA');
    await expectWelcome(session);
    await signUpNewMember(session, username, `pw-${randomBytes(8).toString('hex')}`);
    await expectLauncher(session, username);
    member = await signedInMember(session, rest);
  });

  if (!bench) {
    await step('the leaderboard keeps the page chosen through its refreshes for 15 s', async () => {
      await session.click(await session.element('the LEADERBOARD button', 'xpath', '//button[@aria-label="Open Zorva Empire leaderboard"]'));
      const current = () => session.execute(`return document.querySelector('.global-desk-lb-pagination [aria-current="page"]')?.textContent ?? null;`);
      const reads = () => session.execute(`return performance.getEntriesByType('resource').filter((entry) => entry.name.includes('get_global_desk_standing')).length;`);
      await session.click(await session.element('page 4 of the leaderboard', 'xpath', '//nav[@aria-label="Leaderboard pages"]//button[normalize-space(.)="4"]'));
      await session.until('page 4 shown', async () => (await current()) === '4');
      const before = await reads();
      // A balance change refreshes the board at once; the timed refresh follows within 25 s.
      await session.execute(`window.dispatchEvent(new Event('zorva-balance-refresh')); return true;`);
      const end = Date.now() + 15_000;
      while (Date.now() < end) {
        const page = await current();
        check(page === '4', `the leaderboard went from page 4 to ${page === null ? 'no page' : `page ${page}`}`);
        await sleep(250);
      }
      check((await reads()) > before, 'the leaderboard did not refresh while it was watched');
      await session.click(await session.element('the leaderboard back button', 'xpath', '//button[@aria-label="Close leaderboard"]'));
    });
  }

  await step('Split View → Add Terminal shows the shell\'s prompt', async () => {
    product = await memberProduct(session, rest, member);
    await nativeCall(session, 'fs_write_text_file', { path: `${product.path}/saved/Terminal.md`, contents: 'Terminal notes\n' });
    await openThroughTabSet(session, member, product.id, { notesEditorPath: 'saved/Terminal.md', contextLabel: 'Terminal' });
    await session.click(await session.button('Split View'));
    await session.click(await session.button('Add Terminal'));
    input = await session.css('the enabled terminal input', 'input.terminal-line-input', { enabled: true });
    await session.until('the prompt', async () => (await session.execute(`return document.querySelector('.terminal-panel__prompt')?.textContent ?? '';`)).endsWith('> '));
    await session.execute(START_PROBES);
  });

  await step('the probe sees a busy page', async () => {
    // Retried: on a loaded machine the key may come only after the page is free again.
    let seen = [];
    for (let attempt = 0; attempt < 3 && !(Math.max(0, ...seen) >= 300); attempt += 1) {
      await session.execute(TAKE_SAMPLES);
      await session.execute(BUSY_PAGE);
      await sleep(400);
      // The driver answers once the page has handled the key.
      await session.keys(BACKSPACE);
      seen = (await session.execute(TAKE_SAMPLES)).keys;
    }
    check(Math.max(0, ...seen) >= 300, `a key press made while the page was busy for 800 ms was seen ${JSON.stringify(seen)} ms late: the probe cannot see a busy page`);
  });

  for (const [what, command] of FLOODS) {
    await step(`the page answers key presses within ${RESPONSIVE_MS} ms while ${what} runs`, async () => {
      const keys = [];
      const timer = [];
      let typed = 0;
      const begun = Date.now();
      // A flood that is over before enough keys were pressed runs again.
      for (let run = 0; run < 5 && keys.length < ENOUGH_KEYS; run += 1) {
        // Put together by the shell: the command line, shown after its prompt, does not hold it.
        const id = `flood-${randomBytes(3).toString('hex')}`;
        const marker = `${id}-done`;
        await session.type(input, `${BACKSPACE.repeat(typed)}${command}; printf '%s-done\\n' ${id}${ENTER}`);
        typed = 0;
        await session.execute(TAKE_SAMPLES);
        for (let done = false; !done; ) {
          await session.keys('k');
          typed += 1;
          const taken = await session.execute(TAKE_SAMPLES_AND_LAST_LINES);
          keys.push(...taken.keys);
          timer.push(...taken.timer);
          done = taken.last.includes(`${marker}\n`);
          check(Date.now() - begun < 300_000, `${what} did not end within 5 minutes`);
        }
        const value = await session.execute('return arguments[0].value;', [session.references.get(input)]);
        check(value === 'k'.repeat(typed), `of ${typed} keys typed while ${what} ran, the command line holds ${JSON.stringify(value)}`);
      }
      await session.type(input, BACKSPACE.repeat(typed));
      log(`${what}: ${((Date.now() - begun) / 1000).toFixed(1)} s; key presses: ${figures(keys)}; 10 ms timer lateness: ${figures(timer)}`);
      check(keys.length >= ENOUGH_KEYS, `only ${keys.length} key presses reached the probe while ${what} ran`);
      // A high percentile: one slow moment of a loaded machine is not the page's doing.
      const slowKey = percentile(keys, 0.95);
      const slowTimer = percentile(timer, 0.95);
      check(slowKey <= RESPONSIVE_MS, `while ${what} ran, key presses waited up to ${slowKey.toFixed(0)} ms (95th percentile; ${figures(keys)})`);
      check(slowTimer <= RESPONSIVE_MS, `while ${what} ran, the page was blocked up to ${slowTimer.toFixed(0)} ms (95th percentile of a 10 ms timer's lateness; ${figures(timer)})`);
    });
  }

  if (!bench) {
    await step('the output ends where the commands did, within the kept lines', async () => {
      const shown = await session.execute(`return { head: document.querySelector('.terminal-history-head')?.textContent ?? '', prompt: document.querySelector('.terminal-panel__prompt')?.textContent ?? '' };`);
      const lines = shown.head.split('\n');
      check(lines.length <= 10_001, `the output shows ${lines.length} lines`);
      check(shown.head.includes('line 99999\nline 100000\n'), `the echo loop's last lines are not shown: ${JSON.stringify(shown.head.slice(-80))}`);
    });

    await step('a click in the output leaves the next keys in the command line', async () => {
      const output = await session.css('the terminal output', '.terminal-panel__body');
      await session.click(output);
      await session.keys('pwd');
      const state = await session.execute('return { focused: document.activeElement === arguments[0], value: arguments[0].value };', [session.references.get(input)]);
      check(state.focused && state.value === 'pwd', `after a click in the output the keys went elsewhere: ${JSON.stringify(state)}`);
      await session.keys(ENTER);
      await session.until('the product folder printed', async () => (await session.execute(PANEL_TEXT)).includes(`${product.path}\n`));
    });

    await step('Ctrl+C interrupts python3, which took every line, and the next echo answers', async () => {
      const folder = realpathSync(product.path);
      await session.type(input, `python3${ENTER}`);
      await session.until('python3 running in the product folder', async () => runningIn(folder, 'python').length > 0);
      // Python reads its program from the pipe until it ends: this line is its, not the shell's.
      await session.type(input, `print("swallowed")${ENTER}`);
      await session.until('the line shown after its prompt', async () => (await session.execute(PANEL_TEXT)).includes('print("swallowed")\n'));
      pressOnDisplay('ctrl+c');
      await session.until('"^C" and the shell\'s prompt again', async () => {
        const text = await session.execute(PANEL_TEXT);
        return text.includes('print("swallowed")\n^C\n') && text.trimEnd().endsWith('>');
      });
      await session.until('python3 ended', async () => runningIn(folder, 'python').length === 0);
      await session.type(input, `echo after-$((40 + 2))${ENTER}`);
      await session.until('the echo answered', async () => (await session.execute(PANEL_TEXT)).includes('\nafter-42\n'));
      const text = await session.execute(PANEL_TEXT);
      check(!text.includes('\nswallowed\n'), 'python3 ran the line it was given before the interrupt');
      check(text.includes(`> echo after-$((40 + 2))\nafter-42\n`), `the command line is not shown after its prompt: ${JSON.stringify(text.slice(-300))}`);
    });

    await step('one Ctrl+C ends a python3 that has read nothing of its program yet', async () => {
      const folder = realpathSync(product.path);
      await session.type(input, `python3${ENTER}`);
      // Started and waiting for the first byte of its program: the interrupt comes before any.
      await session.until('python3 waiting on its input', async () => runningIn(folder, 'python').find(waitsOnInput) ?? null);
      pressOnDisplay('ctrl+c');
      await session.until('python3 ended after one Ctrl+C', async () => runningIn(folder, 'python').length === 0, 10_000);
      await session.until('"^C" and the shell\'s prompt again', async () => {
        const text = await session.execute(PANEL_TEXT);
        return text.includes('> python3\n^C\n') && text.trimEnd().endsWith('>');
      });
      await session.type(input, `echo once-$((40 + 2))${ENTER}`);
      await session.until('the echo answered by the shell', async () => (await session.execute(PANEL_TEXT)).includes('\nonce-42\n'));
    });

    await step('started with SIGINT ignored, Ctrl+C interrupts sleep 100 and the next echo answers', async () => {
      const folder = realpathSync(product.path);
      const [shell] = runningIn(folder, 'bash');
      check(shell !== undefined, 'no shell runs in the product folder');
      const app = parentOf(shell);
      const appIgnores = ignoredSignals(app);
      // Bits 1 and 2: SIGINT and SIGQUIT. Without them this step would prove nothing.
      check((appIgnores & 6n) === 6n, `the app (${app}) was not started with SIGINT and SIGQUIT ignored: SigIgn ${appIgnores.toString(16)}`);
      await session.type(input, `sleep 100${ENTER}`);
      const sleeping = await session.until('sleep running in the product folder', async () => runningIn(folder, 'sleep')[0]);
      // Bits 1 to 31: the signals a program asks for (the C library keeps two of its own above them).
      const sleepIgnores = ignoredSignals(sleeping) & 0x7fffffffn;
      check(sleepIgnores === 0n, `sleep started with signals ignored: SigIgn ${sleepIgnores.toString(16)}`);
      pressOnDisplay('ctrl+c');
      await session.until('"^C" and the shell\'s prompt again', async () => {
        const text = await session.execute(PANEL_TEXT);
        return text.includes('> sleep 100\n^C\n') && text.trimEnd().endsWith('>');
      }, 10_000);
      await session.until('sleep ended', async () => runningIn(folder, 'sleep').length === 0, 10_000);
      await session.type(input, `echo after-$((50 + 8))${ENTER}`);
      await session.until('the echo answered', async () => (await session.execute(PANEL_TEXT)).includes('> echo after-$((50 + 8))\nafter-58\n'), 10_000);
      for (const [width, height] of [[1200, 750], [900, 600]]) {
        await setWindowSize(session, width, height);
        await keepScreenshot(session, `terminal-after-interrupt-${width}x${height}`);
      }
    });

    await step('the shell and its programs keep out of the app\'s process group and end when the window closes', async () => {
      const folder = realpathSync(product.path);
      await session.type(input, `sleep 307 &${ENTER}`);
      await session.type(input, `sleep 308${ENTER}`);
      const sleeps = await session.until('both sleeps running', async () => {
        const found = runningIn(folder, 'sleep');
        return found.length === 2 ? found : null;
      });
      const [shell] = runningIn(folder, 'bash');
      const app = parentOf(shell);
      for (const pid of [shell, ...sleeps]) check(groupOf(pid) === shell && groupOf(pid) !== groupOf(app), `${pid} is in group ${groupOf(pid)}, the app's is ${groupOf(app)}`);
      // The window's close, as the title bar's Close does it: the app ends, and the page's answer with it.
      await Promise.race([invokeNative(session, 'plugin:window|close', { label: 'main' }).catch(() => null), sleep(2_000)]);
      const running = (pid) => {
        try {
          return !/\) Z /.test(readFileSync(`/proc/${pid}/stat`, 'utf8'));
        } catch {
          return false;
        }
      };
      await session.until('the app ended', async () => !running(app), 30_000);
      await session.until('the shell and both sleeps ended with the app', async () => ![shell, ...sleeps].some(running), 10_000).catch((error) => {
        const left = [shell, ...sleeps].filter(running);
        for (const pid of left) process.kill(pid, 'SIGKILL');
        throw new Error(`${error.message}: ${left.join(', ')} still ran`);
      });
    });
  }
}

await runJourney(bench ? 'terminal benchmark' : 'terminal journey', journey);
