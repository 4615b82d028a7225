// The economy journey in the real window against the catalogue fixture, a fresh stand-in and the
// loopback payment provider: a new member claims the daily reward from REWARD and the header follows;
// posts a comment from the stake dialog of a market nobody has staked on; stakes from a market card (toast, balance, YOU BET); sees the stake PENDING in BET HISTORY; the
// fixture resolves the market and the settlement job runs: WON, and the balance rises through the
// live channels; LEADERBOARD shows the member's rank among the fixture's traders; "Pay $10" hands the
// opener the provider's purchase page, paying there raises the open store's net worth; the level
// widget opens LEVELS; with the gateway stopped, then hung, the first PLACE BET says so within the
// stake's time limit. A recording `gio` stands first on the app's PATH.
// Environment: see support.mjs; ZORVA_CATALOGUE_URL, ZORVA_BACKEND_URL, ZORVA_SETTINGS_ENV and
// ZORVA_PAYMENT_PROVIDER_URL, set by scripts/with-standin.
import { randomBytes } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { catalogueFixture as fixture, check, expectLauncher, expectWelcome, freezeGateway, keepScreenshot, log, pressOnDisplay, recordingOpener, runJourney, Session, signUpNewMember, startDriver, startGateway, step, stopGateway, requiredEnv, thawGateway, typeOnDisplay } from './support.mjs';

const backend = requiredEnv('ZORVA_BACKEND_URL');
const provider = requiredEnv('ZORVA_PAYMENT_PROVIDER_URL');
// The stand-in's own service key, from its data folder: the journey runs the settlement job as the
// hosted scheduler would.
const serviceKey = JSON.parse(readFileSync(join(dirname(requiredEnv('ZORVA_SETTINGS_ENV')), 'secrets.json'), 'utf8')).serviceKey;

// The recording opener: every address the app hands to `gio open` lands in a file, one a line.
const openedAddresses = recordingOpener();


