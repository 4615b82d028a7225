// The drafts and dialogs journey in the real window. A new member's stake dialog, store and "Move to
// Tasks" each take the keyboard focus, close on one Escape (a real key press on the display) and
// give the focus back. Then a hosted note is typed in while the stand-in's gateway is stopped, and
// again while it hangs (SIGSTOP: it accepts and never answers): the page says "Not saved", never
// "Saved", the second time within the save's time limit; closing the window holds it and names
// the unsaved note before it goes; with the gateway back, the app reopened shows the note with the
// typed text and saves it to the hosted row. On the reopened note a new line keeps the note's face and "Ln"
// follows the caret to it. Screenshots of the editor and its dialogs at 1200×750 and 900×600 are
// kept in build/e2e-artifacts/drafts/.
// Environment: see support.mjs; also ZORVA_BACKEND_URL, ZORVA_BACKEND_ANON_KEY and ZORVA_SETTINGS_ENV
// (scripts/with-standin). The gateway is started (or resumed) again on every way out: later journeys
// share it.
import {
  CARET_AT_END,
  check,
  closeRewardPromo,
  freezeGateway,
  hostedRest,
  keepScreenshot,
  log,
  openAsNewMember,
  openThroughTabSet,
  pressOnDisplay,
  runJourney,
  Session,
  setWindowSize,
  signedInMember,
  startDriver,
  startGateway,
  step,
  stopGateway,
  surfaceShowing,
  thawGateway,
  WebDriverError,
} from './support.mjs';

const rest = hostedRest();
const PRODUCT = 'LLM';
const SEED = 'Seed line of the offline note.';
const TYPED = ' Typed while offline then closed.';
const TYPED_HUNG = ' Typed while the backend hung.';
// The save's wait before it is sent, its time limit, and room for a loaded machine.
const NOT_SAVED_WITHIN_MS = 2_000 + 10_000 + 5_000;
const ENTER = '\uE007';

const FOCUS_INSIDE = 'return Boolean(document.querySelector(arguments[0])?.contains(document.activeElement));';
const FOCUSED_IS = 'return document.activeElement === arguments[0];';

/** Opens a dialog with `open`, checks the focus moved in, closes it with one Escape, checks it went. */
async function escapeCloses(session, what, selector, open) {
  const opener = await open();
  await session.css(what, selector);
  await session.until(`the focus inside ${what}`, () => session.execute(FOCUS_INSIDE, [selector]));
  pressOnDisplay('Escape');
  await session.until(`${what} to close on one Escape`, async () => (await session.findAll('css selector', selector)).length === 0);
  if (opener) {
    await session.until(`the focus back on the opener of ${what}`, () => session.execute(FOCUSED_IS, [session.references.get(opener)]));
  }
}

// Two frames after the change, so that the screenshot shows it drawn.
const DRAWN = 'return new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve(true))));';

async function keep(session, name) {
  await session.execute(DRAWN);
  await keepScreenshot(session, name);
}

const SURFACE_TEXT = `return document.querySelector('.file-preview-surface')?.innerText ?? '';`;
const SAVED_TEXT = `return document.querySelector('.notes-editor__saved')?.textContent ?? '';`;

