// The notes editor in the engine itself: the page of frontend/engine/ (built by tests/engine/run
// into build/engine-page) served on a free loopback port, and the MiniBrowser of the system's
// WebKitGTK driven through WebKitWebDriver, one session for a whole run.
//
//   const editor = await openEditorPage();
//   await editor.mount('a', 'Some *note*');       // the real panel, opened on that text
//   await editor.focusAt('a', 0.5);               // a real click before the middle character
//   await editor.press(['x', [CONTROL, 'b']]);    // real key presses and chords
//   const { text } = await editor.save('a');      // the panel's own save: the stored text
//   await editor.close();
//
// `editor.display()` is the display's own keyboard and pointer (xdotool), for keys that do not
// wait for the page to take each one, as the driver's do.
//
// Environment: ZORVA_ENGINE_PAGE (the built page's folder), ZORVA_ENGINE_BROWSER (the browser
// binary; the MiniBrowser of libwebkit2gtk-4.1-0 by default), ZORVA_ENGINE_PIDFILE (where the
// driver's process group id goes, so that the caller can end it).
import { spawnSync } from 'node:child_process';
import { createReadStream, existsSync, mkdirSync, mkdtempSync, rmSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { dirname, extname, join, normalize, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { call, Session, sleep, startWebDriver, stopDriver } from '../e2e/webdriver.mjs';

export { DriverUnreachable } from '../e2e/webdriver.mjs';

export const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const BROWSER = process.env.ZORVA_ENGINE_BROWSER || '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';

// WebDriver's key values.
export const KEY = {
  BACKSPACE: '\uE003',
  ENTER: '\uE007',
  SHIFT: '\uE008',
  CONTROL: '\uE009',
  ESCAPE: '\uE00C',
  END: '\uE010',
  HOME: '\uE011',
  LEFT: '\uE012',
  UP: '\uE013',
  RIGHT: '\uE014',
  DOWN: '\uE015',
  DELETE: '\uE017',
};

// GTK's defaults (gtk-double-click-time, gtk-double-click-distance), with a margin.
const DOUBLE_CLICK_MS = 600;
const DOUBLE_CLICK_DISTANCE = 8;

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.map': 'application/json',
  '.woff2': 'font/woff2',
  '.ttf': 'font/ttf',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
};

// The app's own policy in spirit: no inline script or style markup, so that style attributes in
// markup are refused here as they are in the window.
const POLICY = "default-src 'self'; img-src 'self' data: blob:; style-src 'self'; script-src 'self'";

function serve(folder) {
  const server = createServer((request, response) => {
    const path = normalize(decodeURIComponent(new URL(request.url, 'http://x').pathname)).replace(/^(\.\.[/\\])+/, '');
    let file = join(folder, path);
    if (!file.startsWith(folder)) file = join(folder, 'index.html');
    if (!existsSync(file) || statSync(file).isDirectory()) file = join(folder, 'index.html');
    response.writeHead(200, {
      'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream',
      'Content-Security-Policy': POLICY,
      'Cache-Control': 'no-store',
    });
    createReadStream(file).pipe(response);
  });
  return new Promise((done, fail) => {
    server.once('error', fail);
    server.listen(0, '127.0.0.1', () => done(server));
  });
}

/**
 * Opens the page in the engine; answers the driver of the editors on it. `characters`: characters
 * beyond the display's keyboard that the display's keys will type (see `bindCharacters`).
 */
export async function openEditorPage({ width = 1200, height = 900, characters = '' } = {}) {
  const page = process.env.ZORVA_ENGINE_PAGE || join(root, 'build/engine-page');
  if (!existsSync(join(page, 'index.html'))) throw new Error(`no engine page in ${page} (tests/engine/run builds it)`);
  if (!process.env.DISPLAY) throw new Error('no DISPLAY: run under tests/engine/run (Xvfb)');
  if (characters) bindCharacters(characters);
  const server = await serve(page);
  const home = mkdtempSync(join(tmpdir(), 'zorva-engine-'));
  for (const folder of ['config', 'data', 'cache', 'runtime']) mkdirSync(join(home, folder), { mode: 0o700 });
  let session = null;
  const closeAll = async () => {
    if (session) await session.close().catch(() => {});
    session = null;
    stopDriver();
    server.close();
    rmSync(home, { recursive: true, force: true });
  };
  try {
    const base = await startWebDriver({
      env: {
        PATH: process.env.PATH,
        DISPLAY: process.env.DISPLAY,
        ...(process.env.XAUTHORITY ? { XAUTHORITY: process.env.XAUTHORITY } : {}),
        HOME: home,
        XDG_CONFIG_HOME: join(home, 'config'),
        XDG_DATA_HOME: join(home, 'data'),
        XDG_CACHE_HOME: join(home, 'cache'),
        XDG_RUNTIME_DIR: join(home, 'runtime'),
      },
      pidFile: process.env.ZORVA_ENGINE_PIDFILE,
      onEarlyExit: (how) => console.error(`[engine] WebKitWebDriver ended early (${how})`),
    });
    session = await Session.start(base, BROWSER, ['--automation']);
    await call('POST', `${session.at}/window/rect`, { width, height }).catch(() => {});
    await session.navigate(`http://127.0.0.1:${server.address().port}/index.html`);
    await session.until('the engine page', () => session.execute('return Boolean(window.engine && window.engine.ready);'));
    return new EditorPage(session, closeAll);
  } catch (error) {
    await closeAll();
    throw error;
  }
}

export class EditorPage {
  constructor(session, closeAll) {
    this.session = session;
    this.close = closeAll;
    this.lastClick = null;
  }

  /** Runs `body` in the page with `args`; it may answer a promise, which is awaited. */
  run(body, args = [], timeoutMs = 30_000) {
    return this.session.executeAsync(
      `const done = arguments[arguments.length - 1];
       Promise.resolve().then(() => (${body})(...Array.prototype.slice.call(arguments, 0, -1)))
         .then((value) => done({ value }), (error) => done({ error: String(error && error.stack || error) }));`,
      args,
      timeoutMs,
    ).then((answer) => {
      if (answer && 'error' in answer) throw new Error(`in the page, running ${String(body).replace(/\s+/g, ' ').slice(0, 80)}: ${answer.error}`);
      return answer?.value;
    });
  }

  /** The real panel opened on `markdown` as editor `name` (one page holds several). */
  mount(name, markdown, timeoutMs = 30_000) {
    return this.run('(name, text) => window.engine.mount(name, text)', [name, markdown], timeoutMs);
  }

  reset(timeoutMs = 30_000) {
    return this.run('() => window.engine.reset()', [], timeoutMs);
  }

  /** The panel's own save: `{ text, wrote, ms }`, the text being the note as opened when nothing was written. */
  save(name, timeoutMs = 30_000) {
    return this.run('(name) => window.engine.save(name)', [name], timeoutMs);
  }

  /** What the surface shows: runs of `{ text, marks, block }`. */
  describe(name) {
    return this.run('(name) => window.engine.describe(name)', [name]);
  }

  /** The surface's empty lines: `{ lines, caret }`, their top-level places and the caret's (-1: in none). */
  emptyLines(name) {
    return this.run('(name) => window.engine.emptyLines(name)', [name]);
  }

  /** The text the panel's serialiser makes of the surface as it stands. */
  serialize(name) {
    return this.run('(name) => window.engine.serialize(name)', [name]);
  }

  html(name) {
    return this.run('(name) => window.engine.html(name)', [name]);
  }

  /** Lets the page finish what its last input queued (two frames and a task). */
  settle(timeoutMs = 30_000) {
    return this.run('() => window.engine.settle()', [], timeoutMs);
  }

  /**
   * The viewport point before the character at `fraction` of the surface's text, as the screen shows
   * it: measured after the frame in which the page reads and draws the keys it has taken (their
   * line may move then), not on a layout never painted. With `keys`, aimed as soon as the page has
   * seen that many key presses (`window.typingKeys`), as a click straight after them is.
   */
  aimAt(name, fraction, keys = 0) {
    return this.run(
      `async (name, f, keys) => {
        while ((window.typingKeys ?? 0) < keys) await new Promise((done) => setTimeout(done, 0));
        await new Promise((done) => requestAnimationFrame(() => done()));
        return window.engine.pointAt(name, f);
      }`,
      [name, fraction, keys],
    );
  }

  /** A real click before the character at `fraction` of the surface's text (the surface's start when empty). */
  async focusAt(name, fraction) {
    const point = await this.aimAt(name, fraction);
    if (!point) return false;
    // Two clicks close in time and place are a double click, which selects a word: a sequence's
    // clicks are single ones, whatever came before them.
    const last = this.lastClick;
    if (last && Math.abs(last.x - point.x) <= DOUBLE_CLICK_DISTANCE && Math.abs(last.y - point.y) <= DOUBLE_CLICK_DISTANCE) {
      const wait = last.at + DOUBLE_CLICK_MS - Date.now();
      if (wait > 0) await sleep(wait);
    }
    await this.session.actions([
      {
        type: 'pointer',
        id: 'mouse',
        parameters: { pointerType: 'mouse' },
        actions: [
          { type: 'pointerMove', x: point.x, y: point.y, origin: 'viewport', duration: 0 },
          { type: 'pointerDown', button: 0 },
          { type: 'pointerUp', button: 0 },
        ],
      },
    ]);
    this.lastClick = { ...point, at: Date.now() };
    return true;
  }

  /**
   * Real key presses to the focus: a string is typed character by character, an array
   * `[modifier…, key]` is pressed as a chord.
   */
  press(keys, timeoutMs = 60_000) {
    const actions = keys.flatMap((key) => {
      if (!Array.isArray(key)) return [...key].flatMap((c) => [{ type: 'keyDown', value: c }, { type: 'keyUp', value: c }]);
      const downs = key.map((value) => ({ type: 'keyDown', value }));
      const ups = [...key].reverse().map((value) => ({ type: 'keyUp', value }));
      return [...downs, ...ups];
    });
    return this.session.actions([{ type: 'key', id: 'keyboard', actions }], timeoutMs);
  }

  /**
   * The toolbar button of editor `name` named `label` (its accessible name, its tooltip or its face),
   * as `{ element, expanded }`, or null.
   */
  async toolbarButton(name, label) {
    const found = await this.session.execute(
      `const [name, label] = arguments;
       const button = [...document.querySelectorAll('[data-slot="' + name + '"] [role="toolbar"] button')]
         .find((b) => b.getAttribute('aria-label') === label || b.title === label || b.textContent.trim() === label);
       return button ? [button, button.getAttribute('aria-expanded') === 'true'] : null;`,
      [name, label],
    );
    if (!found) return null;
    const [reference, expanded] = found;
    return { element: Object.values(reference)[0], expanded };
  }

  /** A real click on the first shown element matching `selector` inside editor `name`. */
  async clickIn(name, selector) {
    const [element] = await this.session.findAll('css selector', `[data-slot="${name}"] ${selector}`);
    if (!element) throw new Error(`nothing matches ${selector} in editor ${name}`);
    await this.session.click(element);
  }
}

// --- The display's keyboard and pointer ----------------------------------------------------------

// The keysyms of the characters xdotool's `key` does not take by their own name.
const KEYSYMS = {
  ' ': 'space', '!': 'exclam', '"': 'quotedbl', '#': 'numbersign', $: 'dollar', '%': 'percent', '&': 'ampersand',
  "'": 'apostrophe', '(': 'parenleft', ')': 'parenright', '*': 'asterisk', '+': 'plus', ',': 'comma', '-': 'minus',
  '.': 'period', '/': 'slash', ':': 'colon', ';': 'semicolon', '<': 'less', '=': 'equal', '>': 'greater',
  '?': 'question', '@': 'at', '[': 'bracketleft', '\\': 'backslash', ']': 'bracketright', '^': 'asciicircum',
  _: 'underscore', '`': 'grave', '{': 'braceleft', '|': 'bar', '}': 'braceright', '~': 'asciitilde',
};

/** The xdotool key name that types character `c` (one code point). */
export function keysymOf(c) {
  if (/^[A-Za-z0-9]$/.test(c)) return c;
  if (KEYSYMS[c]) return KEYSYMS[c];
  return `U${c.codePointAt(0).toString(16).toUpperCase().padStart(4, '0')}`;
}

/**
 * Puts characters the display's keyboard lacks on keys of their own, before the browser starts:
 * xdotool would otherwise bind each to a spare key just for its press and take it back after,
 * and a key pressed before the browser has read the changed keyboard types nothing.
 */
export function bindCharacters(characters) {
  const keymap = spawnSync('xkbcomp', ['-xkb', process.env.DISPLAY, '-'], { encoding: 'utf8' });
  if (keymap.status !== 0) throw new Error(`xkbcomp could not read the keyboard: ${keymap.stderr}`);
  const text = keymap.stdout;
  const symbolsAt = text.indexOf('xkb_symbols');
  const keycodes = text.slice(text.indexOf('xkb_keycodes'), text.indexOf('xkb_types'));
  const symbols = text.slice(symbolsAt);
  const used = new Set([...symbols.matchAll(/key <(\w+)>/g)].map((m) => m[1]));
  for (const [, alias, real] of keycodes.matchAll(/alias <(\w+)> = <(\w+)>;/g)) if (used.has(alias)) used.add(real);
  const free = [...keycodes.matchAll(/<(I\d+)> = \d+;/g)].map((m) => m[1]).filter((name) => !used.has(name));
  const wanted = [...new Set(characters)].filter((c) => keysymOf(c).startsWith('U'));
  if (wanted.length > free.length) throw new Error(`the keyboard has ${free.length} spare keys for ${wanted.length} characters`);
  const lines = wanted.map((c, i) => `    key <${free[i]}> { [ ${keysymOf(c)} ] };\n`).join('');
  // After the last key's line, inside the symbols section.
  const end = text.indexOf('\n', symbolsAt + symbols.lastIndexOf('key <')) + 1;
  const changed = text.slice(0, end) + lines + text.slice(end);
  const load = spawnSync('xkbcomp', ['-w', '0', '-', process.env.DISPLAY], { input: changed, encoding: 'utf8' });
  if (load.status !== 0) throw new Error(`xkbcomp could not load the keyboard: ${load.stderr}`);
}

export function xdotool(...args) {
  const done = spawnSync('xdotool', args, { encoding: 'utf8' });
  if (done.status !== 0) throw new Error(`xdotool ${args.slice(0, 12).join(' ')}…: ${done.stderr || done.error}`);
  return done.stdout;
}

/**
 * The display's keyboard and pointer as a member's hands: `send` gives the X server a whole run of
 * key presses, pauses and clicks in one go (xdotool's command chain), so that no key waits for the
 * page to take the one before it. A step is `{ key }` (an xdotool key name or chord: `a`, `Return`,
 * `ctrl+b`), `{ pause }` (ms) or `{ click: { x, y } }` (page pixels).
 */
export class Display {
  constructor(editor) {
    this.editor = editor;
    this.origin = null;
  }

  /** Where the page's top-left corner lies on the display: the pointer moved in, the page says where it saw it. */
  async findOrigin() {
    const geometry = Object.fromEntries(
      xdotool('getactivewindow', 'getwindowgeometry', '--shell')
        .trim()
        .split('\n')
        .map((line) => line.split('=')),
    );
    const x = Number(geometry.X) + Math.floor(Number(geometry.WIDTH) / 2);
    const y = Number(geometry.Y) + Math.floor(Number(geometry.HEIGHT) / 2);
    const seenAt = async (px, py) => {
      await this.editor.run(() => {
        window.__enginePointer = null;
        if (!window.__enginePointerSeen) {
          window.__enginePointerSeen = true;
          addEventListener('mousemove', (event) => (window.__enginePointer = { x: event.clientX, y: event.clientY }), { capture: true, passive: true });
        }
      });
      xdotool('mousemove', String(px), String(py));
      return this.editor.session.until('the page to see the display\'s pointer', () => this.editor.run(() => window.__enginePointer));
    };
    // A move away first, so that the page sees one to the point measured (and only that one).
    await seenAt(x - 3, y - 3);
    const seen = await seenAt(x, y);
    this.origin = { x: x - seen.x, y: y - seen.y };
    return this.origin;
  }

  /** The steps as one xdotool command chain; answers once the X server has taken them all. */
  send(steps) {
    if (!this.origin) throw new Error('the display\'s origin is not known (findOrigin first)');
    const chain = [];
    for (const step of steps) {
      if (step.key) chain.push('key', '--clearmodifiers', '--delay', '0', step.key);
      else if (step.pause) chain.push('sleep', (step.pause / 1000).toFixed(3));
      else if (step.click) chain.push('mousemove', String(this.origin.x + step.click.x), String(this.origin.y + step.click.y), 'click', '1');
    }
    if (chain.length) xdotool(...chain);
  }
}

EditorPage.prototype.display = function display() {
  this.xDisplay ??= new Display(this);
  return this.xDisplay;
};
