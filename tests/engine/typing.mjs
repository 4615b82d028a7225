// Keys as a person types them, through the display server with no wait for the page between them:
// every key lands in the surface that was clicked and at its place, and the note holds what the
// keys asked for (not only what the surface shows): Enter Enter leaves a list and the next word
// keeps every letter, Ctrl+B at a caret makes exactly what is typed until the next Ctrl+B bold, a
// space is a plain space, and with two panels a click moves the keys to the one clicked. Each case
// runs several times, as a lost key is a race.
import { spawnSync } from 'node:child_process';
import { KEY, keysymOf, openEditorPage } from './harness.mjs';

const xdotool = (...args) => {
  const done = spawnSync('xdotool', args, { encoding: 'utf8' });
  if (done.status !== 0) throw new Error(`xdotool ${args.join(' ')}: ${done.stderr || done.error}`);
};
const DELAY = '10';
// Steps: a text typed, or { key } (X key names or chords, as xdotool names them), or { click } (a
// real click at the end of that panel's text; with `at`, the display's click at that fraction of it),
// or { press } (a real click on what that selector finds in the first panel: the toolbar).
const typed = (steps) => {
  for (const step of steps) {
    if (typeof step === 'string') xdotool('type', '--delay', DELAY, step);
    else xdotool('key', '--delay', DELAY, ...step.key.split(' '));
  }
};

// name, the panels' notes, steps, what each panel's note must hold afterwards, the panels side by side
const CASES = [
  ['Enter Enter out of a bullet list, then a word', { a: '- apple pear' }, [{ key: 'Return Return' }, 'lost five'], { a: '- apple pear\n\nlost five' }],
  [
    'Ctrl+B and Ctrl+I at a caret mark exactly what is typed between them',
    { a: 'Start' },
    [' plain ', { key: 'ctrl+b' }, 'bold', { key: 'ctrl+b' }, ' mid ', { key: 'ctrl+i' }, 'ital', { key: 'ctrl+i' }, ' and end'],
    { a: 'Start plain **bold** mid *ital* and end' },
  ],
  ['Ctrl+B in an empty note marks exactly what is typed until the next one', { a: '' }, [{ key: 'ctrl+b' }, 'ab', { key: 'ctrl+b' }, 'c'], { a: '**ab**c' }],
  ['Ctrl+B at a caret marks an emoji the input method puts in, and the letters after it', { a: '' }, [{ key: 'ctrl+b' }, '😀a', { key: 'ctrl+b' }, 'b'], { a: '**😀a**b' }],
  ['Ctrl+B in an empty note goes on over Enter to what is typed on the new line', { a: '' }, [{ key: 'ctrl+b Return' }, 'a'], { a: '**a**' }],
  ['Enter in a code block is a new line of the code, at its end and inside it', { a: '```\napple\n```' }, [{ key: 'Return' }, 'xy', { key: 'Up Home Right Right Return' }, 'z'], { a: '```\nap\nzple\nxy\n```' }],
  ['a click drops marks toggled at the caret, even at the same place', { a: '' }, [{ key: 'ctrl+b' }, { click: 'a' }, 'c'], { a: 'c' }],
  // The stored text has no spaces at a line's start: they go, and the caret stays where they were typed.
  ['spaces typed at the start of a list item leave the caret there', { a: '- apple' }, [{ key: 'Home' }, '  an '], { a: '- an apple' }],
  ['a space typed after bold is a plain space', { a: 'zz' }, [' ', { key: 'ctrl+b' }, 'bb', { key: 'ctrl+b' }, ' q'], { a: 'zz **bb** q' }],
  ['a space typed in bold at a line\'s end is kept', { a: 'zz' }, [{ key: 'ctrl+b' }, ' bb', { key: 'ctrl+b' }, ' q'], { a: 'zz **bb** q' }],
  ['Shift+Enter at a line\'s end and in it breaks the line at the caret', { a: 'apple' }, ['ab', { key: 'shift+Return' }, 'cd', { key: 'Left shift+Return' }, 'x'], { a: 'appleab\nc\nxd' }],
  ['Shift+Enter at a line\'s end, then spaces and a letter: the letter starts the new line', { a: 'apple' }, [{ key: 'shift+Return' }, ' a'], { a: 'apple\na' }],
  ['a space, then Shift+Enter at a line\'s end: the break stays and the space goes', { a: 'a' }, [' ', { key: 'shift+Return' }, 'b'], { a: 'a\nb' }],
  // A break at a line's start has no stored form: it goes, and the caret stays at the line's start.
  ['Shift+Enter at a line\'s start keeps the caret there', { a: 'apple', b: '' }, [{ key: 'Home shift+Return' }, 'x', { click: 'b' }, { key: 'shift+Return' }, 'a'], { a: 'xapple', b: 'a' }],
  ['Enter at the end of a quote\'s line starts a new line of the quote', { a: '> one' }, [{ key: 'Return' }, 'two'], { a: '> one\n>\n> two' }],
  // The empty line Enter makes above a quote's line has no stored form: it goes, the caret stays.
  ['Enter at the start of a quote\'s line leaves the caret there', { a: '> lost' }, [{ key: 'Left Left Return Return' }, 'x'], { a: '> lo\n>\n> xst' }],
  // Text typed into an empty note is drawn again as a paragraph before it is painted: a click
  // straight after it is aimed at the paragraph, and the keys after the click land there.
  ['a click in a note just typed: Enter and a letter land at the click', { a: '', b: '' }, ['aa', { click: 'a', at: 0.5 }, { key: 'Return' }, 'x'], { a: 'a\n\nxa', b: '' }, { sideBySide: true }],
  // An emoji comes from the input method, not as a key's text: it is typing all the same, one step with the letters.
  ['Ctrl+Z of an emoji and a letter typed into an empty note takes both back', { a: '' }, ['😀a', { key: 'ctrl+z' }, 'b'], { a: 'b' }],
  // A link is not editable: a click on it leaves the keys in its own panel, beside it.
  ['two panels: a click on a link takes the keys to its panel', { a: 'Alpha [link](https://example.com/)', b: 'Beta' }, [{ click: 'b' }, ' two', { click: 'a', at: 0.95 }, ' x'], { a: 'Alpha [link](https://example.com/) x', b: 'Beta two' }],
  // Ctrl+End puts the caret after a rule ending the note; Ctrl+Z puts it back there, not in the rule.
  [
    'Ctrl+Z of Enter and a letter after a closing rule: the next letter goes below the rule',
    { a: 'apple\n\n---' },
    [{ key: 'ctrl+End Return' }, 'a', { key: 'ctrl+z' }, 'a'],
    { a: 'apple\n\n<hr class="file-preview-hr" style="border-color:#333333;border-top-color:#333333" />\n\na' },
  ],
  [
    'Bullet list in an empty note makes an empty item holding the caret',
    { a: '' },
    [{ press: 'button[title="Alignment and lists"]' }, { press: '[role="menu"] button:nth-child(4)' }, 'ab'],
    { a: '- ab' },
  ],
  [
    'two panels: keys land in the one clicked',
    { a: 'First line of Alpha.', b: 'Beta starts here.' },
    [{ click: 'b' }, ' fresh ', { key: 'ctrl+b' }, 'BOLD', { key: 'ctrl+b' }, ' tail', { click: 'a' }, ' left one', { click: 'b' }, ' right two', { click: 'a' }, ' left two'],
    { a: 'First line of Alpha. left one left two', b: 'Beta starts here. fresh **BOLD** tail right two' },
  ],
];
const TRIES = 4;

