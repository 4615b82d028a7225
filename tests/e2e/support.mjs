// What the journeys share: the driver and the app it launches, a WebDriver session over the HTTP
// API, waiting helpers, the account screens, steps and the evidence kept on failure.
//
// Environment (set by tests/e2e/run):
//   ZORVA_E2E_BINARY     the zorva binary to drive
//   ZORVA_E2E_HOME       an empty folder for the app's data (APPDATA, LOCALAPPDATA, XDG folders)
//   ZORVA_E2E_PIDFILE    where the driver's process group id is written, so the caller can end it
//   ZORVA_E2E_ARTIFACTS  where a screenshot and the page text go when a step fails
import { spawnSync } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { deflateSync } from 'node:zlib';
import { call, Session as DriverSession, sleep, startWebDriver, stopDriver, WebDriverError } from './webdriver.mjs';

const binary = requiredEnv('ZORVA_E2E_BINARY');
export const appBinary = binary;
const home = requiredEnv('ZORVA_E2E_HOME');
const pidFile = process.env.ZORVA_E2E_PIDFILE;
const artifacts = process.env.ZORVA_E2E_ARTIFACTS;
const STEP_TIMEOUT_MS = 30_000;
const started = Date.now();
let finished = false;
let current = 'starting WebKitWebDriver';
let session = null;

export function requiredEnv(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set`);
  return value;
}

// The hosted REST interface as a signed-in member, for journeys that check what reached the
// backend: `const rest = hostedRest()` at a journey's top reads ZORVA_BACKEND_URL and
// ZORVA_BACKEND_ANON_KEY there (a missing one fails the journey before it starts), and
// `rest(token, method, path, body)` answers the parsed rows or throws with the status and body.
// `prefer` is the Prefer header every call sends.
export function hostedRest({ prefer = 'return=representation' } = {}) {
  const backend = requiredEnv('ZORVA_BACKEND_URL').replace(/\/+$/, '');
  const anonKey = requiredEnv('ZORVA_BACKEND_ANON_KEY');
  return async (token, method, path, body) => {
    const response = await fetch(`${backend}/rest/v1/${path}`, {
      method,
      headers: {
        apikey: anonKey,
        Authorization: `Bearer ${token}`,
        'Content-Type': 'application/json',
        Prefer: prefer,
      },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await response.text();
    if (!response.ok) throw new Error(`${method} ${path}: HTTP ${response.status} ${text.slice(0, 300)}`);
    return text ? JSON.parse(text) : null;
  };
}

// The app opens addresses with `gio open [--] <address>` when gio is on PATH: a recording stub put
// first on PATH (before the app starts) keeps each address, one a line, instead of starting a
// browser. Answers the function that lists the addresses so far.
export function recordingOpener() {
  const folder = mkdtempSync(join(tmpdir(), 'zorva-e2e-gio-'));
  const record = join(folder, 'opened.txt');
  writeFileSync(join(folder, 'gio'), `#!/bin/sh\n[ "$1" = open ] && shift\n[ "$1" = -- ] && shift\nprintf '%s\\n' "$1" >> '${record}'\n`);
  chmodSync(join(folder, 'gio'), 0o755);
  process.env.PATH = `${folder}:${process.env.PATH}`;
  return () => (existsSync(record) ? readFileSync(record, 'utf8').split('\n').filter(Boolean) : []);
}

