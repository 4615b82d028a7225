// The media journey in the real window (no sound server runs, as in CI): a new member opens the
// loyalty reward page and the leaderboard; on each the background video plays, and the music plays
// once the member presses the music toggle. A screenshot of each page is kept in the artifacts.
// Environment: see support.mjs.
import { catalogueFixture as fixture, keepScreenshot, log, openAsNewMember, runJourney, startDriver, step } from './support.mjs';

const MEDIA_STATE = `
  const element = document.querySelector(arguments[0]);
  if (!element) return null;
  return { time: element.currentTime, paused: element.paused, error: element.error && element.error.code,
    ready: element.readyState, width: element.videoWidth ?? 0, source: element.currentSrc };`;

// Waits until the element's clock moves on while it is not paused: it is really playing.
async function plays(session, what, selector) {
  let seen = 'not found';
  let first = null;
  await session.until(
    () => `${what} to play (${seen})`,
    async () => {
      const state = await session.execute(MEDIA_STATE, [selector]);
      if (!state) return false;
      seen = JSON.stringify(state);
      if (state.error) throw new Error(`${what} failed with media error ${state.error}: ${seen}`);
      if (state.paused || state.ready < 2) return false;
      if (first === null) first = state.time;
      return state.time > first;
    },
    45_000,
  );
  log(`${what} plays (${seen})`);
}

// The page's music: it tries to start on opening (the member's press that opened the page lets it
// sound); where the web view refuses, the member's press on the toggle starts it.
async function musicPlaysAfterPress(session, onLabel, offLabel) {
  const opening = await session.until('the music loaded, and started or refused', async () => {
    const state = await session.execute(MEDIA_STATE, ['.leaderboard-page audio']);
    if (state?.error) throw new Error(`the music failed with media error ${state.error}`);
    if (!state?.source || state.ready < 2) return null;
    if (state.paused) return 'refused';
    return state.time > 0 ? 'started' : null;
  });
  if (opening === 'refused') {
    log('the web view refused to start the music on opening; the member presses the toggle');
    await session.click(await session.element(`the "${onLabel}" toggle`, 'xpath', `//button[@aria-label=${JSON.stringify(onLabel)}]`));
  } else {
    log('the music started on opening');
  }
  await plays(session, 'the music', '.leaderboard-page audio');
  // The toggle stops it and starts it again.
  await session.click(await session.element(`the "${offLabel}" toggle`, 'xpath', `//button[@aria-label=${JSON.stringify(offLabel)}]`));
  await session.until('the music paused', async () => (await session.execute(MEDIA_STATE, ['.leaderboard-page audio']))?.paused);
  await session.click(await session.element(`the "${onLabel}" toggle`, 'xpath', `//button[@aria-label=${JSON.stringify(onLabel)}]`));
  await plays(session, 'the music, started again', '.leaderboard-page audio');
  await session.element(`the "${offLabel}" toggle`, 'xpath', `//button[@aria-label=${JSON.stringify(offLabel)}]`);
}

async function journey() {
  await fixture('POST', 'reset');
  await fixture('POST', 'generate', { count: 12 });
  const base = await startDriver();
  let session;

  await step('open the app and sign up a new member', async () => {
    ({ session } = await openAsNewMember(base));
  });

  await step('the loyalty reward page plays its video, and its music after a press', async () => {
    const reward = await session.until('the REWARD button', async () => (await session.findAll('xpath', '//button[@aria-label="Open loyalty reward"]'))[0] ?? null);
    await session.execute('arguments[0].scrollIntoView({ block: "center" }); arguments[0].click(); return true;', [session.references.get(reward)]);
    await session.element('the loyalty reward panel', 'xpath', '//section[@aria-label="Loyalty reward"]');
    await plays(session, 'the reward page\'s video', '.leaderboard-page video');
    await musicPlaysAfterPress(session, 'Turn on music', 'Turn off music');
    await keepScreenshot(session, 'loyalty-reward');
    await session.click(await session.element('the reward page\'s back button', 'xpath', '//button[@aria-label="Close loyalty reward"]'));
  });

  await step('the leaderboard plays its video, and its music after a press', async () => {
    await session.click(await session.element('the LEADERBOARD button', 'xpath', '//button[@aria-label="Open Zorva Empire leaderboard"]'));
    await session.element('the leaderboard panel', 'xpath', '//section[@aria-label="Global desk leaderboard"]');
    await plays(session, 'the leaderboard\'s video', '.leaderboard-page video');
    await musicPlaysAfterPress(session, 'Turn on leaderboard music', 'Turn off leaderboard music');
    await keepScreenshot(session, 'leaderboard');
    await session.click(await session.element('the leaderboard back button', 'xpath', '//button[@aria-label="Close leaderboard"]'));
  });
}

await runJourney('media', journey);
