// The account journey in the real window, driven over WebKitWebDriver's HTTP API: open the app,
// create a new member against the local stand-in, reach the launcher, minimise and restore the
// window and reload the page (the page stays quiet towards the backend), log out, log back in,
// log out, log in once more and log out with the backend stopped.
//
// Environment (set by tests/e2e/run):
//   ZORVA_E2E_BINARY     the zorva binary to drive
//   ZORVA_E2E_HOME       an empty folder for the app's data (APPDATA, LOCALAPPDATA, XDG folders)
//   ZORVA_E2E_PIDFILE    where the driver's process group id is written, so the caller can end it
//   ZORVA_E2E_ARTIFACTS  where a screenshot and the page text go when a step fails
//   ZORVA_BACKEND_URL    the stand-in's address (set by scripts/with-standin)
//   ZORVA_SETTINGS_ENV   the stand-in's settings file, in its data folder (likewise)
import { spawn, spawnSync } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { mkdirSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const binary = requiredEnv('ZORVA_E2E_BINARY');
const home = requiredEnv('ZORVA_E2E_HOME');
const pidFile = process.env.ZORVA_E2E_PIDFILE;
const artifacts = process.env.ZORVA_E2E_ARTIFACTS;
const STEP_TIMEOUT_MS = 30_000;
const repository = join(dirname(fileURLToPath(import.meta.url)), '../..');
const started = Date.now();

function requiredEnv(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set`);
  return value;
}

function log(text) {
  console.log(`[e2e ${((Date.now() - started) / 1000).toFixed(1).padStart(5)}s] ${text}`);
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// WebKitWebDriver and the app it launches share a process group of their own, killed whole:
// a killed run otherwise leaves WebKit helper processes behind.
let driver = null;
function stopDriver() {
  if (!driver || driver.exitCode !== null || driver.signalCode !== null) return;
  try {
    process.kill(-driver.pid, 'SIGKILL');
  } catch {
    // Already gone.
  }
}
process.on('exit', stopDriver);
for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
  process.on(signal, () => {
    stopDriver();
    process.exit(130);
  });
}

async function startDriver() {
  const port = await freePort();
  const env = {
    PATH: process.env.PATH,
    DISPLAY: process.env.DISPLAY,
    ...(process.env.XAUTHORITY ? { XAUTHORITY: process.env.XAUTHORITY } : {}),
    HOME: home,
    APPDATA: join(home, 'roaming'),
    LOCALAPPDATA: join(home, 'local'),
    XDG_CONFIG_HOME: join(home, 'config'),
    XDG_DATA_HOME: join(home, 'data'),
    XDG_CACHE_HOME: join(home, 'cache'),
    XDG_STATE_HOME: join(home, 'state'),
    XDG_RUNTIME_DIR: join(home, 'runtime'),
  };
  for (const folder of ['roaming', 'local', 'config', 'data', 'cache', 'state', 'runtime']) {
    mkdirSync(join(home, folder), { recursive: true, mode: 0o700 });
  }
  driver = spawn('WebKitWebDriver', [`--port=${port}`], { env, detached: true, stdio: ['ignore', 'inherit', 'inherit'] });
  if (pidFile) writeFileSync(pidFile, `${driver.pid}\n`);
  driver.on('exit', (code, signal) => {
    if (!finished) log(`WebKitWebDriver ended early (${signal ?? code})`);
  });
  const base = `http://127.0.0.1:${port}`;
  for (let attempt = 0; attempt < 100; ++attempt) {
    try {
      if ((await fetch(`${base}/status`)).ok) return base;
    } catch {
      // Not listening yet.
    }
    await sleep(100);
  }
  throw new Error('WebKitWebDriver did not start');
}

class WebDriverError extends Error {}

async function call(method, url, body) {
  let response;
  try {
    response = await fetch(url, {
      method,
      headers: { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(60_000),
    });
  } catch (error) {
    const reason = error.name === 'TimeoutError' ? 'no answer within 60s' : error.message;
    throw new Error(`${method} ${url}: ${reason} (did the app start? see its output above)`);
  }
  const text = await response.text();
  let json = null;
  try {
    json = text ? JSON.parse(text) : null;
  } catch {
    throw new WebDriverError(`${method} ${url}: ${response.status} ${text.slice(0, 200)}`);
  }
  if (!response.ok) {
    const value = json?.value ?? {};
    throw new WebDriverError(`${method} ${url}: ${value.error ?? response.status}: ${value.message ?? text.slice(0, 200)}`);
  }
  return json?.value;
}

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecc'; // the standard key of an element reference

// Whether the element is on screen and would take a click at its centre. (The driver's own
// "displayed" answers false for some plainly visible buttons, e.g. the launcher's account button.)
const ON_SCREEN = `
  const element = arguments[0];
  const box = element.getBoundingClientRect();
  if (box.width === 0 || box.height === 0 || getComputedStyle(element).visibility !== 'visible') return false;
  const x = box.left + box.width / 2, y = box.top + box.height / 2;
  if (x < 0 || y < 0 || x >= innerWidth || y >= innerHeight) return false;
  const hit = document.elementFromPoint(x, y);
  return hit !== null && (hit === element || element.contains(hit));`;

class Session {
  constructor(base, id) {
    this.at = `${base}/session/${id}`;
    this.references = new Map();
  }

  static async open(base) {
    const value = await call('POST', `${base}/session`, {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args: ['--automation'] } } },
    });
    return new Session(base, value.sessionId);
  }

  close() {
    return call('DELETE', this.at);
  }

  title() {
    return call('GET', `${this.at}/title`);
  }

  execute(script, args = []) {
    return call('POST', `${this.at}/execute/sync`, { script, args });
  }

  async findAll(using, value) {
    const found = await call('POST', `${this.at}/elements`, { using, value });
    // Keep the driver's own reference form: execute takes it back as an argument.
    return found.map((reference) => {
      const id = reference[ELEMENT] ?? Object.values(reference)[0];
      this.references.set(id, reference);
      return id;
    });
  }

  click(element) {
    return call('POST', `${this.at}/element/${element}/click`, {});
  }

  type(element, text) {
    return call('POST', `${this.at}/element/${element}/value`, { text });
  }

  async enabled(element) {
    return call('GET', `${this.at}/element/${element}/enabled`);
  }

  async screenshot() {
    return Buffer.from(await call('GET', `${this.at}/screenshot`), 'base64');
  }

  // Polls until `probe` answers something truthy; the last error explains a time-out.
  async until(what, probe, timeoutMs = STEP_TIMEOUT_MS) {
    const deadline = Date.now() + timeoutMs;
    let last = null;
    while (Date.now() < deadline) {
      try {
        const value = await probe();
        if (value) return value;
      } catch (error) {
        if (!(error instanceof WebDriverError)) throw error;
        last = error;
      }
      await sleep(100);
    }
    throw new Error(`timed out after ${timeoutMs / 1000}s waiting for ${typeof what === 'function' ? what() : what}${last ? ` (last error: ${last.message})` : ''}`);
  }

  // The one displayed element matching the selector.
  element(what, using, value, { enabled = false } = {}) {
    let seen = 'none found';
    return this.until(
      () => `${what} (${seen})`,
      async () => {
        const found = await this.findAll(using, value);
        seen = found.length ? `${found.length} found, none ${enabled ? 'shown and enabled' : 'shown'}` : 'none found';
        for (const element of found) {
          const shown = await this.execute(ON_SCREEN, [this.references.get(element)]);
          if (shown && (!enabled || (await this.enabled(element)))) return element;
        }
        return null;
      },
    );
  }

  css(what, selector, options) {
    return this.element(what, 'css selector', selector, options);
  }

  button(text, options) {
    return this.element(`the "${text}" button`, 'xpath', `//button[normalize-space(.)=${JSON.stringify(text)}]`, options);
  }

  pageText() {
    return this.execute('return document.body ? document.body.innerText : "";');
  }
}