/** A call to the catalogue fixture's control routes (`/__fixture/<path>`); answers the JSON reply. */
export async function catalogueFixture(method, path, body) {
  const response = await fetch(`${requiredEnv('ZORVA_CATALOGUE_URL')}/__fixture/${path}`, {
    method,
    headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  if (!response.ok) throw new Error(`fixture ${method} ${path}: HTTP ${response.status}`);
  return response.json();
}

export function log(text) {
  console.log(`[e2e ${((Date.now() - started) / 1000).toFixed(1).padStart(5)}s] ${text}`);
}

export { call, sleep, WebDriverError };

export async function startDriver() {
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
  return startWebDriver({
    env,
    pidFile,
    onEarlyExit: (how) => {
      if (!finished) log(`WebKitWebDriver ended early (${how})`);
    },
  });
}

export class Session extends DriverSession {
  // `program`: what the driver starts instead of the app (a wrapper that execs it), when given.
  static async open(base, { program = binary } = {}) {
    // The last session opened is the one whose screen is kept when a step fails.
    session = await this.start(base, program, ['--automation']);
    return session;
  }
}

export function check(condition, message) {
  if (!condition) throw new Error(message);
}

export const SESSION_KEYS = `return Object.keys(localStorage).filter((key) => /^sb-.*-auth-token/.test(key));`;

export async function expectWelcome(session) {
  await session.until('the welcome screen', async () => (await session.pageText()).includes('Welcome to the empire.'));
  await session.button('Create Account');
  await session.button('Log In');
}

// A new member's launcher offers the daily reward in an overlay above everything; journeys that are
// not about the reward close it (the window then keeps it closed).
const REWARD_PROMO_CLOSE = '//*[@role="dialog" and .//*[normalize-space(.)="Loyalty reward available"]]//button[@aria-label="Close"]';
export async function closeRewardPromo(session, waitMs = 3000) {
  const deadline = Date.now() + waitMs;
  while (Date.now() < deadline) {
    const [close] = await session.findAll('xpath', REWARD_PROMO_CLOSE);
    if (close) {
      await session.click(close);
      return true;
    }
    await sleep(100);
  }
  return false;
}

export async function expectLauncher(session, username, { keepRewardPromo = false } = {}) {
  // Present, not necessarily on top: the daily-reward promo may already cover the launcher.
  const toolbar = '[role="toolbar"][aria-label="Dashboard"]';
  await session.until('the launcher toolbar', async () => (await session.findAll('css selector', toolbar)).length > 0);
  const menu = await session.until('the account menu', async () => (await session.findAll('css selector', 'button.launcher-avatar'))[0] ?? null);
  const label = await call('GET', `${session.at}/element/${menu}/attribute/aria-label`);
  check(
    label.toLowerCase() === `account menu (${username})`.toLowerCase(),
    `the account menu is labelled "${label}", expected the new member's name "${username}"`,
  );
  const keys = await session.execute(SESSION_KEYS);
  check(keys.length === 1, `expected one stored session, found ${JSON.stringify(keys)}`);
  if (!keepRewardPromo) {
    await closeRewardPromo(session);
    await session.css('the launcher toolbar, uncovered', toolbar);
  }
  return menu;
}

export async function logOut(session, menu) {
  await session.click(menu);
  const item = await session.element('the Logout menu item', 'xpath', `//*[@role="menu"]//button[normalize-space(.)="Logout"]`, {
    enabled: true,
  });
  await session.click(item);
  await expectWelcome(session);
  const keys = await session.execute(SESSION_KEYS);
  check(keys.length === 0, `the session is still stored after logging out: ${JSON.stringify(keys)}`);
}

export async function step(name, body) {
  current = name;
  const begun = Date.now();
  await body();
  log(`ok  ${name} (${((Date.now() - begun) / 1000).toFixed(1)}s)`);
}

/** Keeps a picture as <name>.png in the artifacts folder, when the run names one. */
export function keepPicture(name, png) {
  if (!artifacts) return;
  mkdirSync(artifacts, { recursive: true });
  writeFileSync(join(artifacts, `${name}.png`), png);
}

/** A screenshot of the window, kept as <name>.png in the artifacts folder (none is taken without one). */
export async function keepScreenshot(session, name) {
  if (artifacts) keepPicture(name, await session.screenshot());
}

/** Gives the window a size and waits until the page has it. */
export async function setWindowSize(session, width, height) {
  await call('POST', `${session.at}/window/rect`, { width, height });
  await session.until(`the window at ${width}×${height}`, async () => {
    const [w, h] = await session.execute('return [innerWidth, innerHeight];');
    return w === width && h === height;
  });
}

async function keepEvidence(error) {
  if (!artifacts || !session) return;
  try {
    mkdirSync(artifacts, { recursive: true });
    writeFileSync(join(artifacts, 'failure.png'), await session.screenshot());
    // The display too: the tooltips and other windows over the page are not in the page's picture.
    try {
      keepDisplayScreenshot('failure-display');
    } catch (failure) {
      log(`no picture of the display: ${failure.message}`);
    }
    writeFileSync(join(artifacts, 'failure.txt'), `${error.stack ?? error}\n\n--- page text ---\n${await session.pageText()}\n\n--- page markup ---\n${await session.execute('return document.body ? document.body.outerHTML.slice(0, 50000) : "";')}\n`);
    log(`evidence in ${artifacts}/failure.png and failure.txt`);
  } catch (failure) {
    log(`could not keep evidence: ${failure.message}`);
  }
}

/** Runs a journey: on failure logs the step, keeps the evidence and sets a failing exit status. */
export async function runJourney(name, journey) {
  try {
    await journey();
    log(`${name} passed`);
  } catch (error) {
    log(`FAILED while "${current}": ${error.message}`);
    await keepEvidence(error);
    process.exitCode = 1;
  } finally {
    finished = true;
    if (session) await session.close().catch(() => {});
    stopDriver();
  }
}

/** Creates a new member on the welcome screen; the launcher follows. */
export async function signUpNewMember(session, username, password) {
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
}

/** Opens the app in a new session and creates a new member with a fresh name; the launcher follows. */
export async function openAsNewMember(base, { keepRewardPromo = false } = {}) {
  const session = await Session.open(base);
  await session.until('the window title "ZORVA"', async () => (await session.title()) === 'ZORVA');
  await expectWelcome(session);
  const username = `e2e_${randomBytes(4).toString('hex')}`;
  const password = `pw-${randomBytes(8).toString('hex')}`;
  await signUpNewMember(session, username, password);
  await expectLauncher(session, username, { keepRewardPromo });
  return { session, username, password };
}

// The signed-in member's stored session and the workspace folder, as the page keeps them.
const SESSION_INFO = `
  const key = Object.keys(localStorage).find((k) => /^sb-.*-auth-token/.test(k));
  const stored = key ? JSON.parse(localStorage.getItem(key)) : null;
  return { token: stored && stored.access_token, authId: stored && stored.user && stored.user.id, workspace: localStorage.getItem('zorva_workspace_path') };`;

// The tab set as the page stores it (natively, and its local copy), naming one document.
const STORE_TAB_SET = `
  const [key, json] = arguments;
  const bytes = new TextEncoder().encode(key.trim().replace(/\\\\/g, '/'));
  return crypto.subtle.digest('SHA-256', bytes).then((digest) => {
    const hash = [...new Uint8Array(digest).slice(0, 8)].map((b) => b.toString(16).padStart(2, '0')).join('');
    localStorage.setItem('zorva_app_tabs_global_v2_' + hash, json);
    return window.__ZORVA__.invoke('config_tabs_set', { vaultFilePath: key, json });
  }).then(() => true);`;

/**
 * Opens a document of the product on the home tab through the stored tab set and a reload (`info`:
 * storedSession's answer; `fields` name the document and the tab's label).
 */
export async function openThroughTabSet(session, info, productId, fields) {
  const dashboardTab = { id: 'zorva-dashboard-panel', kind: 'home', contextLabel: 'Doc', notesEditorProductId: productId, ...fields };
  const json = JSON.stringify({ version: 2, dashboardTab, tabs: [], activeTabId: null });
  const key = `${info.workspace}zorvaAuthUser:${info.authId}`;
  // The page stores its own tab set under this key when it hydrates: this one replaces it after that.
  await session.until('the page\'s stored tab set', async () => (await invokeNative(session, 'config_tabs_get', { vaultFilePath: key })).value);
  await session.execute(STORE_TAB_SET, [key, json]);
  await session.execute('location.reload(); return true;');
  await surfaceShowing(session);
}

export async function surfaceShowing(session, text) {
  await session.css('the editing surface', '.file-preview-surface');
  if (text) {
    await session.until(`"${text}" in the editing surface`, async () =>
      (await session.execute(`return document.querySelector('.file-preview-surface')?.innerText ?? '';`)).includes(text),
    );
  }
}

// The caret at the end of an editing surface (the first one by default), as a member's click there
// leaves it.
export const caretAtEnd = (selector = '.file-preview-surface') => `
  const surface = document.querySelector('${selector}');
  surface.focus();
  const range = document.createRange();
  range.selectNodeContents(surface);
  range.collapse(false);
  getSelection().removeAllRanges();
  getSelection().addRange(range);
  return true;`;
export const CARET_AT_END = caretAtEnd();

// The stand-in's gateway alone, for journeys about an unreachable backend: stopped, every hosted
// request is refused as when a member is offline, while the database and its rows stay; started
// again, it answers on the same address with the same keys. A journey that stops it starts it
// again on every way out, since the journeys after it share the stand-in.
const standinFolder = () => dirname(requiredEnv('ZORVA_SETTINGS_ENV'));
const standinState = () => JSON.parse(readFileSync(join(standinFolder(), 'state.json'), 'utf8'));
const gatewayAnswers = async () => {
  try {
    return (await fetch(`http://127.0.0.1:${standinState().gatewayPort}/health`, { signal: AbortSignal.timeout(2_000) })).ok;
  } catch {
    return false;
  }
};

export async function stopGateway() {
  const { gatewayPid } = standinState();
  check(Number.isInteger(gatewayPid), 'the stand-in names no gateway process');
  process.kill(gatewayPid, 'SIGTERM');
  const deadline = Date.now() + STEP_TIMEOUT_MS;
  while (await gatewayAnswers()) {
    if (Date.now() > deadline) throw new Error('the gateway still answers after it was stopped');
    await sleep(100);
  }
}

export async function startGateway() {
  if (await gatewayAnswers()) return;
  const repository = join(dirname(fileURLToPath(import.meta.url)), '../..');
  const started = spawnSync(join(repository, 'backend/local/start'), ['--data-dir', standinFolder(), '--port', String(standinState().gatewayPort)], {
    encoding: 'utf8',
  });
  check(started.status === 0, `the gateway did not start again: ${started.stderr || started.stdout}`);
  check(await gatewayAnswers(), 'the gateway does not answer after its start');
}

// The gateway hung instead: stopped with SIGSTOP it still accepts connections and answers none,
// as a backend that hangs does. Whoever freezes it thaws it again on every way out.
export function freezeGateway() {
  const { gatewayPid } = standinState();
  check(Number.isInteger(gatewayPid), 'the stand-in names no gateway process');
  process.kill(gatewayPid, 'SIGSTOP');
}

export async function thawGateway() {
  process.kill(standinState().gatewayPid, 'SIGCONT');
  const deadline = Date.now() + STEP_TIMEOUT_MS;
  while (!(await gatewayAnswers())) {
    if (Date.now() > deadline) throw new Error('the gateway does not answer after SIGCONT');
    await sleep(100);
  }
}

// The display's own keyboard and pointer (xdotool), as a member's give them to the focused window:
// the keys do not wait for the page to take each one, as the driver's do. Answers xdotool's output.
export function xdotool(...args) {
  const done = spawnSync('xdotool', args, { encoding: 'utf8' });
  check(done.status === 0, `xdotool ${args.join(' ')}: ${done.stderr || done.error}`);
  return done.stdout;
}

/** Keys pressed on the display (xdotool names: `Escape`, `ctrl+a`), one after another. */
export function pressOnDisplay(...keys) {
  xdotool('key', '--clearmodifiers', ...keys);
}

/** Text typed on the display, `delayMs` between keys (0: as fast as the display takes them). */
export function typeOnDisplay(text, delayMs = 12) {
  xdotool('type', '--delay', String(delayMs), '--', text);
}

// Where the page's top-left corner lies on the display: the pointer is moved into the active
// window and the page says where it saw it (the window manager's frame and the shell's own rows
// above the view are in the difference).
const POINTER_SEEN = `
  if (!window.__zorvaPointerSeen) {
    window.__zorvaPointerSeen = true;
    addEventListener('mousemove', (event) => { window.__zorvaPointer = { x: event.clientX, y: event.clientY }; }, { capture: true, passive: true });
  }
  window.__zorvaPointer = null;
  return true;`;
export async function pageOrigin(session) {
  const geometry = Object.fromEntries(
    xdotool('getactivewindow', 'getwindowgeometry', '--shell')
      .trim()
      .split('\n')
      .map((line) => line.split('=')),
  );
  const [x, y] = [Number(geometry.X) + Math.floor(geometry.WIDTH / 2), Number(geometry.Y) + Math.floor(geometry.HEIGHT / 2)];
  await session.execute(POINTER_SEEN);
  xdotool('mousemove', String(x - 3), String(y - 3));
  xdotool('mousemove', String(x), String(y));
  const seen = await session.until('the page to see the pointer', async () => {
    const at = await session.execute('return window.__zorvaPointer;');
    return at && at.x !== undefined ? at : null;
  });
  return { x: x - seen.x, y: y - seen.y };
}

/** A box of the page (client coordinates) as a box of the display. */
export const onDisplay = (origin, box) => ({ left: origin.x + box.left, top: origin.y + box.top, right: origin.x + box.right, bottom: origin.y + box.bottom });

export const boxOf = (session, element) =>
  session.execute('const box = arguments[0].getBoundingClientRect(); return { left: box.left, top: box.top, right: box.right, bottom: box.bottom };', [
    session.references.get(element),
  ]);

/** The display's pointer moved (and wiggled, so the window sees a move) to the centre of the element; answers that point. */
export async function pointAt(session, origin, element) {
  const box = await boxOf(session, element);
  const x = Math.round(origin.x + (box.left + box.right) / 2);
  const y = Math.round(origin.y + (box.top + box.bottom) / 2);
  xdotool('mousemove', String(x - 2), String(y));
  xdotool('mousemove', String(x), String(y));
  return { x, y };
}

/** The display's pointer moved by a couple of pixels from where it rests. */
export function nudgePointer() {
  xdotool('mousemove_relative', '--', '2', '1');
}

// The engine's tooltips are windows of their own on the display, over the app's window, not
// elements of the page (nor in the driver's screenshot), and they are placed by the display's
// pointer (the driver's pointer moves show them wherever that is): they are found among the
// display's top windows by their type.
export function shownTooltips() {
  const tree = spawnSync('xwininfo', ['-root', '-children'], { encoding: 'utf8' });
  check(tree.status === 0, `xwininfo: ${tree.stderr || tree.error}`);
  const tooltips = [];
  for (const [id] of tree.stdout.matchAll(/^\s+0x[0-9a-f]+/gm)) {
    const type = spawnSync('xprop', ['-id', id.trim(), '_NET_WM_WINDOW_TYPE'], { encoding: 'utf8' }).stdout ?? '';
    if (!type.includes('_NET_WM_WINDOW_TYPE_TOOLTIP')) continue;
    const info = spawnSync('xwininfo', ['-id', id.trim()], { encoding: 'utf8' }).stdout ?? '';
    if (!/Map State: IsViewable/.test(info)) continue;
    const field = (name) => Number((info.match(new RegExp(`${name}:\\s+(-?\\d+)`)) ?? [])[1]);
    const left = field('Absolute upper-left X');
    const top = field('Absolute upper-left Y');
    tooltips.push({ id: id.trim(), left, top, right: left + field('Width'), bottom: top + field('Height') });
  }
  return tooltips;
}

export const overlaps = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

/** Rests the display's pointer on the element until the engine's tooltip for its title shows; answers the tooltip's box. */
export async function hoverUntilTooltip(session, origin, element, what) {
  let tries = 0;
  return session.until(`the tooltip of ${what}`, async () => {
    // A fresh move now and then: the tooltip shows once the pointer rests after a move.
    if (tries++ % 20 === 0) await pointAt(session, origin, element);
    const [tooltip] = shownTooltips();
    return tooltip ?? null;
  });
}

// The ways something opens under the pointer while it rests on an element whose tooltip shows: a
// member's click on the display, and the page itself with nothing pressed (a script's click on the
// element, as when a dialog opens of its own accord under the pointer). Each is [name (for the
// pictures' names), how (for the messages), open(session, element)].
export const OPENINGS_UNDER_TOOLTIP = [
  ['click', 'a click on the display', () => xdotool('click', '1')],
  ['page', 'the page, nothing pressed', (session, element) => session.execute('arguments[0].click(); return true;', [session.references.get(element)])],
];

// No tooltip lies over any of the targets ([what, element]) once the opening has had its effect, and
// none comes back while the pointer rests: each target's centre takes a click (it is topmost in the
// page) and no tooltip window of the display overlaps its box.
export async function noTooltipOver(session, origin, targets) {
  const covering = async () => {
    const tooltips = shownTooltips();
    for (const [what, element] of targets) {
      const box = onDisplay(origin, await boxOf(session, element));
      const over = tooltips.find((tooltip) => overlaps(tooltip, box));
      if (over) return `a tooltip at ${JSON.stringify(over)} over ${what} at ${JSON.stringify(box)}`;
      const topmost = await session.execute(
        'const box = arguments[0].getBoundingClientRect(); const hit = document.elementFromPoint((box.left + box.right) / 2, (box.top + box.bottom) / 2); return hit === arguments[0] || arguments[0].contains(hit);',
        [session.references.get(element)],
      );
      if (!topmost) return `${what} is not topmost at its centre`;
    }
    return null;
  };
  let last = null;
  await session.until(() => `no tooltip over ${targets.map(([what]) => what).join(', ')} (${last})`, async () => !(last = await covering()));
  // The engine shows a tooltip half a second after the pointer comes to rest: a second look after that.
  await sleep(1_000);
  last = await covering();
  check(!last, `after the pointer rested: ${last}`);
}

// The whole display (the app's window and the tooltips over it), as a PNG kept in the artifacts
// folder: the driver's screenshot holds the page alone.
export function keepDisplayScreenshot(name) {
  if (!artifacts) return;
  const dump = spawnSync('xwd', ['-root', '-silent'], { maxBuffer: 256 * 1024 * 1024 });
  check(dump.status === 0, `xwd: ${dump.stderr}`);
  keepPicture(name, xwdAsPng(dump.stdout));
}

// An XWD dump of a true-colour screen (as xwd writes it for the display) as an RGB PNG.
function xwdAsPng(xwd) {
  const field = (index) => xwd.readUInt32BE(index * 4);
  const [headerSize, width, height, byteOrder, bitsPerPixel, bytesPerLine] = [field(0), field(4), field(5), field(7), field(11), field(12)];
  const masks = [field(14), field(15), field(16)];
  const colours = field(19);
  check(bitsPerPixel === 32 || bitsPerPixel === 24, `the display dump has ${bitsPerPixel} bits a pixel`);
  const bytes = bitsPerPixel / 8;
  const start = headerSize + colours * 12;
  const shifts = masks.map((mask) => Math.log2(mask & -mask));
  const rows = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) {
      const at = start + y * bytesPerLine + x * bytes;
      const pixel = byteOrder === 0 ? xwd.readUIntLE(at, bytes) : xwd.readUIntBE(at, bytes);
      const out = y * (width * 3 + 1) + 1 + x * 3;
      for (let c = 0; c < 3; ++c) rows[out + c] = ((pixel & masks[c]) >>> shifts[c]) & 0xff;
    }
  }
  const chunk = (kind, body) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(body.length, 0);
    head.write(kind, 4, 'latin1');
    const tail = Buffer.alloc(4);
    tail.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), body])), 0);
    return Buffer.concat([head, body, tail]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8;
  header[9] = 2;
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(rows)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xffffffff;
  for (const byte of bytes) c = CRC_TABLE[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

/** A native command through the page's own bridge: { ok, value } or { ok: false, error }. */
export function invokeNative(session, command, args = {}) {
  return session.execute(
    `const [command, args] = [arguments[0], arguments[1]];
     return window.__ZORVA__.invoke(command, args).then((value) => ({ ok: true, value }), (error) => ({ ok: false, error: String(error) }));`,
    [command, args],
  );
}

/** A native command that must succeed; answers its value. */
export async function nativeCall(session, command, args) {
  const answer = await invokeNative(session, command, args);
  check(answer && answer.ok, `${command} failed: ${answer && answer.error}`);
  return answer.value;
}

/** The signed-in member's stored session and the workspace folder: { token, authId, workspace }, once the page keeps all three. */
export function storedSession(session) {
  return session.until('the session and workspace folder', async () => {
    const found = await session.execute(SESSION_INFO);
    return found.token && found.authId && found.workspace ? found : null;
  });
}

/** The stored session with the member's own users row id (hosted rows name it). */
export async function signedInMember(session, rest) {
  const member = await storedSession(session);
  const [row] = await rest(member.token, 'GET', `users?select=id&auth_user_id=eq.${member.authId}`);
  check(row?.id, 'the member has no users row');
  return { ...member, userId: row.id };
}

/**
 * The member's one product: a signed-in member's products are hosted rows (sign-up made one,
 * "App #1"); a product folder in the workspace is not one of them unless a row names it, so the page
 * would open another. Answers { id, path (its folder), root (the workspace folder) }.
 */
export async function memberProduct(session, rest, member) {
  const root = member.workspace.trim();
  const rows = await session.until('the member\'s hosted product', async () => {
    const found = await rest(member.token, 'GET', `workspace_product_settings?select=product_id&user_id=eq.${member.userId}`);
    return found.length ? found : null;
  });
  check(rows.length === 1, `expected the one product sign-up made, found ${JSON.stringify(rows)}`);
  const id = rows[0].product_id;
  return { id, path: `${root.replace(/\/+$/, '')}/products/${id}`, root };
}
