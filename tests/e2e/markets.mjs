// The markets journey in the real window against the catalogue fixture and a fresh stand-in: a new
// member's "New" cards, whose requests reach the fixture through the native HTTP plug-in; a card
// title's "… — Open stake" tooltip, shown by resting the display's pointer on it, is not over the
// stake dialog that opens (by a click, or by the page with nothing pressed), at 1200×750 and 900×600; a sports
// topic narrowing the grid and LOAD MORE; "New" continuing after its last card; the "Ending Soon" countdown; a search result and a ticker
// entry opening the stake dialog; the ticker stepping, and still under the pointer and while another window has the focus; a bookmark in WATCHLIST; a revisited view and LOAD NEW EVENTS.
// Environment: see support.mjs, and ZORVA_CATALOGUE_URL (the fixture, set by scripts/with-standin).
import { spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import {
  catalogueFixture as fixture,
  check,
  expectLauncher,
  expectWelcome,
  hoverUntilTooltip,
  keepDisplayScreenshot,
  keepScreenshot,
  noTooltipOver,
  nudgePointer,
  OPENINGS_UNDER_TOOLTIP,
  pageOrigin,
  pointAt,
  runJourney,
  Session,
  setWindowSize,
  signUpNewMember,
  sleep,
  startDriver,
  step,
  xdotool,
} from './support.mjs';

const CARDS = '.poly-grid article.dashboard-poly-card';
const countCards = (session) => session.execute(`return document.querySelectorAll(${JSON.stringify(CARDS)}).length;`);
const cardIds = (session) =>
  session.execute(`return [...document.querySelectorAll(${JSON.stringify(CARDS)})].map((card) => card.getAttribute('data-poly-external-id'));`);
const feedStatus = (session) =>
  session.execute(`return [...document.querySelectorAll('.poly-feed__status')].map((status) => status.innerText).join(' | ');`);

async function cardsShown(session, what, atLeast = 1) {
  return session.until(
    async () => `${what} (page says: ${await feedStatus(session).catch(() => '?')})`,
    async () => {
      const count = await countCards(session);
      return count >= atLeast ? count : null;
    },
  );
}

async function tab(session, name) {
  // The tabs carry their names in capitals.
  const label = name.toUpperCase();
  const xpath = `//button[contains(@class,"poly-feed__tab") and normalize-space(.)=${JSON.stringify(label)}]`;
  const [found] = await session.findAll('xpath', xpath);
  if (found) await session.execute('arguments[0].scrollIntoView({ block: "nearest", inline: "nearest" });', [session.references.get(found)]);
  await session.click(await session.element(`the "${label}" tab`, 'xpath', xpath));
}

// A button below the fold (LOAD MORE ends the grid): scrolled into view, then taken as shown.
async function scrolledButton(session, text) {
  const xpath = `//button[normalize-space(.)=${JSON.stringify(text)}]`;
  await session.until(`the "${text}" button in the page`, async () => {
    const [found] = await session.findAll('xpath', xpath);
    if (!found) return false;
    await session.execute('arguments[0].scrollIntoView({ block: "center" });', [session.references.get(found)]);
    return true;
  });
  return session.button(text, { enabled: true });
}

// An element that may sit beyond the edge of a scrolling row (the search button ends the category
// tabs, wider than the window): scrolled into view, then taken as shown.
async function scrolledCss(session, what, selector) {
  await session.until(`${what} in the page`, async () => {
    const [found] = await session.findAll('css selector', selector);
    if (!found) return false;
    await session.execute('arguments[0].scrollIntoView({ block: "center", inline: "center" });', [session.references.get(found)]);
    return true;
  });
  return session.css(what, selector);
}

async function stakeDialogOn(session, title) {
  const dialog = await session.css('the stake dialog', '[role="dialog"][aria-label="Stake position"]');
  await session.until(`the stake dialog on "${title}"`, async () => {
    const text = await session.execute('return arguments[0].innerText;', [session.references.get(dialog)]);
    return text.includes(title);
  });
  await session.click(await session.element('the stake dialog\'s Close button', 'xpath', '//*[@role="dialog" and @aria-label="Stake position"]//button[@aria-label="Close"]'));
  await session.until('the stake dialog to close', async () => (await session.findAll('css selector', '[role="dialog"][aria-label="Stake position"]')).length === 0);
}

async function journey() {
  // Enough events that the sports page fills and LOAD MORE has more to give.
  await fixture('POST', 'reset');
  await fixture('POST', 'generate', { count: 600 });
  const events = await fixture('GET', 'events');
  const titles = new Map(events.map((event) => [String(event.id), event.title]));
  const created = new Map(events.map((event) => [String(event.id), Date.parse(event.createdAt ?? event.creationDate)]));

  const base = await startDriver();
  const username = `e2e_${randomBytes(4).toString('hex')}`;
  const password = `pw-${randomBytes(8).toString('hex')}`;
  let session;

  await step('open the app and sign up a new member', async () => {
    session = await Session.open(base);
    await session.until('the window title "ZORVA"', async () => (await session.title()) === 'ZORVA');
    await expectWelcome(session);
    await signUpNewMember(session, username, password);
    await expectLauncher(session, username);
  });

  await step('see the "New" cards, loaded through the HTTP plug-in', async () => {
    await cardsShown(session, 'the "New" teaser cards');
    const ids = await cardIds(session);
    check(ids.every((id) => titles.has(id)), `cards of unknown events: ${ids.filter((id) => !titles.has(id)).join(', ')}`);
    const requests = await fixture('GET', 'requests?path=%2Fevents');
    const newPage = requests.filter((request) => {
      const query = new URLSearchParams(request.query);
      return query.get('order') === 'createdAt' && query.get('offset') === '0' && query.get('limit') === (query.get('tag_slug') === 'sports' ? '50' : '5');
    });
    check(newPage.length >= 13, `expected the 13 requests of "New" at the fixture, found ${newPage.length}`);
    // The page's own fetch would carry the web view's user agent; the plug-in sends none of it.
    const fromPage = requests.filter((request) => /AppleWebKit|Mozilla/.test(request.userAgent ?? ''));
    check(fromPage.length === 0, `catalogue requests from the web view itself: ${JSON.stringify(fromPage.slice(0, 2))}`);
  });

  await step('a card title\'s "Open stake" tooltip goes when the stake dialog opens over it (1200×750 and 900×600)', async () => {
    const dialog = '//*[@role="dialog" and @aria-label="Stake position"]';
    for (const [width, height] of [[1200, 750], [900, 600]]) {
      await setWindowSize(session, width, height);
      for (const [name, how, open] of OPENINGS_UNDER_TOOLTIP) {
        await session.execute('window.scrollTo(0, 0); return true;');
        const title = await session.css('a card\'s title', `${CARDS} .dashboard-poly-card__title`);
        const named = await session.execute('return arguments[0].title;', [session.references.get(title)]);
        check(named.endsWith(' — Open stake'), `the card title's tooltip says ${JSON.stringify(named)}`);
        const origin = await pageOrigin(session);
        await hoverUntilTooltip(session, origin, title, 'the card title');
        if (name === 'click') {
          // Its first drawing, for the picture.
          await sleep(300);
          keepDisplayScreenshot(`markets-title-tooltip-${width}x${height}`);
        }
        await open(session, await session.css('the card title\'s button', `${CARDS} .dashboard-poly-card__title-button`));
        // A member's hand is seldom still: a small move after it.
        nudgePointer();
        const targets = [];
        for (const [what, xpath] of [
          [`the dialog (opened by ${how})`, dialog],
          ['YES', `${dialog}//*[@role="group" and @aria-label="Pick side"]//button[1]`],
          ['NO', `${dialog}//*[@role="group" and @aria-label="Pick side"]//button[2]`],
          ['the +10,000 preset', `${dialog}//button[contains(@class,"poly-stake-preset")][2]`],
        ]) {
          targets.push([what, await session.element(`the stake dialog's ${what}`, 'xpath', xpath)]);
        }
        await noTooltipOver(session, origin, targets);
        keepDisplayScreenshot(`markets-stake-dialog-${name}-${width}x${height}`);
        await session.click(await session.element('the stake dialog\'s Close button', 'xpath', `${dialog}//button[@aria-label="Close"]`));
        await session.until('the stake dialog to close', async () => (await session.findAll('xpath', dialog)).length === 0);
      }
    }
    await setWindowSize(session, 1200, 750);
  });

  await step('"New" LOAD MORE continues after the last card, newest first throughout', async () => {
    const shot = (name) => keepScreenshot(session, `markets-${name}`);
    const before = await cardIds(session);
    check(before.length >= 20, `the first "New" page shows ${before.length} cards`);
    await shot('new-first-page');
    await session.click(await scrolledButton(session, 'LOAD MORE'));
    const after = await session.until('more "New" cards', async () => {
      const ids = await cardIds(session);
      return ids.length > before.length ? ids : null;
    });
    await shot('new-after-load-more');
    check(before.every((id, i) => after[i] === id), 'LOAD MORE moved or dropped cards already shown');
    const times = after.map((id) => created.get(id));
    const outOfTurn = times.findIndex((time, i) => i > 0 && time > times[i - 1]);
    check(outOfTurn < 0, `card ${after[outOfTurn]} is newer than the card before it`);
    // Nothing the catalogue holds between the newest and the oldest card is left out.
    const oldest = Math.min(...times);
    const open = events.filter((event) => event.active !== false && event.closed !== true && created.get(String(event.id)) >= oldest);
    const missing = open.filter((event) => !after.includes(String(event.id)) && titles.get(String(event.id))?.trim());
    check(missing.length === 0, `"New" skipped ${missing.length} events, e.g. ${missing.slice(0, 3).map((e) => e.id).join(', ')}`);
    await session.execute('window.scrollTo(0, 0); document.querySelector(".poly-grid")?.scrollTo?.(0, 0); return true;');
  });

  let allSports = 0;
  await step('a sports topic narrows the grid', async () => {
    await tab(session, 'Sports');
    // "New" shows teaser cards; the sports grid has full cards only, once its page is in.
    await session.until('the sports grid in place of "New"', async () =>
      (await session.execute('return document.querySelectorAll(".dashboard-poly-card--new-teaser").length;')) === 0);
    await cardsShown(session, 'the sports cards', 20);
    // The sports page arrives in parts: the count is taken once the grid has settled.
    let last = -1;
    allSports = await session.until('the sports grid to settle', async () => {
      const count = await countCards(session);
      const settled = count === last ? count : null;
      last = count;
      if (!settled) await sleep(700);
      return settled;
    });
    await session.click(await session.element('the NBA topic', 'xpath', '//button[contains(@class,"sports-sidebar__row")][text()[normalize-space(.)="NBA"]]'));
    await session.until('the NBA grid to be narrower', async () => {
      const count = await countCards(session);
      return count > 0 && count < allSports;
    });
  });

  await step('the all-sports row shows again at once, and LOAD MORE appends', async () => {
    await session.click(await session.element('the all-sports row', 'xpath', '//button[contains(@class,"sports-sidebar__row--all")]'));
    // From the cache: the sports cards come back with no loading state in between.
    let sawLoading = false;
    let now = 0;
    await session.until(() => `the cached sports cards (${now} shown, ${allSports} before)`, async () => {
      if ((await feedStatus(session)).includes('LOADING MARKETS')) sawLoading = true;
      now = await countCards(session);
      return now >= allSports;
    });
    check(!sawLoading, 'the all-sports row was loaded again instead of shown from the cache');
    const before = await cardIds(session);
    await session.click(await scrolledButton(session, 'LOAD MORE'));
    await session.until('more sports cards', async () => (await countCards(session)) > before.length);
    const after = await cardIds(session);
    // The grid shows its rows newest first, so the new ones may fall between the old ones.
    const kept = new Set(after);
    check(before.every((id) => kept.has(id)), 'LOAD MORE dropped cards already shown');
  });

  await step('"Ending Soon" counts down', async () => {
    await tab(session, 'Ending Soon');
    await cardsShown(session, 'the ending-soon cards');
    const timer = await session.css('a countdown', `${CARDS} [role="timer"]`);
    const read = () => session.execute('return arguments[0].innerText;', [session.references.get(timer)]);
    const first = await read();
    await session.until(`the countdown to move on from "${first}"`, async () => (await read()) !== first, 5000);
  });

  await step('a search result opens the stake dialog on its market', async () => {
    await session.click(await scrolledCss(session, 'the search button', 'button[aria-label="Search Polymarket events"]'));
    const field = await session.css('the search field', '.poly-search__field input');
    await session.type(field, 'Generated');
    const option = await session.css('a search result', '.poly-search__option');
    const title = await session.execute('return arguments[0].querySelector(".poly-search__option-title").innerText;', [session.references.get(option)]);
    await session.click(option);
    await stakeDialogOn(session, title);
  });

  await step('the ticker steps by itself, and stands still under the pointer and while another window has the focus', async () => {
    const track = 'nav.poly-ticker .poly-ticker__track';
    const playState = () => session.execute(`const [drift] = document.querySelector(${JSON.stringify(track)}).getAnimations(); return drift ? drift.playState : 'none';`);
    const shift = () => session.execute(`return getComputedStyle(document.querySelector(${JSON.stringify(track)})).transform;`);
    const until = (what, want) => session.until(`the ticker's animation ${what}`, async () => (await playState()) === want, 10_000);
    // The pointer rests on the middle of the page, away from the ticker.
    const origin = await pageOrigin(session);
    await until('running', 'running');
    const before = await shift();
    await session.until('the ticker to move a step', async () => (await shift()) !== before, 10_000);
    const rest = await pointAt(session, origin, await session.css('the ticker', 'nav.poly-ticker'));
    await until('paused under the pointer', 'paused');
    xdotool('mousemove', String(rest.x), String(rest.y + 300));
    await until('running again once the pointer leaves', 'running');
    const other = spawn('xmessage', ['-geometry', '300x80+0+0', 'another window'], { stdio: 'ignore' });
    try {
      await session.until('another window to take the focus', async () => !(await session.execute('return document.hasFocus();')), 10_000);
      await until('paused while another window has the focus', 'paused');
    } finally {
      other.kill();
    }
    await session.until('the focus back in the window', async () => session.execute('return document.hasFocus();'), 10_000);
    await until('running again with the focus', 'running');
  });

  await step('a ticker entry opens the stake dialog on its market', async () => {
    const entry = await session.css('a ticker entry', 'nav.poly-ticker button.poly-ticker__entry');
    const title = await session.execute('return arguments[0].title;', [session.references.get(entry)]);
    // The strip moves; a click on the element itself does not depend on where it is this frame.
    await session.execute('arguments[0].click();', [session.references.get(entry)]);
    await stakeDialogOn(session, title);
  });

  await step('a bookmark shows in WATCHLIST', async () => {
    await tab(session, 'Trending');
    // The ending-soon cards carry countdowns; the trending ones do not.
    await session.until('the trending grid in place of "Ending Soon"', async () =>
      (await session.execute('return document.querySelectorAll(\'[role="timer"]\').length;')) === 0);
    await cardsShown(session, 'the trending cards');
    const [first] = await session.findAll('css selector', CARDS);
    await session.execute('arguments[0].scrollIntoView({ block: "center" });', [session.references.get(first)]);
    const card = await session.css('a trending card', CARDS);
    const externalId = await session.execute('return arguments[0].getAttribute("data-poly-external-id");', [session.references.get(card)]);
    const title = titles.get(externalId);
    await session.click(await session.css('its bookmark button', `${CARDS}[data-poly-external-id="${externalId}"] button[aria-label="Add to watchlist"]`));
    await session.css('the pressed bookmark', `${CARDS}[data-poly-external-id="${externalId}"] button[aria-label="Remove from watchlist"]`);
    await session.click(await session.element('the WATCHLIST button', 'xpath', '//*[@role="toolbar" and @aria-label="Dashboard"]//button[normalize-space(.)="WATCHLIST"]'));
    await session.until(`"${title}" in the watchlist`, async () => {
      const text = await session.execute('const list = document.querySelector(\'section[aria-label="Watchlist"]\'); return list ? list.innerText : "";');
      return text.includes(title);
    });
    await session.click(await session.element('the WATCHLIST button', 'xpath', '//*[@role="toolbar" and @aria-label="Dashboard"]//button[normalize-space(.)="WATCHLIST"]'));
  });

  await step('a revisited "New" shows its rows at once, and LOAD NEW EVENTS brings a newer event', async () => {
    const [fresh] = await fixture('POST', 'patch', { op: 'newEvent' });
    await session.click(await scrolledCss(session, 'the home button', 'button.poly-feed__home'));
    // Straight from the cache: the teaser cards come with no loading state in between.
    let sawLoading = false;
    await session.until('the cached "New" teaser cards', async () => {
      if ((await feedStatus(session)).includes('LOADING MARKETS')) sawLoading = true;
      return (await session.execute('return document.querySelectorAll(".dashboard-poly-card--new-teaser").length;')) > 0;
    }, 2000);
    check(!sawLoading, '"New" was loaded again instead of shown from the cache');
    check(!(await cardIds(session)).includes(fresh.event.id), 'the newer event showed before LOAD NEW EVENTS');
    await session.click(await scrolledButton(session, 'LOAD NEW EVENTS'));
    await session.until(`the newer event "${fresh.event.title}" in the grid`, async () => (await cardIds(session)).includes(fresh.event.id));
  });

  // Give the last answers a moment before the window goes.
  await sleep(200);
}

await runJourney('markets journey', journey);