function check(condition, message) {
  if (!condition) throw new Error(message);
}

const SESSION_KEYS = `return Object.keys(localStorage).filter((key) => /^sb-.*-auth-token/.test(key));`;

async function expectWelcome(session) {
  await session.until('the welcome screen', async () => (await session.pageText()).includes('Welcome to the empire.'));
  await session.button('Create Account');
  await session.button('Log In');
}

async function expectLauncher(session, username) {
  await session.css('the launcher toolbar', '[role="toolbar"][aria-label="Dashboard"]');
  const menu = await session.css('the account menu', 'button.launcher-avatar');
  const label = await call('GET', `${session.at}/element/${menu}/attribute/aria-label`);
  check(
    label.toLowerCase() === `account menu (${username})`.toLowerCase(),
    `the account menu is labelled "${label}", expected the new member's name "${username}"`,
  );
  const keys = await session.execute(SESSION_KEYS);
  check(keys.length === 1, `expected one stored session, found ${JSON.stringify(keys)}`);
  return menu;
}

async function logOut(session, menu) {
  await session.click(menu);
  const item = await session.element('the Logout menu item', 'xpath', `//*[@role="menu"]//button[normalize-space(.)="Logout"]`, {
    enabled: true,
  });
  await session.click(item);
  await expectWelcome(session);
  const keys = await session.execute(SESSION_KEYS);
  check(keys.length === 0, `the session is still stored after logging out: ${JSON.stringify(keys)}`);
}

// Hosted requests and hosted clients made by the page: the resource timings of requests to the
// stand-in, and the client count that the test build of the page shows.
const BACKEND_ORIGIN = new URL(requiredEnv('ZORVA_BACKEND_URL')).origin;
const HOSTED_ACTIVITY = `
  const entries = performance.getEntriesByType('resource').filter((entry) => entry.name.startsWith(arguments[0]));
  return { requests: entries.length, clients: window.__zorvaSupabaseClientsCreated ?? null, visibility: document.visibilityState };`;
