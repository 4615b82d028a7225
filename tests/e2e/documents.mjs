// The documents journey in the real window: a new member with a hosted docs/ document (coloured,
// highlighted, sized and struck spans, a resized picture, a coloured rule) and a plain saved/ one,
// each opened through a stored tab set. The styles show under the page's policy and an idle save
// changes nothing; typing and leaving at once keeps the text; a picked picture is on disk and shows
// after a reload; deleting the saved/ note removes its file. Split View on and off keeps the one
// editing surface and every typed key; Escape with the colour menu open closes only the menu; in
// Split View, Add Doc leaves out the note open on the left, and a save of a note changed elsewhere
// meanwhile is refused, said in the header and kept on the device, then offered on the next open; a
// note nested 2,000 quotes deep opens with its text and one keystroke does not write over it; a
// note holding tags, a raw-text element, a comment and escapes is typed in and closed, and the
// file keeps every character. Italic turned off with Ctrl+I stays off in a bullet list made next; a
// picture put in at the end of a line is stored on a line of its own; the uploads sidebar shows it
// (screenshots at 1200×750 and 900×600). On a note of a few hundred paragraphs, "heading" typed into
// Find with real keys (xdotool) stays there, a click on Replace right after typing takes the next
// keys, Replace All changes only what reads as the match on one line and Ctrl+Z takes it back; the
// Find and replace tooltip, shown by resting the display's pointer on its button, is not over the
// find bar once the bar opens (by a click, or by the page with nothing pressed; pictures of the
// display at 1200×750 and 900×600). Last, in Split View with a second note added, keys typed on the
// display 20 ms apart in both panes in turn (Enter Enter out of a list, Ctrl+B at a caret and in the
// middle of a word, a space after bold) are, once the window is closed, every one in its own note
// (the left one's file, the right one's hosted row), with its marks and plain spaces.
// Environment: see support.mjs; also ZORVA_BACKEND_URL and ZORVA_BACKEND_ANON_KEY (scripts/with-standin).
import { randomBytes } from 'node:crypto';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import {
  call,
  CARET_AT_END,
  caretAtEnd,
  check,
  expectLauncher,
  expectWelcome,
  hostedRest,
  keepScreenshot,
  openThroughTabSet,
  requiredEnv,
  runJourney,
  Session,
  setWindowSize,
  signedInMember,
  signUpNewMember,
  sleep,
  startDriver,
  hoverUntilTooltip,
  keepDisplayScreenshot,
  noTooltipOver,
  nudgePointer,
  OPENINGS_UNDER_TOOLTIP,
  pageOrigin,
  pointAt,
  pressOnDisplay,
  step,
  surfaceShowing,
  typeOnDisplay,
  WebDriverError,
  xdotool,
} from './support.mjs';
import { keysymOf } from '../engine/harness.mjs';

const rest = hostedRest();
const HOME = requiredEnv('ZORVA_E2E_HOME');
const PRODUCT = 'LLM';

const PICTURE_PATH = 'docs/Styled-attachments/seed.png';
const STYLED = [
  'Intro with <span style="color:#e57373">red</span>, <span style="color:#ffffff;background-color:#2e7d32">lit</span>, ' +
    '<span style="font-size:24px">big</span> and ' +
    '<span style="text-decoration:line-through;text-decoration-thickness:2px;text-decoration-color:#ef4444">struck</span> words.',
  '',
  `<img src="PLACEHOLDER:${PICTURE_PATH}" data-path="${PICTURE_PATH}" data-alt="seed" data-width="50" alt="seed" style="max-width:100%;width:50%;" />`,
  '',
  '<hr class="file-preview-hr" style="border-color:#c62828;border-top-color:#c62828" />',
  '',
  'End.',
].join('\n');

// A 2 x 2 PNG, red.
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAEElEQVR4nGP4z8AARAwQCgAf7gP9i18U1AAAAABJRU5ErkJggg==',
  'base64',
);

const CTRL_S = `document.querySelector('.file-preview-surface').dispatchEvent(new KeyboardEvent('keydown', { key: 's', ctrlKey: true, bubbles: true })); return true;`;

const SHOWN_STYLES = `
  const surface = document.querySelector('.file-preview-surface');
  const span = (text) => [...surface.querySelectorAll('span')].find((s) => s.textContent === text);
  const css = (element) => getComputedStyle(element);
  const img = surface.querySelector('img');
  const box = css(surface);
  const inner = surface.clientWidth - parseFloat(box.paddingLeft) - parseFloat(box.paddingRight);
  return {
    red: css(span('red')).color,
    lit: css(span('lit')).backgroundColor,
    big: css(span('big')).fontSize,
    struck: css(span('struck')).textDecorationLine,
    struckColor: css(span('struck')).textDecorationColor,
    pictureShare: Math.round((img.getBoundingClientRect().width / inner) * 100),
    rule: css(surface.querySelector('hr')).borderTopColor,
  };`;

