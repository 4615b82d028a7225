// The WebDriver client the journeys and the engine tests share: WebKitWebDriver started in a
// process group of its own (killed whole on every way out), a session over the plain HTTP API,
// and the waits, finds, clicks and key presses on it.
import { spawn } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { request } from 'node:http';
import { createServer } from 'node:net';

const STEP_TIMEOUT_MS = 30_000;

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// WebKitWebDriver and the browser it launches share a process group of their own, killed whole:
// a killed run otherwise leaves WebKit helper processes behind.
const drivers = new Set();
export function stopDriver() {
  for (const driver of drivers) {
    drivers.delete(driver);
    if (driver.exitCode !== null || driver.signalCode !== null) continue;
    try {
      process.kill(-driver.pid, 'SIGKILL');
    } catch {
      // Already gone.
    }
  }
}
process.on('exit', stopDriver);
for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
  process.on(signal, () => {
    stopDriver();
    process.exit(130);
  });
}

/**
 * Starts WebKitWebDriver on a free loopback port with exactly `env`; answers its address.
 * `pidFile` receives the process group id, `onEarlyExit` hears of an end nobody asked for.
 */
export async function startWebDriver({ env, pidFile, onEarlyExit } = {}) {
  const port = await freePort();
  const driver = spawn('WebKitWebDriver', [`--port=${port}`], { env, detached: true, stdio: ['ignore', 'inherit', 'inherit'] });
  drivers.add(driver);
  if (pidFile) writeFileSync(pidFile, `${driver.pid}\n`);
  driver.on('exit', (code, signal) => {
    if (drivers.has(driver)) onEarlyExit?.(signal ?? code);
    drivers.delete(driver);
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

export class WebDriverError extends Error {}
/** The driver gave no answer at all: it or its browser is gone or hung. */
export class DriverUnreachable extends Error {}

// Plain node:http rather than fetch: fetch gives up on any answer that takes over 300 s to begin,
// and a script in a page (opening a megabyte note, say) may take longer.
function send(method, url, body, timeoutMs) {
  return new Promise((resolve, reject) => {
    const payload = body === undefined ? undefined : JSON.stringify(body);
    const headers = payload === undefined ? {} : { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(payload) };
    const sent = request(url, { method, headers }, (response) => {
      const chunks = [];
      response.on('data', (chunk) => chunks.push(chunk));
      response.on('error', reject);
      response.on('end', () => resolve({ status: response.statusCode, text: Buffer.concat(chunks).toString('utf8') }));
    });
    sent.setTimeout(timeoutMs, () => sent.destroy(Object.assign(new Error('timed out'), { name: 'TimeoutError' })));
    sent.on('error', reject);
    sent.end(payload);
  });
}

export async function call(method, url, body, timeoutMs = 60_000) {
  let response;
  try {
    response = await send(method, url, body, timeoutMs);
  } catch (error) {
    const reason = error.name === 'TimeoutError' ? `no answer within ${timeoutMs / 1000}s` : error.message;
    throw new DriverUnreachable(`${method} ${url}: ${reason} (did the browser start? see its output above)`);
  }
  const { text, status } = response;
  const ok = status >= 200 && status < 300;
  let json = null;
  try {
    json = text ? JSON.parse(text) : null;
  } catch {
    throw new WebDriverError(`${method} ${url}: ${status} ${text.slice(0, 200)}`);
  }
  if (!ok) {
    const value = json?.value ?? {};
    throw new WebDriverError(`${method} ${url}: ${value.error ?? status}: ${value.message ?? text.slice(0, 200)}`);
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

export class Session {
  constructor(base, id) {
    this.at = `${base}/session/${id}`;
    this.references = new Map();
  }

  /** A new session of the browser `binary` started with `args`. */
  static async start(base, binary, args = ['--automation']) {
    const value = await call('POST', `${base}/session`, {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args } } },
    });
    return new this(base, value.sessionId);
  }

  close() {
    return call('DELETE', this.at);
  }

  title() {
    return call('GET', `${this.at}/title`);
  }

  navigate(url) {
    return call('POST', `${this.at}/url`, { url });
  }

  execute(script, args = []) {
    return call('POST', `${this.at}/execute/sync`, { script, args });
  }

  /** A script whose last argument is the callback that answers it; `timeoutMs` bounds the wait. */
  async executeAsync(script, args = [], timeoutMs = 30_000) {
    await call('POST', `${this.at}/timeouts`, { script: timeoutMs });
    return call('POST', `${this.at}/execute/async`, { script, args }, timeoutMs + 30_000);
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

  // Real key presses to whatever has the focus (unlike type, which focuses the element first).
  keys(text) {
    const actions = [...text].flatMap((key) => [
      { type: 'keyDown', value: key },
      { type: 'keyUp', value: key },
    ]);
    return call('POST', `${this.at}/actions`, { actions: [{ type: 'key', id: 'keyboard', actions }] });
  }

  /** Runs W3C action sequences (`[{ type: 'key' | 'pointer', id, actions }]`) and releases what they hold. */
  async actions(sequences, timeoutMs = 60_000) {
    // The driver refuses new input while the last is still being delivered (a busy page): wait for it.
    for (let attempt = 0; ; attempt++) {
      try {
        await call('POST', `${this.at}/actions`, { actions: sequences }, timeoutMs);
        break;
      } catch (error) {
        if (!(error instanceof WebDriverError) || !/previous interaction is still underway/.test(error.message) || attempt >= 100) throw error;
        await sleep(200);
      }
    }
    await call('DELETE', `${this.at}/actions`, undefined, timeoutMs);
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