const QUIET_WINDOW_MS = 10_000;
// What a start or a restored window costs at most: a few session and profile reads, a few clients.
const MOST_REQUESTS = 25;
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
async function expectQuiet(session, what, before) {
  await sleep(QUIET_WINDOW_MS);
  const after = await hostedActivity(session);
  const requests = after.requests - before.requests;
  const clients = after.clients - before.clients;
  log(`${what}: ${requests} hosted requests and ${clients} new hosted clients in ${QUIET_WINDOW_MS / 1000}s`);
  check(typeof after.clients === 'number', 'the page does not show its client count: is this the test build?');
  check(requests <= MOST_REQUESTS, `${what}: ${requests} hosted requests in ${QUIET_WINDOW_MS / 1000}s, expected at most ${MOST_REQUESTS}`);
  check(clients <= MOST_CLIENTS, `${what}: ${clients} hosted clients made in ${QUIET_WINDOW_MS / 1000}s, expected at most ${MOST_CLIENTS}`);
}

let finished = false;
let current = 'starting WebKitWebDriver';
let session = null;

async function step(name, body) {
  current = name;
  const begun = Date.now();
  await body();
  log(`ok  ${name} (${((Date.now() - begun) / 1000).toFixed(1)}s)`);
}

async function journey() {
  const base = await startDriver();
  const username = `e2e_${randomBytes(4).toString('hex')}`;
  const password = `pw-${randomBytes(8).toString('hex')}`;

  await step('open the app', async () => {
    session = await Session.open(base);
    await session.until('the window title "ZORVA"', async () => (await session.title()) === 'ZORVA');
    await expectWelcome(session);
  });

  await step(`sign up the new member "${username}"`, async () => {
    await session.click(await session.button('Create Account'));
    const name = await session.css('the username field', 'input[autocomplete="username"]');
    await session.type(name, username);
    await session.until('"Username is available."', async () => {
      const text = await session.pageText();
      if (/already taken|Could not check/i.test(text)) throw new Error(`username check failed: ${text}`);
      return text.includes('Username is available.');
    });
    await session.type(await session.css('the password field', 'input[autocomplete="new-password"]'), password);
    await session.click(await session.css('the enabled "Create Account" submit button', 'button[type="submit"]', { enabled: true }));
  });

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
    await expectQuiet(session, 'after a restore', before);
    menu = await expectLauncher(session, username);
  });

  await step('reload the page with the stored session: no loop of hosted requests', async () => {
    await call('POST', `${session.at}/refresh`, {});
    menu = await expectLauncher(session, username);
    await session.execute('performance.setResourceTimingBufferSize(100000); return true;');
    // Counted from the page's start: its own client count and resource timings begin there.
    await expectQuiet(session, 'after a reload', { requests: 0, clients: 0 });
    menu = await expectLauncher(session, username);
  });

  await step('log out', async () => logOut(session, menu));

  await step('log back in', async () => {
    await session.click(await session.button('Log In'));
    await session.type(await session.css('the username field', 'input[autocomplete="username"]'), username);
    await session.type(await session.css('the password field', 'input[autocomplete="current-password"]'), password);
    await session.click(await session.css('the enabled "Log in" button', 'button[type="submit"]', { enabled: true }));
    menu = await expectLauncher(session, username);
  });

  await step('log out again', async () => logOut(session, menu));

  await step('log in, stop the backend, log out: no session stays', async () => {
    await session.click(await session.button('Log In'));
    await session.type(await session.css('the username field', 'input[autocomplete="username"]'), username);
    await session.type(await session.css('the password field', 'input[autocomplete="current-password"]'), password);
    await session.click(await session.css('the enabled "Log in" button', 'button[type="submit"]', { enabled: true }));
    menu = await expectLauncher(session, username);
    stopBackend();
    await logOut(session, menu);
  });
}

// The stand-in of this run (scripts/with-standin's data folder holds its settings file); it is
// stopped for the last step only.
function stopBackend() {
  const settings = requiredEnv('ZORVA_SETTINGS_ENV');
  const stopped = spawnSync(join(repository, 'backend/local/stop'), ['--data-dir', dirname(settings)], { encoding: 'utf8' });
  check(stopped.status === 0, `the stand-in did not stop: ${stopped.stderr || stopped.stdout}`);
}

async function keepEvidence(error) {
  if (!artifacts || !session) return;
  try {
    mkdirSync(artifacts, { recursive: true });
    writeFileSync(join(artifacts, 'failure.png'), await session.screenshot());
    writeFileSync(join(artifacts, 'failure.txt'), `${error.stack ?? error}\n\n--- page text ---\n${await session.pageText()}\n\n--- page markup ---\n${await session.execute('return document.body ? document.body.outerHTML.slice(0, 50000) : "";')}\n`);
    log(`evidence in ${artifacts}/failure.png and failure.txt`);
  } catch (failure) {
    log(`could not keep evidence: ${failure.message}`);
  }
}

try {
  await journey();
  log('journey passed');
} catch (error) {
  log(`FAILED while "${current}": ${error.message}`);
  await keepEvidence(error);
  process.exitCode = 1;
} finally {
  finished = true;
  if (session) await session.close().catch(() => {});
  stopDriver();
}