const ESCAPE = '\uE00C';
const ENTER = '\uE007';
const CONTROL = '\uE009';

// Real key presses to the focus; a [modifier, key] pair is pressed as a chord.
function pressKeys(session, keys) {
  const actions = keys.flatMap((key) =>
    Array.isArray(key)
      ? [{ type: 'keyDown', value: key[0] }, { type: 'keyDown', value: key[1] }, { type: 'keyUp', value: key[1] }, { type: 'keyUp', value: key[0] }]
      : [...key].flatMap((c) => [{ type: 'keyDown', value: c }, { type: 'keyUp', value: c }]),
  );
  return call('POST', `${session.at}/actions`, { actions: [{ type: 'key', id: 'keyboard', actions }] });
}

// The caret at the end of the surface's last text, where a click after the last word leaves it.
const CARET_AFTER_LAST_WORD = `
  const surface = document.querySelector('.file-preview-surface');
  surface.focus();
  const walker = document.createTreeWalker(surface, NodeFilter.SHOW_TEXT);
  let last = null;
  for (let node = walker.nextNode(); node; node = walker.nextNode()) if (node.data.trim()) last = node;
  getSelection().collapse(last, last.data.length);
  return true;`;
const COLOUR_MENU_OPEN = `return [...document.querySelectorAll('.file-preview-menu__list')].some((menu) => menu.textContent.includes('Text color'));`;

// A long note: each paragraph's "heading" is one match through its bold "he", and its "the" / "above"
// on two lines would read as "hea" only across the line break.
const LONG_PARAGRAPHS = 400;
const LONG_NOTE = Array.from(
  { length: LONG_PARAGRAPHS },
  (_, i) => `Section ${i + 1} has a **he**ading of its own and is relevant to the\nabove CVE list.`,
).join('\n\n');
const FIND_FIELDS = `
  const value = (label) => document.querySelector('.file-preview-find input[aria-label="' + label + '"]')?.value ?? null;
  return {
    find: value('Find'),
    replace: value('Replace'),
    focused: document.activeElement?.getAttribute('aria-label') ?? null,
    count: document.querySelector('.file-preview-find__count')?.textContent ?? '',
  };`;

// Where a text first parts from the one expected, for a failure's message.
function difference(text, expected) {
  let at = 0;
  while (at < text.length && text[at] === expected[at]) at++;
  return `${text.length} characters, ${expected.length} expected; from ${at}: ${JSON.stringify(text.slice(at, at + 60))}, expected ${JSON.stringify(expected.slice(at, at + 60))}`;
}

async function openFindBar(session) {
  if ((await session.findAll('css selector', '.file-preview-find')).length === 0) {
    await session.click(await session.css('the Find and replace button', 'button[title="Find and replace"]'));
  }
  await session.until('the focus in the Find field', async () => (await session.execute(FIND_FIELDS)).focused === 'Find');
}

function seedNote(info, path, text) {
  const note = join(info.workspace, 'products', PRODUCT, path);
  mkdirSync(dirname(note), { recursive: true });
  writeFileSync(note, text);
  return note;
}

function findFile(folder, suffix) {
  if (!existsSync(folder)) return null;
  for (const entry of readdirSync(folder, { withFileTypes: true })) {
    const path = join(folder, entry.name);
    if (entry.isDirectory()) {
      const found = findFile(path, suffix);
      if (found) return found;
    } else if (entry.name.endsWith(suffix)) return path;
  }
  return null;
}

// A member's typing on the display, `gapMs` between keys and chords: a text is typed key by key, an
// array is one chord (xdotool names: ['ctrl+b']), all in one go so that no key waits for the page.
function typeWithChords(parts, gapMs = 20) {
  const chain = [];
  for (const part of parts) {
    const keys = Array.isArray(part) ? part : Array.from(part, keysymOf);
    for (const key of keys) chain.push('key', '--clearmodifiers', '--delay', '0', key, 'sleep', (gapMs / 1000).toFixed(3));
  }
  xdotool(...chain);
}

// Where a click lands after the last character of the last element matching `selector` (viewport
// pixels): right of its line's end, inside the element.
const END_OF_TEXT = `
  const element = [...document.querySelectorAll(arguments[0])].pop();
  const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
  let last = null;
  for (let node = walker.nextNode(); node; node = walker.nextNode()) if (node.data.trim()) last = node;
  const range = document.createRange();
  range.setStart(last, last.data.length - 1);
  range.setEnd(last, last.data.length);
  const rect = [...range.getClientRects()].pop();
  const box = element.getBoundingClientRect();
  return { x: Math.round(Math.min(box.right - 4, rect.right + 30)), y: Math.round(rect.top + rect.height / 2) };`;

