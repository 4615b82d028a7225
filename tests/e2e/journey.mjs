// The account journey in the real window, driven over WebKitWebDriver's HTTP API: open the app,
// create a new member against the local stand-in from the keyboard, reach the launcher, minimise and
// restore the window and reload the page (the page stays quiet towards the backend), log out, Tab
// through the welcome screen (its buttons first, the window's last), log back in, log out, log in
// once more and log out with the backend stopped.
// Environment: see support.mjs; also ZORVA_BACKEND_URL (the stand-in's address) and
// ZORVA_SETTINGS_ENV (the stand-in's settings file, in its data folder), set by scripts/with-standin.
import { spawnSync } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { call, check, expectLauncher, expectWelcome, log, logOut, pressOnDisplay, runJourney, Session, sleep, startDriver, step, requiredEnv, typeOnDisplay } from './support.mjs';

const repository = join(dirname(fileURLToPath(import.meta.url)), '../..');

// Hosted requests and hosted clients made by the page: the resource timings of requests to the
// stand-in, and the client count that the test build of the page shows.
const BACKEND_ORIGIN = new URL(requiredEnv('ZORVA_BACKEND_URL')).origin;
const HOSTED_ACTIVITY = `
  const entries = performance.getEntriesByType('resource').filter((entry) => entry.name.startsWith(arguments[0]));
  return {
    requests: entries.length,
    paths: entries.map((entry) => new URL(entry.name).pathname),
    clients: window.__zorvaSupabaseClientsCreated ?? null,
    visibility: document.visibilityState,
  };`;
const QUIET_WINDOW_MS = 10_000;
// What a restored window costs at most (a few session and profile reads), and a fresh start of the
// page (every section's first reads: session, profile, products, balance and stakes, reward state,
// posts and notifications, the markets mirror); a loop makes hundreds.
const MOST_REQUESTS = { restore: 25, start: 60 };
const MOST_CLIENTS = 4;

function windowCall(session, command) {
  return session.execute(
    `return window.__ZORVA__.invoke(${JSON.stringify(`plugin:window|${command}`)}, { label: window.__ZORVA__.metadata.windowLabel }).then(() => true);`,
  );
}

async function hostedActivity(session) {
  return session.execute(HOSTED_ACTIVITY, [BACKEND_ORIGIN]);
}

// Counts hosted requests and new clients over the quiet window, from `before` on.
async function expectQuiet(session, what, before, mostRequests) {
  await sleep(QUIET_WINDOW_MS);
  const after = await hostedActivity(session);
  const requests = after.requests - before.requests;
  const clients = after.clients - before.clients;
  const byPath = {};
  for (const path of after.paths.slice(before.requests)) byPath[path] = (byPath[path] ?? 0) + 1;
  log(`${what}: ${requests} hosted requests and ${clients} new hosted clients in ${QUIET_WINDOW_MS / 1000}s ${JSON.stringify(byPath)}`);
  check(typeof after.clients === 'number', 'the page does not show its client count: is this the test build?');
  check(requests <= mostRequests, `${what}: ${requests} hosted requests in ${QUIET_WINDOW_MS / 1000}s, expected at most ${mostRequests}`);
  check(clients <= MOST_CLIENTS, `${what}: ${clients} hosted clients made in ${QUIET_WINDOW_MS / 1000}s, expected at most ${MOST_CLIENTS}`);
}

// The stand-in of this run (scripts/with-standin's data folder holds its settings file); it is
// stopped for the last step only, so this journey runs last.
function stopBackend() {
  const settings = requiredEnv('ZORVA_SETTINGS_ENV');
  const stopped = spawnSync(join(repository, 'backend/local/stop'), ['--data-dir', dirname(settings)], { encoding: 'utf8' });
  check(stopped.status === 0, `the stand-in did not stop: ${stopped.stderr || stopped.stdout}`);
}

// As a member logs in from the keyboard: the screen opens with the focus in its first field, so the
// name, Tab, the password and Return land in the form (not on the title bar's buttons).
async function logIn(session, username, password) {
  await session.click(await session.button('Log In'));
  await session.css('the username field', 'input[autocomplete="username"]');
  await session.until('the focus in the username field', () => session.execute('return document.activeElement?.getAttribute("autocomplete") === "username";'));
  typeOnDisplay(username);
  pressOnDisplay('Tab');
  typeOnDisplay(password);
  pressOnDisplay('Return');
  return expectLauncher(session, username);
}

// As a member signs up from the keyboard: the name typed as soon as the form shows lands in its
// first field whole, then Tab and the password.
async function signUpFromKeyboard(session, username, password) {
  await session.click(await session.button('Create Account'));
  await session.css('the username field', 'input[autocomplete="username"]');
  typeOnDisplay(username);
  const fieldValue = (autocomplete) => session.execute(`return document.querySelector('input[autocomplete="${autocomplete}"]').value;`);
  let seen = '';
  await session.until(() => `the whole name typed in the username field (it holds "${seen}")`, async () => (seen = await fieldValue('username')) === username, 10_000);
  pressOnDisplay('Tab');
  typeOnDisplay(password);
  await session.until('the password typed in the password field', async () => (await fieldValue('new-password')) === password, 10_000);
  await session.until('"Username is available."', async () => (await session.pageText()).includes('Username is available.'));
  await session.click(await session.css('the enabled "Create Account" submit button', 'button[type="submit"]', { enabled: true }));
}