await runJourney('drafts journey', async () => {
  const base = await startDriver();
  let { session } = await openAsNewMember(base);
  const info = await signedInMember(session, rest);

  await step('one Escape closes the stake dialog, the store and "Move to Tasks"', async () => {
    await escapeCloses(session, 'the stake dialog', '[role="dialog"][aria-label="Stake position"]', async () => {
      const title = await session.css('a market card', '.dashboard-poly-card__title-button');
      await session.click(title);
      return title;
    });
    await escapeCloses(session, 'the store', '.zorva-store-dialog', async () => {
      const buy = await session.element('the Buy ZORVA button', 'xpath', '//button[@aria-label="Buy ZORVA — open store"]');
      await session.click(buy);
      return buy;
    });
    await session.click(await session.button('RECALL'));
    await session.type(await session.css('the recall text', 'textarea[data-recall-main-input]'), 'a recall for the keyboard');
    await session.click(await session.css('the enabled Send button', 'button[aria-label="Send recall"]', { enabled: true }));
    await session.click(await session.css("the recall's menu", 'button[aria-label="More actions"]'));
    // Its menu entry goes with the menu: the focus has no opener to go back to.
    await escapeCloses(session, '"Move to Tasks"', '[role="dialog"][aria-label="Move to Tasks"]', async () => {
      await session.click(await session.button('Move to Tasks'));
      return null;
    });
    await session.css('the recall panel, still open', 'textarea[data-recall-main-input]');
    await session.click(await session.css('the recall panel close button', 'button[aria-label="Close Recall panel"]'));
  });

  // The backend goes away twice: stopped, it refuses every request at once; hung (SIGSTOP), it takes
  // every request and answers none, and the save counts as failed after its time limit.
  const outages = [
    { how: 'stopped', typed: TYPED, down: stopGateway, up: startGateway, notSavedWithin: undefined },
    { how: 'hung', typed: TYPED_HUNG, down: freezeGateway, up: thawGateway, notSavedWithin: NOT_SAVED_WITHIN_MS },
  ];
  let row = null;
  for (const outage of outages) {
    let down = false;
    try {
      await step(`a hosted note typed in while the gateway is ${outage.how} says "Not saved"`, async () => {
        if (!row) {
          [row] = await rest(info.token, 'POST', 'documents', {
            user_id: info.userId,
            product_id: PRODUCT,
            relative_path: 'docs/Offline.md',
            title: 'Offline',
            content: SEED,
          });
          await openThroughTabSet(session, info, PRODUCT, { notesEditorDocumentId: row.id, contextLabel: 'Offline' });
          await surfaceShowing(session, SEED);
        }
        await outage.down();
        down = true;
        await session.execute(CARET_AT_END);
        await session.type(await session.css('the editing surface', '.file-preview-surface'), outage.typed);
        await session.until(
          '"Not saved: kept on this device" in the header',
          async () => (await session.execute(SAVED_TEXT)) === 'Not saved: kept on this device',
          outage.notSavedWithin,
        );
        const header = await session.execute(SAVED_TEXT);
        check(!/^Saved/.test(header), `the header claims a save: ${header}`);
      });

      await step(`closing the window while the gateway is ${outage.how} holds it and names the unsaved note, then it goes`, async () => {
        await session.click(await session.element('the title bar Close button', 'xpath', '//button[contains(@class,"titlebar__button") and @aria-label="Close"]'));
        const notice = await session.css('the unsaved notice', '[role="alertdialog"]');
        const text = await session.execute('return arguments[0].innerText;', [session.references.get(notice)]);
        check(/Offline\.md: kept on this device/.test(text), `the notice does not name the note as kept: ${text}`);
        await keep(session, `unsaved-notice-${outage.how}`);
        // The window goes while the press is answered: the driver may report the page gone.
        await session.click(await session.button('Close now')).catch((error) => {
          if (!(error instanceof WebDriverError)) throw error;
        });
        await session.until(
          'the window to close',
          async () => {
            try {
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
      });

      await step(`with the gateway answering again after it was ${outage.how}, the reopened note shows the typed text and saves it`, async () => {
        await outage.up();
        down = false;
        session = await Session.open(base);
        await session.until('the window title "ZORVA"', async () => (await session.title()) === 'ZORVA');
        await session.until('the note or the launcher', async () =>
          session.execute(`return Boolean(document.querySelector('.file-preview-surface, [role="toolbar"][aria-label="Dashboard"]'));`),
        );
        await closeRewardPromo(session);
        // The stored tab set brings the note back; opening it again is what a member would do otherwise.
        const [shown] = await session.findAll('css selector', '.file-preview-surface');
        if (!shown) await openThroughTabSet(session, info, PRODUCT, { notesEditorDocumentId: row.id, contextLabel: 'Offline' });
        await surfaceShowing(session, outage.typed.trim());
        const saved = await session.until('the typed text in the hosted row', async () => {
          const [found] = await rest(info.token, 'GET', `documents?select=content&id=eq.${row.id}`);
          return found?.content.includes(outage.typed.trim()) ? found : null;
        });
        check(saved.content.includes(SEED), `the seed line is gone from the row: ${JSON.stringify(saved.content)}`);
        await session.until('"Saved just now" in the header', async () => (await session.execute(SAVED_TEXT)) === 'Saved just now');
        const drafts = await session.execute("return Object.keys(localStorage).filter((key) => key.startsWith('zorva_note_draft'));");
        check(drafts.length === 0, `a kept draft is left after the save: ${JSON.stringify(drafts)}`);
      });
    } finally {
      if (down) await outage.up().catch((error) => log(`the gateway did not answer again: ${error.message}`));
    }
  }

  await step('a new line keeps the note\'s face and "Ln" follows the caret to it', async () => {
    await session.execute(CARET_AT_END);
    await session.type(await session.css('the editing surface', '.file-preview-surface'), `${ENTER}Second line`);
    await session.until('"Ln 2" in the status bar', async () =>
      /^Ln 2,/.test(await session.execute(`return document.querySelector('.notes-editor-status-bar')?.textContent ?? '';`)),
    );
    const faces = await session.execute(`
      const surface = document.querySelector('.file-preview-surface');
      const walker = document.createTreeWalker(surface, NodeFilter.SHOW_TEXT);
      const faces = [];
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        if (node.data.trim()) faces.push(getComputedStyle(node.parentElement).fontFamily);
      }
      return { surface: getComputedStyle(surface).fontFamily, lines: faces };`);
    check(faces.lines.length >= 2 && faces.lines.every((face) => face === faces.surface), `the note's lines are drawn in ${JSON.stringify(faces)}`);
  });

  await step('screenshots of the editor and its dialogs at both sizes', async () => {
    for (const [width, height] of [
      [1200, 750],
      [900, 600],
    ]) {
      await setWindowSize(session, width, height);
      await session.click(await session.element('the colour menu button', 'xpath', '//div[contains(@class,"file-preview-toolbar")]//button[normalize-space(.)="A"]'));
      await session.css('the colour menu', '.file-preview-menu__list');
      await keep(session, `editor-colours-${width}x${height}`);
      pressOnDisplay('Escape');
      for (const [entry, name, selector] of [
        ['Move to Product', 'move-dialog', '[aria-labelledby="move-note-heading"]'],
        ['Delete', 'delete-dialog', '[aria-labelledby="delete-file-heading"]'],
      ]) {
        await session.click(await session.css('the document menu', 'button[aria-label="Doc options"]'));
        await session.click(await session.button(entry));
        await session.css(`the ${name}`, selector);
        await keep(session, `${name}-${width}x${height}`);
        pressOnDisplay('Escape');
        await session.until(`the ${name} to close`, async () => (await session.findAll('css selector', selector)).length === 0);
      }
    }
    await setWindowSize(session, 1200, 750);
  });
});