async function clickAfterText(session, selector) {
  const origin = await pageOrigin(session);
  const point = await session.execute(END_OF_TEXT, [selector]);
  xdotool('mousemove', String(origin.x + point.x), String(origin.y + point.y), 'click', '1');
}

/** A bold run as the note format stores it: Markdown's markers, or the tag where they would not hold. */
const bold = (text) => `(?:\\*\\*${text}\\*\\*|<strong>${text}</strong>)`;

await runJourney('documents journey', async () => {
  const base = await startDriver();
  const session = await Session.open(base);
  const username = `doc${randomBytes(4).toString('hex')}`;
  let info = null;
  let row = null;

  await step('a new member reaches the launcher', async () => {
    await expectWelcome(session);
    await signUpNewMember(session, username, `pw-${randomBytes(6).toString('hex')}`);
    await expectLauncher(session, username);
    info = await signedInMember(session, rest);
    check(info.workspace.startsWith('/'), `the workspace folder is not absolute: ${info.workspace}`);
  });

  await step('a hosted docs/ document and a plain saved/ one are seeded', async () => {
    [row] = await rest(info.token, 'POST', 'documents', {
      user_id: info.userId,
      product_id: PRODUCT,
      relative_path: 'docs/Styled.md',
      title: 'Styled',
      content: STYLED,
    });
    check(row?.id, 'no document row was made');
    const note = join(info.workspace, 'products', PRODUCT, 'saved', 'Note.md');
    mkdirSync(dirname(note), { recursive: true });
    writeFileSync(note, 'A plain note.\n');
  });

  await step('the stored styles show under the page policy', async () => {
    await openThroughTabSet(session, info, PRODUCT, { notesEditorDocumentId: row.id, contextLabel: 'Styled' });
    await surfaceShowing(session, 'Intro with');
    const shown = await session.execute(SHOWN_STYLES);
    const expected = {
      red: 'rgb(229, 115, 115)',
      lit: 'rgb(46, 125, 50)',
      big: '24px',
      struck: 'line-through',
      struckColor: 'rgb(239, 68, 68)',
      pictureShare: 50,
      rule: 'rgb(198, 40, 40)',
    };
    for (const [name, value] of Object.entries(expected)) {
      check(
        name === 'pictureShare' ? Math.abs(shown[name] - value) <= 2 : shown[name] === value,
        `${name} shows ${JSON.stringify(shown[name])}, expected ${JSON.stringify(value)} (all: ${JSON.stringify(shown)})`,
      );
    }
  });

  await step('an idle save changes nothing', async () => {
    await session.execute(`document.querySelector('.file-preview-surface').dispatchEvent(new Event('input', { bubbles: true })); return true;`);
    await sleep(2_600);
    await session.execute(CTRL_S);
    await sleep(500);
    const [stored] = await rest(info.token, 'GET', `documents?id=eq.${row.id}&select=content,updated_at`);
    check(stored.content === STYLED, `the idle save changed the stored text:\n${stored.content}`);
    check(stored.updated_at === row.updated_at, `the idle save wrote the row (updated_at ${row.updated_at} -> ${stored.updated_at})`);
  });

  await step('typing then leaving at once keeps the text', async () => {
    const surface = await session.css('the editing surface', '.file-preview-surface');
    await session.click(surface);
    await session.execute(`
      const surface = document.querySelector('.file-preview-surface');
      const range = document.createRange();
      range.selectNodeContents(surface);
      range.collapse(false);
      getSelection().removeAllRanges();
      getSelection().addRange(range);
      return true;`);
    await session.type(surface, ' Typed last words');
    await session.click(await session.button('Back'));
    await session.css('the launcher toolbar', '[role="toolbar"][aria-label="Dashboard"]');
    const stored = await session.until('the typed words in the hosted row', async () => {
      const [found] = await rest(info.token, 'GET', `documents?id=eq.${row.id}&select=content`);
      return found.content.includes('Typed last words') ? found : null;
    });
    check(stored.content.includes('<span style="color:#e57373">red</span>'), `the styles were lost on save:\n${stored.content}`);
  });

  let storedPicture = null;
  await step('a picked picture is on disk and shows after a reload', async () => {
    await openThroughTabSet(session, info, PRODUCT, { notesEditorPath: 'saved/Note.md', contextLabel: 'Note' });
    await surfaceShowing(session, 'A plain note.');
    const folder = mkdtempSync(join(tmpdir(), 'zorva-doc-'));
    const picture = join(folder, 'red dot.png');
    writeFileSync(picture, PNG);
    await session.execute(`const input = document.querySelector('input[type=file]'); input.hidden = false; return true;`);
    const input = await session.css('the picture picker', 'input[type=file]');
    await session.type(input, picture);
    await session.until('the picked picture in the surface', async () =>
      session.execute(`return !!document.querySelector('.file-preview-surface img[data-path*="red-dot.png"]');`),
    );
    await session.execute(CTRL_S);
    const note = join(info.workspace, 'products', PRODUCT, 'saved', 'Note.md');
    const saved = await session.until('the picture in the saved note', async () => {
      const text = readFileSync(note, 'utf8');
      return /!\[red-dot\.png\]\(saved\/Note-attachments\/\d+-red-dot\.png\)/.test(text) ? text : null;
    });
    storedPicture = findFile(HOME, '-red-dot.png');
    check(storedPicture && readFileSync(storedPicture).equals(PNG), `the picture is not on disk (${storedPicture}); note:\n${saved}`);
    const src = await session.execute(`return document.querySelector('.file-preview-surface img').getAttribute('src');`);
    check(!src.startsWith('blob:'), `the picture shows through ${src}`);
    await session.execute('location.reload(); return true;');
    await surfaceShowing(session, 'A plain note.');
    await session.until('the picture drawn after the reload', async () =>
      session.execute(`const img = document.querySelector('.file-preview-surface img'); return !!img && img.complete && img.naturalWidth === 2;`),
    );
  });

  await step('deleting the saved/ note removes its file', async () => {
    const note = join(info.workspace, 'products', PRODUCT, 'saved', 'Note.md');
    await session.click(await session.css('the document menu', 'button[aria-label="Doc options"]'));
    await session.click(await session.element('the Delete entry', 'xpath', '//*[@role="menu"]//button[normalize-space(.)="Delete"]'));
    await session.click(await session.element('the dialog\'s Delete', 'xpath', '//*[@role="dialog"]//button[normalize-space(.)="Delete"]'));
    await session.css('the launcher toolbar', '[role="toolbar"][aria-label="Dashboard"]');
    await session.until('the note file to go', async () => !existsSync(note));
    await sleep(2_500);
    check(!existsSync(note), 'the deleted note came back');
  });

  await step('Split View on and off keeps the one editing surface and every typed key', async () => {
    const note = seedNote(info, 'saved/Split.md', 'Split start.\n');
    await openThroughTabSet(session, info, PRODUCT, { notesEditorPath: 'saved/Split.md', contextLabel: 'Split' });
    await surfaceShowing(session, 'Split start.');
    const surface = await session.css('the editing surface', '.file-preview-surface');
    await session.execute(`window.__zorvaSurface = document.querySelector('.file-preview-surface'); ${CARET_AT_END}`);
    await session.type(surface, ' alpha');
    await session.click(await session.button('Split View'));
    await session.type(surface, ' beta');
    await session.until('the split pane', async () => (await session.pageText()).includes('What would you like to add here?'));
    await session.type(surface, ' gamma');
    await session.click(await session.button('Split View'));
    await session.until('the split pane gone', async () => !(await session.pageText()).includes('What would you like to add here?'));
    await session.type(surface, ' delta');
    const kept = await session.execute(`return {
      same: document.querySelector('.file-preview-surface') === window.__zorvaSurface,
      text: window.__zorvaSurface.innerText,
    };`);
    check(kept.same, 'the editing surface was rebuilt by the split view');
    check(kept.text.includes('Split start. alpha beta gamma delta'), `typed keys were lost: ${JSON.stringify(kept.text)}`);
    await session.execute(CTRL_S);
    await session.until('every typed key on disk', async () => readFileSync(note, 'utf8').includes('Split start. alpha beta gamma delta'));
  });

  await step('Escape with the colour menu open closes only the menu', async () => {
    await session.click(await session.button('A'));
    await session.until('the colour menu', () => session.execute(COLOUR_MENU_OPEN));
    await session.type(await session.css('the editing surface', '.file-preview-surface'), ESCAPE);
    await session.until('the colour menu closed', async () => !(await session.execute(COLOUR_MENU_OPEN)));
    await sleep(300);
    check(await session.execute(`return !!document.querySelector('.file-preview-surface');`), 'Escape with the colour menu open left the document');
    await session.type(await session.css('the editing surface', '.file-preview-surface'), ESCAPE);
    await session.css('the launcher toolbar', '[role="toolbar"][aria-label="Dashboard"]');
  });

  await step('Split View: Add Doc leaves out the left note; a save over a newer version is refused, said and kept', async () => {
    const seed = async (path, content) =>
      (await rest(info.token, 'POST', 'documents', { user_id: info.userId, product_id: PRODUCT, relative_path: path, title: '', content }))[0];
    const twin = await seed('docs/Twin.md', 'Twin start.');
    const other = await seed('docs/Other.md', 'Other start.');
    // Opened by id, as a stored tab holds a hosted note: the page learns its path from the row.
    await openThroughTabSet(session, info, PRODUCT, { notesEditorDocumentId: twin.id, contextLabel: 'Twin' });
    await surfaceShowing(session, 'Twin start.');
    await session.click(await session.button('Split View'));
    await session.click(await session.button('Add Doc'));
    const offered = await session.until('the picker\'s list', () =>
      session.execute(`const list = document.querySelector('[role="dialog"][aria-label="Choose doc"] ul');
        return list ? [...list.querySelectorAll('button')].map((b) => b.textContent) : null;`),
    );
    check(offered.includes('Other.md') && !offered.includes('Twin.md'), `Add Doc offers ${JSON.stringify(offered)}`);
    await session.click(await session.button('Other.md'));
    const right = await session.css('the right pane\'s surface', '.workspace-split-right .file-preview-surface');
    await session.until('the right pane\'s note', async () => (await session.execute(`return arguments[0].innerText;`, [session.references.get(right)])).includes('Other start.'));

    // The left note is saved elsewhere (another machine) while both panes are open.
    await rest(info.token, 'PATCH', `documents?id=eq.${twin.id}`, { content: 'Changed elsewhere.' });
    await session.execute(caretAtEnd('.notes-editor__column .file-preview-surface'));
    await session.type(await session.css('the left surface', '.notes-editor__column .file-preview-surface'), ' left words');
    await session.execute(caretAtEnd('.workspace-split-right .file-preview-surface'));
    await session.type(right, ' right words');
    await session.execute(CTRL_S);
    await session.until('the left header saying the note changed elsewhere', async () =>
      (await session.execute(`return document.querySelector('.notes-editor__body > .notes-editor__header .notes-editor__saved')?.textContent ?? '';`)) ===
      'Not saved: this doc changed elsewhere. Your text is kept on this device and offered when you open the doc again.',
    );
    await keepScreenshot(session, 'split-changed-elsewhere');
    await session.until('the right pane\'s words in its row', async () => {
      const [found] = await rest(info.token, 'GET', `documents?id=eq.${other.id}&select=content`);
      return found.content.includes('Other start. right words');
    });
    await sleep(2_500);
    const [stored] = await rest(info.token, 'GET', `documents?id=eq.${twin.id}&select=content`);
    check(stored.content === 'Changed elsewhere.', `the left pane wrote over the newer text: ${JSON.stringify(stored.content)}`);

    // Opened again, the note shows what is stored and offers the text typed here.
    await openThroughTabSet(session, info, PRODUCT, { notesEditorDocumentId: twin.id, contextLabel: 'Twin' });
    await surfaceShowing(session, 'Changed elsewhere.');
    await session.click(await session.button('Restore it'));
    await surfaceShowing(session, 'Twin start. left words');
    await session.execute(CTRL_S);
    await session.until('the restored text in the row', async () => {
      const [found] = await rest(info.token, 'GET', `documents?id=eq.${twin.id}&select=content`);
      return found.content.includes('Twin start. left words');
    });
  });

  await step('a note nested 2,000 quotes deep opens with its text and a keystroke keeps it', async () => {
    const deep = `${'> '.repeat(2_000)}deep words\n`;
    const note = seedNote(info, 'saved/Deep.md', deep);
    await openThroughTabSet(session, info, PRODUCT, { notesEditorPath: 'saved/Deep.md', contextLabel: 'Deep' });
    await surfaceShowing(session, 'deep words');
    await session.execute(CARET_AT_END);
    await session.type(await session.css('the editing surface', '.file-preview-surface'), 'X');
    await session.click(await session.button('Back'));
    await session.css('the launcher toolbar', '[role="toolbar"][aria-label="Dashboard"]');
    const stored = await session.until('the keystroke on disk', async () => {
      const text = readFileSync(note, 'utf8');
      return text !== deep ? text : null;
    });
    check(/^(> ){100}deep wordsX\s*$/.test(stored), `the deep note was written over: ${JSON.stringify(stored.slice(0, 80))}… (${stored.length} characters)`);
  });

  await step('a note with tags, a raw-text element and escapes keeps every character through a keystroke', async () => {
    const text = [
      'Run git checkout <branch> then push.',
      '',
      'Use the <title> element for the page name.',
      '',
      '<!-- remember the release notes -->',
      '',
      'Price: 5 \\*not emphasis\\* today.',
      '',
      '\\# not a heading.',
      '',
      '- first',
      '- second',
      '',
      'End.',
    ].join('\n');
    const note = seedNote(info, 'saved/Markup.md', text);
    await openThroughTabSet(session, info, PRODUCT, { notesEditorPath: 'saved/Markup.md', contextLabel: 'Markup' });
    await surfaceShowing(session, 'End.');
    const shown = await session.execute(`return document.querySelector('.file-preview-surface').innerText;`);
    for (const part of ['<branch>', '<title>', '<!-- remember the release notes -->', '*not emphasis*', '# not a heading.', 'second']) {
      check(shown.includes(part), `the surface does not show ${JSON.stringify(part)}: ${JSON.stringify(shown)}`);
    }
    await session.execute(CARET_AT_END);
    await session.type(await session.css('the editing surface', '.file-preview-surface'), 'X');
    await session.click(await session.button('Back'));
    await session.css('the launcher toolbar', '[role="toolbar"][aria-label="Dashboard"]');
    const stored = await session.until('the keystroke on disk', async () => {
      const found = readFileSync(note, 'utf8');
      return found !== text ? found : null;
    });
    check(stored === text.replace(/End\.$/, 'End.X'), `the note lost characters on save:\n${stored}`);
  });

  await step('italic turned off stays off in a bullet list made next', async () => {
    const note = seedNote(info, 'saved/Lists.md', 'Start.\n');
    await openThroughTabSet(session, info, PRODUCT, { notesEditorPath: 'saved/Lists.md', contextLabel: 'Lists' });
    await surfaceShowing(session, 'Start.');
    await session.execute(CARET_AFTER_LAST_WORD);
    await pressKeys(session, [ENTER, [CONTROL, 'i'], 'slanted', [CONTROL, 'i'], ENTER]);
    await session.click(await session.button('Layout'));
    await session.click(await session.element('the Bullet list entry', 'xpath', '//*[@role="menu"]//button[normalize-space(.)="Bullet list"]'));
    await session.keys('first item');
    await session.execute(CTRL_S);
    const stored = await session.until('the list on disk', async () => {
      const text = readFileSync(note, 'utf8');
      return text.includes('first item') ? text : null;
    });
    check(/^\*slanted\*$/m.test(stored) && /^- first item$/m.test(stored), `the list item was stored in another style:\n${stored}`);
    for (const [width, height] of [[900, 600], [1200, 750]]) {
      await setWindowSize(session, width, height);
      await keepScreenshot(session, `list-${width}x${height}`);
    }
  });

  await step('a picture put in after the last word stands on a line of its own, and the uploads show its name', async () => {
    const note = seedNote(info, 'saved/Review.md', 'review daily\n');
    await openThroughTabSet(session, info, PRODUCT, { notesEditorPath: 'saved/Review.md', contextLabel: 'Review' });
    await surfaceShowing(session, 'review daily');
    await session.execute(CARET_AFTER_LAST_WORD);
    const folder = mkdtempSync(join(tmpdir(), 'zorva-doc-'));
    const picture = join(folder, 'chart.png');
    writeFileSync(picture, PNG);
    await session.execute(`const input = document.querySelector('input[type=file]'); input.hidden = false; return true;`);
    await session.type(await session.css('the picture picker', 'input[type=file]'), picture);
    await session.execute(`document.querySelector('input[type=file]').hidden = true; return true;`);
    await session.until('the picked picture in the surface', async () =>
      session.execute(`return !!document.querySelector('.file-preview-surface img[data-path*="chart.png"]');`),
    );
    await session.execute(CTRL_S);
    const stored = await session.until('the picture in the saved note', async () => {
      const text = readFileSync(note, 'utf8');
      return text.includes('chart.png') ? text : null;
    });
    check(/^review daily\n\n!\[chart\.png\]\(saved\/Review-attachments\/\d+-chart\.png\)\s*$/.test(stored), `the picture is not on a line of its own:\n${stored}`);
    await session.click(await session.button('Show uploads'));
    for (const [width, height] of [[1200, 750], [900, 600]]) {
      await setWindowSize(session, width, height);
      const name = await session.execute(`
        const label = document.querySelector('.file-attachments-sidebar .file-attachments-thumb__name');
        if (!label) return null;
        const box = label.getBoundingClientRect();
        const thumb = label.closest('.file-attachments-thumb').getBoundingClientRect();
        const img = label.closest('.file-attachments-thumb').querySelector('img');
        return {
          text: label.textContent,
          inside: box.left >= thumb.left && box.right <= thumb.right,
          ending: getComputedStyle(label).textOverflow,
          whole: getComputedStyle(img).objectFit,
        };`);
      check(
        name && name.text === 'chart.png' && name.inside && name.ending === 'ellipsis' && name.whole === 'contain',
        `the upload's name or picture is cut: ${JSON.stringify(name)}`,
      );
      await keepScreenshot(session, `uploads-${width}x${height}`);
    }
  });

  await step('"heading" typed with real keys stays in Find on a long note; Replace All changes only real matches and Ctrl+Z takes it back', async () => {
    const note = seedNote(info, 'saved/Long.md', LONG_NOTE);
    await openThroughTabSet(session, info, PRODUCT, { notesEditorPath: 'saved/Long.md', contextLabel: 'Long' });
    await surfaceShowing(session, `Section ${LONG_PARAGRAPHS} has`);
    await openFindBar(session);
    let seen = null;
    // As fast as the display gives keys, and at a member's pace.
    for (const delay of [0, 30]) {
      pressOnDisplay('ctrl+a', 'BackSpace');
      await session.until('the Find field emptied', async () => (await session.execute(FIND_FIELDS)).find === '');
      typeOnDisplay('heading', delay);
      // The count shows once the search of the whole note is done, after the last key it asked for.
      seen = await session.until(
        () => `the keys taken and the search done (${JSON.stringify(seen)})`,
        async () => {
          seen = await session.execute(FIND_FIELDS);
          return seen.find.length + seen.replace.length >= 'heading'.length && seen.count ? seen : null;
        },
      );
      check(
        seen.find === 'heading' && seen.replace === '' && seen.focused === 'Find' && seen.count === `1 of ${LONG_PARAGRAPHS}`,
        `"heading" typed ${delay} ms apart: ${JSON.stringify(seen)}`,
      );
    }

    // A new find text, and at once a member's click on Replace and its text: the click must not
    // overtake keys still on their way to the page.
    const origin = await pageOrigin(session);
    const replaceField = await session.css('the Replace field', '.file-preview-find input[aria-label="Replace"]');
    pressOnDisplay('ctrl+a');
    typeOnDisplay('hea', 0);
    await pointAt(session, origin, replaceField);
    xdotool('click', '1');
    typeOnDisplay('X', 0);
    seen = await session.until(
      () => `the keys taken and the search done (${JSON.stringify(seen)})`,
      async () => {
        seen = await session.execute(FIND_FIELDS);
        return seen.find.length + seen.replace.length >= 4 && seen.count ? seen : null;
      },
    );
    // "he" in bold with the "a" after it once in each paragraph; "the" / "above" on two lines never.
    check(seen.find === 'hea' && seen.replace === 'X' && seen.count === `1 of ${LONG_PARAGRAPHS}`, `after "hea", a click on Replace and "X": ${JSON.stringify(seen)}`);

    await session.click(await session.button('Replace All'));
    await session.execute(CTRL_S);
    const replaced = LONG_NOTE.replace(/\*\*he\*\*ading/g, '**X**ding');
    let stored = '';
    await session.until(
      () => `the replaced note on disk (${difference(stored, replaced)})`,
      async () => (stored = readFileSync(note, 'utf8')) === replaced,
    );

    await session.click(await session.css('the editing surface', '.file-preview-surface'));
    pressOnDisplay('ctrl+z');
    await session.execute(CTRL_S);
    await session.until(
      () => `the note as it was on disk after Ctrl+Z (${difference(stored, LONG_NOTE)})`,
      async () => (stored = readFileSync(note, 'utf8')) === LONG_NOTE,
    );
    await session.click(await session.css('the find bar\'s Close', '.file-preview-find button[aria-label="Close find"]'));
    await session.until('the find bar to close', async () => (await session.findAll('css selector', '.file-preview-find')).length === 0);
  });

  await step('the Find and replace tooltip goes when the find bar opens under it (1200×750 and 900×600)', async () => {
    await surfaceShowing(session, `Section ${LONG_PARAGRAPHS} has`);
    for (const [width, height] of [[1200, 750], [900, 600]]) {
      await setWindowSize(session, width, height);
      for (const [name, how, open] of OPENINGS_UNDER_TOOLTIP) {
        const button = await session.css('the Find and replace button', 'button[title="Find and replace"]');
        const origin = await pageOrigin(session);
        await hoverUntilTooltip(session, origin, button, 'the Find and replace button');
        if (name === 'click') {
          // Its first drawing, for the picture.
          await sleep(300);
          keepDisplayScreenshot(`find-tooltip-${width}x${height}`);
        }
        await open(session, button);
        // A member's hand is seldom still: a small move after it.
        nudgePointer();
        const targets = [];
        for (const [what, selector] of [
          [`the find bar (opened by ${how})`, '.file-preview-find'],
          ['the Replace field', '.file-preview-find input[aria-label="Replace"]'],
          ['Find previous', '.file-preview-find button[aria-label="Find previous"]'],
          ['Find next', '.file-preview-find button[aria-label="Find next"]'],
        ]) {
          targets.push([what, await session.css(what, selector)]);
        }
        await noTooltipOver(session, origin, targets);
        keepDisplayScreenshot(`find-bar-${name}-${width}x${height}`);
        await session.click(await session.css('the find bar\'s Close', '.file-preview-find button[aria-label="Close find"]'));
        await session.until('the find bar to close', async () => (await session.findAll('css selector', '.file-preview-find')).length === 0);
      }
    }
    await setWindowSize(session, 1200, 750);
  });
  await step('in Split View, keys typed 20 ms apart in both panes are each in their own stored note after the window closes', async () => {
    const alpha = seedNote(info, 'saved/Alpha.md', 'First line of Alpha.\n\n- apple\n- pear\n');
    // Add Doc offers the member's hosted documents: the right pane's note is stored in its row.
    const [beta] = await rest(info.token, 'POST', 'documents', { user_id: info.userId, product_id: PRODUCT, relative_path: 'docs/Beta.md', title: '', content: 'Beta starts here.' });
    const LEFT = '.notes-editor__column .file-preview-surface';
    const RIGHT = '.workspace-split-right .file-preview-surface';
    await openThroughTabSet(session, info, PRODUCT, { notesEditorPath: 'saved/Alpha.md', contextLabel: 'Alpha' });
    await surfaceShowing(session, 'First line of Alpha.');
    await session.click(await session.button('Split View'));
    await session.click(await session.button('Add Doc'));
    await session.until('Beta.md in the picker', () =>
      session.execute(`return [...document.querySelectorAll('[role="dialog"][aria-label="Choose doc"] button')].some((b) => b.textContent === 'Beta.md');`),
    );
    await session.click(await session.button('Beta.md'));
    await session.until('the right pane\'s note', async () => (await session.execute(`return document.querySelector(arguments[0])?.innerText ?? '';`, [RIGHT])).includes('Beta starts here.'));
    const shown = (selector) => session.execute(`return document.querySelector(arguments[0]).innerText;`, [selector]);
    const waitShown = (selector, text) => session.until(`"${text}" shown in ${selector}`, async () => (await shown(selector)).includes(text));

    // Left: out of the list with Enter Enter, bold toggled at a caret, a space after it, bold in
    // the middle of a word.
    await clickAfterText(session, `${LEFT} li`);
    typeWithChords([' plum', ['Return'], ['Return'], 'lost5 plain ', ['ctrl+b'], 'bold', ['ctrl+b'], ' after half', ['ctrl+b'], 'way', ['ctrl+b'], ' done']);
    await waitShown(LEFT, 'done');
    // Right, with no pause after the left pane's keys: the same in the other note.
    await clickAfterText(session, RIGHT);
    typeWithChords([' fresh ', ['ctrl+b'], 'BOLD', ['ctrl+b'], ' tail mid', ['ctrl+b'], 'dle', ['ctrl+b'], 'word']);
    await waitShown(RIGHT, 'word');
    await clickAfterText(session, LEFT);
    typeWithChords([' left two']);
    await waitShown(LEFT, 'left two');
    await clickAfterText(session, RIGHT);
    typeWithChords([' right two']);
    await waitShown(RIGHT, 'right two');

    await session.click(await session.element('the title bar Close button', 'xpath', '//button[contains(@class,"titlebar__button") and @aria-label="Close"]'));
    // Nothing typed may be left unsaved: a notice naming a note is a failure, after which the window goes anyway.
    let notice = null;
    await session.until(
      'the window to close',
      async () => {
        try {
          const [dialog] = await session.findAll('css selector', '[role="alertdialog"]');
          if (dialog && !notice) {
            notice = await session.execute('return arguments[0].innerText;', [session.references.get(dialog)]);
            await session.click(await session.button('Close now')).catch(() => undefined);
          }
          await session.title();
          return false;
        } catch (error) {
          if (error instanceof WebDriverError) return true;
          throw error;
        }
      },
      20_000,
    );
    await session.close().catch(() => undefined);
    check(notice === null, `closing the window said notes were not saved: ${JSON.stringify(notice)}`);

    const [betaRow] = await rest(info.token, 'GET', `documents?id=eq.${beta.id}&select=content`);
    const expectations = [
      ['saved/Alpha.md on disk', readFileSync(alpha, 'utf8'), new RegExp(`^First line of Alpha\\.\\n\\n- apple\\n- pear plum\\n\\nlost5 plain ${bold('bold')} after half${bold('way')} done left two\\n?$`)],
      ['docs/Beta.md in its hosted row', betaRow.content, new RegExp(`^Beta starts here\\. fresh ${bold('BOLD')} tail mid${bold('dle')}word right two\\n?$`)],
    ];
    const wrong = [];
    for (const [note, stored, expected] of expectations) {
      if (/&nbsp;|\u00a0/.test(stored)) wrong.push(`${note} holds a no-break space nobody typed: ${JSON.stringify(stored)}`);
      if (!expected.test(stored)) wrong.push(`${note} is not what was typed in its pane: ${JSON.stringify(stored)}`);
    }
    check(!wrong.length, wrong.join('\n'));
  });
});