// The focused element as Tab leaves it: its label, or its text.
const FOCUSED = `const element = document.activeElement;
  return element && element !== document.body ? (element.getAttribute('aria-label') || element.textContent.trim()) : null;`;

async function tabTo(session, keys, want) {
  pressOnDisplay(...keys);
  let seen = null;
  await session.until(() => `${keys.join(' ')} to reach "${want}" (the focus is on ${JSON.stringify(seen)})`, async () => (seen = await session.execute(FOCUSED)) === want, 10_000);
}

// On the welcome screen: Tab reaches the screen's buttons first and the window's last, the title
// bar is still drawn at the top, and its buttons still answer the keyboard.
async function welcomeTabOrder(session) {
  const bar = await session.execute(`const bar = document.querySelector('header.titlebar').getBoundingClientRect();
    const main = document.querySelector('main').getBoundingClientRect();
    return { top: bar.top, bottom: bar.bottom, mainTop: main.top };`);
  check(bar.top === 0 && bar.mainTop >= bar.bottom, `the title bar is not drawn above the screen: ${JSON.stringify(bar)}`);
  for (const want of ['Create Account', 'Log In', 'Minimize', 'Maximize', 'Close']) await tabTo(session, ['Tab'], want);
  await tabTo(session, ['shift+Tab'], 'Maximize');
  const size = () => session.execute('return [innerWidth, innerHeight];');
  const [width, height] = await size();
  pressOnDisplay('Return');
  await session.until('Return on Maximize to maximise the window (its button then offers Restore)', async () => (await session.execute(FOCUSED)) === 'Restore', 10_000);
  // The button follows the window's state, which the window manager may report before the page
  // is laid out at the new size: wait for the size itself.
  let grown = [width, height];
  await session.until(() => `the window to grow (${width}×${height}, then ${grown.join('×')})`, async () => {
    grown = await size();
    return grown[0] * grown[1] > width * height;
  }, 10_000);
  pressOnDisplay('Return');
  await session.until('Return on Restore to restore the window', async () => (await session.execute(FOCUSED)) === 'Maximize', 10_000);
  await session.until('the window at its size again', async () => {
    const [w, h] = await size();
    return w === width && h === height;
  }, 10_000);
}

async function journey() {
  const base = await startDriver();
  const username = `e2e_${randomBytes(4).toString('hex')}`;
  const password = `pw-${randomBytes(8).toString('hex')}`;
  let session;

  await step('open the app', async () => {
    session = await Session.open(base);
    await session.until('the window title "ZORVA"', async () => (await session.title()) === 'ZORVA');
    await expectWelcome(session);
  });

  await step(`sign up the new member "${username}" from the keyboard`, async () => signUpFromKeyboard(session, username, password));

  let menu;
  await step('see the launcher', async () => {
    menu = await expectLauncher(session, username);
  });

  await step('minimise and restore the window: no loop of hosted requests', async () => {
    await session.execute('performance.setResourceTimingBufferSize(100000); return true;');
    const before = await hostedActivity(session);
    await windowCall(session, 'minimize');
    await session.until('the page hidden', async () => (await hostedActivity(session)).visibility === 'hidden', 5_000).catch(() =>
      log('the page did not report itself hidden while minimised'),
    );
    await sleep(500);
    await windowCall(session, 'unminimize');
    await session.until('the page visible again', async () => (await hostedActivity(session)).visibility === 'visible');
    await expectQuiet(session, 'after a restore', before, MOST_REQUESTS.restore);
    menu = await expectLauncher(session, username);
  });

  await step('reload the page with the stored session: no loop of hosted requests', async () => {
    await call('POST', `${session.at}/refresh`, {});
    menu = await expectLauncher(session, username);
    await session.execute('performance.setResourceTimingBufferSize(100000); return true;');
    // Counted from the page's start: its own client count and resource timings begin there.
    await expectQuiet(session, 'after a reload', { requests: 0, clients: 0 }, MOST_REQUESTS.start);
    menu = await expectLauncher(session, username);
  });

  await step('log out', async () => logOut(session, menu));

  await step('on the welcome screen Tab reaches the screen\'s buttons before the window\'s', async () => welcomeTabOrder(session));

  await step('log back in', async () => {
    menu = await logIn(session, username, password);
  });

  await step('log out again', async () => logOut(session, menu));

  await step('log in, stop the backend, log out: no session stays', async () => {
    menu = await logIn(session, username, password);
    stopBackend();
    await logOut(session, menu);
  });
}

await runJourney('journey', journey);