async function asService(path, { method = 'GET', body } = {}) {
  const response = await fetch(`${backend}${path}`, {
    method,
    headers: { apikey: serviceKey, Authorization: `Bearer ${serviceKey}`, 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await response.text();
  if (!response.ok) throw new Error(`${method} ${path}: HTTP ${response.status} ${text}`);
  return text ? JSON.parse(text) : null;
}

const dollars = (text) => Number(String(text).replace(/[^0-9]/g, ''));
const headerBalance = (session) => session.execute(`return document.querySelector('.launcher-balance__value')?.innerText ?? '';`);
const clickJs = (session, element) => session.execute('arguments[0].scrollIntoView({ block: "center" }); arguments[0].click(); return true;', [session.references.get(element)]);

async function balanceIs(session, what, test) {
  let shown = '?';
  const found = await session.until(
    () => `${what} (header shows ${shown})`,
    async () => {
      shown = await headerBalance(session);
      // An object, so that a balance of 0 counts as found.
      return shown && shown !== '—' && test(dollars(shown)) ? { value: dollars(shown) } : null;
    },
    45_000,
  );
  return found.value;
}

// A button that may sit beyond the edge of a scrolling row (REWARD ends the category strip): found,
// scrolled into view and pressed.
async function press(session, what, xpath) {
  const element = await session.until(`${what} in the page`, async () => (await session.findAll('xpath', xpath))[0] ?? null);
  await clickJs(session, element);
}

// The stake's wait for the backend's answer, and room for a loaded machine past it.
const STAKE_ANSWER_LIMIT_MS = 10_000;
const ROOM_MS = 5_000;

const amountField = (session) =>
  session.execute(`const field = document.getElementById('poly-stake-input');
    const commit = document.querySelector('.poly-stake-commit');
    const note = document.getElementById('poly-stake-input-note');
    return { value: field.value, note: note ? note.textContent : null, commit: commit.textContent, title: commit.title, enabled: !commit.disabled };`);

async function toast(session, text) {
  await session.until(`the toast "${text}"`, async () => (await session.pageText()).includes(text));
}

async function journey() {
  await fixture('POST', 'reset');
  await fixture('POST', 'generate', { count: 40 });
  const base = await startDriver();
  const username = `e2e_${randomBytes(4).toString('hex')}`;
  const password = `pw-${randomBytes(8).toString('hex')}`;
  let session;
  let memberId;
  let staked;

  await step('open the app and sign up a new member', async () => {
    session = await Session.open(base);
    await session.until('the window title "ZORVA"', async () => (await session.title()) === 'ZORVA');
    await expectWelcome(session);
    await signUpNewMember(session, username, password);
    await expectLauncher(session, username, { keepRewardPromo: true });
    const [row] = await asService(`/rest/v1/users?select=id&username=eq.${encodeURIComponent(username)}`);
    memberId = row.id;
    await balanceIs(session, 'a balance of $0', (value) => value === 0);
  });

  await step('the promo offers the reward; REWARD claims it and the header follows', async () => {
    const close = await session.element('the reward promo', 'xpath', '//*[@role="dialog" and .//*[normalize-space(.)="Loyalty reward available"]]//button[@aria-label="Close"]');
    await session.click(close);
    await press(session, 'the REWARD button', '//button[@aria-label="Open loyalty reward"]');
    await session.click(await session.button('CLAIM', { enabled: true }));
    await toast(session, 'Claimed +1,000 ZORVA');
    await balanceIs(session, 'the claimed $1,000', (value) => value === 1000);
    await session.click(await session.element('the reward page\'s back button', 'xpath', '//button[@aria-label="Close loyalty reward"]'));
  });

  await step('post a comment from the stake dialog of a market nobody has staked on', async () => {
    const mirrored = new Set((await asService('/rest/v1/market_events?select=external_id')).map((row) => row.external_id));
    // "New" shows catalogue events straight from the catalogue: most have no mirror row.
    await session.until('a "New" card\'s picture, pressed', async () => {
      const card = await session.css('a "New" card\'s picture', 'article.dashboard-poly-card--new-teaser button.dashboard-poly-card__picture-button');
      await clickJs(session, card);
      return true;
    });
    const box = await session.css('the comment box', '#poly-stake-comment', { enabled: true });
    await session.type(box, 'First word on this market.');
    await session.click(await session.element('the post button', 'xpath', '//button[@aria-label="Post comment"]', { enabled: true }));
    await toast(session, 'Posted to war log.');
    await keepScreenshot(session, 'economy-comment-posted');
    await session.until('the comment in the feed', async () =>
      (await session.execute(`return [...document.querySelectorAll('.poly-stake-social__text')].some((node) => node.textContent === 'First word on this market.');`)));
    const [comment] = await asService(`/rest/v1/poly_terminal_event_comments?select=gamma_event_external_id,body&user_id=eq.${memberId}`);
    check(comment?.body === 'First word on this market.', `the comment was not stored: ${JSON.stringify(comment)}`);
    check(!mirrored.has(comment.gamma_event_external_id), `event ${comment.gamma_event_external_id} was mirrored before the comment`);
    const [row] = await asService(`/rest/v1/market_events?select=id&external_id=eq.${encodeURIComponent(comment.gamma_event_external_id)}`);
    check(row, 'the commented event has no mirror row');
    const stakes = await asService(`/rest/v1/game_transactions?select=id&reference_id=eq.${row.id}`);
    check(stakes.length === 0, `the commented market has ${stakes.length} stakes`);
    await session.click(await session.element('the dialog\'s close button', 'xpath', '//*[contains(@class,"poly-stake-shell")]//button[@aria-label="Close"]'));
    await session.until('the stake dialog closed', async () => (await session.findAll('css selector', '#poly-stake-comment')).length === 0);
  });

  await step('stake 400 on YES from a market card: toast, balance, YOU BET', async () => {
    await session.click(await session.element('the TRENDING tab', 'xpath', '//button[contains(@class,"poly-feed__tab") and normalize-space(.)="TRENDING"]'));
    // The grid may still be swapping the previous tab's cards for TRENDING's: a card replaced
    // under the click is looked up again.
    await session.until('a YES button on a market card, pressed', async () => {
      const yes = await session.css(
        'a YES button on a market card',
        'article.dashboard-poly-card .dashboard-poly-card__side--yes, article.dashboard-poly-card .dashboard-poly-card__pill--yes',
      );
      await clickJs(session, yes);
      return true;
    });
    const input = await session.css('the amount field', '#poly-stake-input', { enabled: true });
    await session.until('the available balance in the dialog', async () => (await session.pageText()).includes('1,000 ZORVA'));
    // Typed with real keys: the text stays in the field as typed, and what is not a whole number of
    // ZORVA is refused, said beside the field with the button off; never the digits run together.
    await session.click(input);
    const refused = (text, note) => [text, { value: text, note, commit: 'CONFIRM BET', title: note, enabled: false }];
    for (const [text, want] of [
      refused('1e3', 'Digits only: a whole number of ZORVA, such as 1000.'),
      refused('1.5', 'Whole ZORVA only: no decimal point.'),
      refused('-1.5', 'The stake is at least 1 ZORVA.'),
    ]) {
      pressOnDisplay('ctrl+a', 'BackSpace');
      typeOnDisplay(text);
      let seen = null;
      await session.until(() => `"${text}" in the amount field (${JSON.stringify(seen)})`, async () => {
        seen = await amountField(session);
        return Object.entries(want).every(([key, value]) => seen[key] === value);
      }, 10_000);
    }
    await keepScreenshot(session, 'economy-amount-refused');
    // Typed fast after Ctrl+A and Backspace, every key arrives.
    for (let round = 0; round < 5; round += 1) {
      pressOnDisplay('ctrl+a', 'BackSpace');
      typeOnDisplay('100', 1);
      let seen = null;
      await session.until(() => `100 typed fast, round ${round + 1} (the field reads ${JSON.stringify(seen)})`, async () => (seen = (await amountField(session)).value) === '100', 10_000);
    }
    pressOnDisplay('ctrl+a', 'BackSpace');
    typeOnDisplay('400');
    await session.until('400 in the amount field, PLACE BET on', async () => {
      const seen = await amountField(session);
      return seen.value === '400' && seen.commit === 'PLACE BET' && seen.enabled;
    }, 10_000);
    // Return in the field places the stake, as PLACE BET would.
    pressOnDisplay('Return');
    await session.until('a toast "… — 400 ZORVA locked."', async () => /— 400 ZORVA locked\./.test(await session.pageText()));
    await balanceIs(session, 'the balance after the stake', (value) => value === 600);
    [staked] = await asService(
      `/rest/v1/game_transactions?select=reference_id,reference_key,stake_entry_yes_price&user_id=eq.${memberId}&transaction_type=in.(POLY_YES,POLY_NO)`,
    );
    check(staked && /^\d+$/.test(staked.reference_key), `no stake recorded for the member: ${JSON.stringify(staked)}`);
    await session.until('the YOU BET line on the card', async () => /YOU BET/i.test(await session.pageText()));
  });

  await step('BET HISTORY lists the stake as PENDING', async () => {
    await session.click(await session.element('the BET HISTORY button', 'xpath', '//button[@aria-label="Bet history"]'));
    await session.element('the pending row', 'xpath', `//tr[@data-ledger-event-id=${JSON.stringify(staked.reference_id)}]//*[normalize-space(.)="PENDING"]`);
  });

  await step('the market resolves YES and the settlement job pays: WON, balance up', async () => {
    await fixture('POST', 'patch', { op: 'resolved', market: staked.reference_key, winner: 'YES' });
    await asService('/rest/v1/rpc/settle_poly_stakes', { method: 'POST', body: {} });
    // A won stake is paid back with its net profit, to the nearest whole unit.
    const price = Number(staked.stake_entry_yes_price);
    const expected = 600 + 400 + Math.max(0, Math.floor(400 / price - 400 + 0.5));
    await balanceIs(session, `the paid balance of $${expected}`, (value) => value === expected);
    await session.element('the won row', 'xpath', `//tr[@data-ledger-event-id=${JSON.stringify(staked.reference_id)}]//*[normalize-space(.)="WON"]`);
    await session.click(await session.element('the sheet\'s close button', 'xpath', '//button[@aria-label="Close bet history" and normalize-space(.)="×"]'));
  });

  await step('LEADERBOARD ranks the member among the fixture\'s traders', async () => {
    await session.click(await session.element('the LEADERBOARD button', 'xpath', '//button[@aria-label="Open Zorva Empire leaderboard"]'));
    const line = await session.until('the rank line', async () => {
      const text = await session.pageText();
      return /You are ranked #\d+/.exec(text)?.[0] ?? null;
    });
    const cards = await session.execute(`return document.querySelectorAll('.global-desk-lb-card').length;`);
    check(cards > 1, `expected the fixture's traders beside the member, found ${cards} cards`);
    log(line);
    await session.click(await session.element('the leaderboard back button', 'xpath', '//button[@aria-label="Close leaderboard"]'));
  });

  await step('Pay $10 hands the provider\'s page to the opener; paying there raises the open store', async () => {
    const before = await balanceIs(session, 'the balance before buying', (value) => value > 0);
    await session.click(await session.element('the Buy ZORVA button', 'xpath', '//button[@aria-label="Buy ZORVA — open store"]'));
    await session.click(await session.element('the "Pay $10" button', 'xpath', '//button[@aria-label="Pay $10"]', { enabled: true }));
    const address = await session.until('the opener to receive the purchase page', async () =>
      openedAddresses().find((entry) => entry.startsWith(provider)) ?? null,
    );
    const page = await fetch(address);
    check(page.ok, `the purchase page answered HTTP ${page.status}`);
    const paid = await fetch(`${address.replace(/\/$/, '')}/pay`, { method: 'POST' });
    check(paid.ok, `paying answered HTTP ${paid.status}`);
    await balanceIs(session, 'the bought pack', (value) => value === before + 100_000);
    await session.until('the store\'s net worth to include the pack', async () => {
      const text = await session.execute(`return document.querySelector('[aria-label="Net worth preview"]')?.innerText ?? '';`);
      return /Net worth:\s*\$([\d,]+)/.exec(text) && dollars(/Net worth:\s*\$([\d,]+)/.exec(text)[1]) >= before + 100_000;
    });
    await session.click(await session.element('the store\'s Close button', 'xpath', '//*[contains(@class,"zorva-store-heading")]//button[@aria-label="Close"]'));
  });

  await step('the level widget opens LEVELS', async () => {
    await session.click(await session.css('the level widget', 'button.home-launcher-bunker-level'));
    await session.css('the levels view', '[role="dialog"][aria-label="Bunker level tiers and net worth ranges"]');
    await session.element('the member\'s level', 'xpath', '//tr[contains(@class,"zorva-store-row--you")]');
    pressOnDisplay('Escape');
    await session.until('the levels view closed by Escape', async () => (await session.findAll('css selector', '[role="dialog"][aria-label="Bunker level tiers and net worth ranges"]')).length === 0);
  });

  await step('with the gateway stopped, PLACE BET says what a member can act on', async () => {
    await session.until('a YES button on a market card, pressed', async () => {
      const yes = await session.css(
        'a YES button on a market card',
        'article.dashboard-poly-card .dashboard-poly-card__side--yes, article.dashboard-poly-card .dashboard-poly-card__pill--yes',
      );
      await clickJs(session, yes);
      return true;
    });
    const input = await session.css('the amount field', '#poly-stake-input', { enabled: true });
    await session.until('the available balance in the dialog', async () =>
      (await session.execute(`return document.querySelector('.poly-stake-balance__value')?.textContent ?? '—';`)) !== '—');
    await session.type(input, '100');
    const commit = await session.button('PLACE BET', { enabled: true });
    await stopGateway();
    try {
      const pressed = Date.now();
      await session.click(commit);
      // A refused connection is known at once: the message comes before the stake's own time limit
      // could have ended it.
      await session.until(
        'the toast "Could not reach the server. Check your connection and try again." within the stake\'s time limit',
        async () => (await session.pageText()).includes('Could not reach the server. Check your connection and try again.'),
        STAKE_ANSWER_LIMIT_MS,
      );
      log(`the failure was shown ${Date.now() - pressed} ms after the press`);
      const text = await session.pageText();
      check(!/TypeError|Load failed|fetch/i.test(text), `the page shows the connection's own text: ${text.slice(0, 2000)}`);
      await session.until('the stake\'s unknown outcome under the button', async () => /may or may not have been placed/.test(await session.pageText()));
      await keepScreenshot(session, 'economy-stake-unreachable');
    } finally {
      await startGateway();
    }
    // Once the backend answers again, the dialog says so.
    await session.until('"The backend answered" under the button', async () => /The backend answered/.test(await session.pageText()), 45_000);
  });

  await step('with the gateway hung, the first PLACE BET says within its time limit that the outcome is not known', async () => {
    const commit = await session.button('PLACE BET', { enabled: true });
    freezeGateway();
    try {
      const pressed = Date.now();
      await session.click(commit);
      await session.until(
        'the stake\'s unknown outcome under the button, within its time limit',
        async () => /may or may not have been placed/.test(await session.pageText()),
        STAKE_ANSWER_LIMIT_MS + ROOM_MS,
      );
      log(`the unknown outcome was shown ${Date.now() - pressed} ms after the press`);
      const text = await session.pageText();
      check(!/TypeError|Load failed|fetch|AbortError/i.test(text), `the page shows the connection's own text: ${text.slice(0, 2000)}`);
      await keepScreenshot(session, 'economy-stake-hung');
    } finally {
      await thawGateway();
    }
    await session.until('"The backend answered" under the button', async () => /The backend answered/.test(await session.pageText()), 45_000);
  });
}

await runJourney('economy journey', journey);
