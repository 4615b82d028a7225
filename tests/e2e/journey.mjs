// The account journey in the real window, driven over WebKitWebDriver's HTTP API: open the app,
// create a new member against the local stand-in, reach the launcher, log out, log back in, log out.
// Environment: see support.mjs.
import { randomBytes } from 'node:crypto';
import { expectLauncher, expectWelcome, logOut, runJourney, Session, startDriver, step } from './support.mjs';

async function journey() {
  const base = await startDriver();
  const username = `e2e_${randomBytes(4).toString('hex')}`;
  const password = `pw-${randomBytes(8).toString('hex')}`;
  let session;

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

  await step('log out', async () => logOut(session, menu));

  await step('log back in', async () => {
    await session.click(await session.button('Log In'));
    await session.type(await session.css('the username field', 'input[autocomplete="username"]'), username);
    await session.type(await session.css('the password field', 'input[autocomplete="current-password"]'), password);
    await session.click(await session.css('the enabled "Log in" button', 'button[type="submit"]', { enabled: true }));
    menu = await expectLauncher(session, username);
  });

  await step('log out again', async () => logOut(session, menu));
}

await runJourney('journey', journey);