// The characters the keyboard lacks get keys of their own first: a key xdotool binds just for its
// press can reach the browser before the changed keyboard does, and type nothing.
const editor = await openEditorPage({ characters: CASES.flatMap(([, , steps]) => steps.filter((step) => typeof step === 'string')).join('') });
const failures = [];
try {
  for (const [name, notes, steps, expected, layout] of CASES) {
    const wrong = [];
    for (let attempt = 0; attempt < TRIES; attempt++) {
      await editor.reset();
      await editor.run((on) => window.engine.sideBySide(on), [!!layout?.sideBySide]);
      for (const [slot, text] of Object.entries(notes)) await editor.mount(slot, text);
      const first = Object.keys(notes)[0];
      await editor.focusAt(first, 1);
      await editor.press([KEY.END]);
      await editor.settle();
      // A click goes through the driver, at once, between the keys: the keys before it have gone
      // to the display server and may still be waiting for the page.
      const queue = [];
      let pending = [];
      for (const step of steps) {
        if (step.click || step.press) {
          queue.push(pending, step);
          pending = [];
        } else pending.push(step);
      }
      queue.push(pending);
      // The driver's click would overtake keys the display server still holds for the page (a
      // person's click comes after the keys typed before it): it waits until they reached the page.
      await editor.run(() => {
        window.typingKeys = 0;
        if (window.countingKeys) return;
        window.countingKeys = true;
        document.addEventListener('keydown', (event) => ['Shift', 'Control', 'Alt', 'Meta'].includes(event.key) || (window.typingKeys += 1), true);
      });
      if (!editor.display().origin) await editor.display().findOrigin();
      let sent = 0;
      for (const [n, part] of queue.entries()) {
        if (Array.isArray(part)) {
          // Before a click straight after them the keys go in one chain that ends with the last key
          // (xdotool's `type` waits after it), so that the click can meet the page's pass of them.
          if (queue[n + 1]?.at !== undefined) editor.display().send(part.flatMap((step) => Array.from(typeof step === 'string' ? step : '', keysymOf).map((key, i) => (i ? [{ pause: 5 }, { key }] : [{ key }])).flat()));
          else typed(part);
          sent += part.reduce((sum, step) => sum + (typeof step === 'string' ? step.length : step.key.split(' ').length), 0);
          continue;
        }
        if (part.at !== undefined) {
          // The display's own pointer, aimed as soon as the keys before it are in: its click does
          // not wait for the page, as the keys after it do not.
          editor.display().send([{ click: await editor.aimAt(part.click, part.at, sent) }]);
          continue;
        }
        await editor.session.until('the keys reach the page', () => editor.run(() => window.typingKeys).then((n) => n >= sent));
        if (part.press) {
          await editor.clickIn(first, part.press);
          continue;
        }
        await editor.focusAt(part.click, 1);
        await editor.press([KEY.END]);
        sent += 1;
      }
      await editor.session.until('the keys taken', async () => {
        const texts = await Promise.all(Object.keys(notes).map((slot) => editor.serialize(slot)));
        return texts.every((text, i) => text === expected[Object.keys(notes)[i]]) || null;
      }, 10_000).catch(() => null);
      await editor.settle();
      for (const slot of Object.keys(notes)) {
        const { text } = await editor.save(slot);
        if (text !== expected[slot]) wrong.push(`try ${attempt + 1}, panel ${slot}: ${JSON.stringify(text)}`);
      }
    }
    console.log(`${wrong.length ? 'FAIL' : 'ok  '} ${name}`);
    if (wrong.length) failures.push(`${name}: expected ${JSON.stringify(expected)}\n  ${wrong.join('\n  ')}`);
  }
} finally {
  await editor.close();
}
if (failures.length) {
  console.log(failures.join('\n'));
  console.log(`[engine] typing: ${failures.length} of ${CASES.length} cases failed`);
  process.exit(1);
}
console.log('[engine] typing passed');
