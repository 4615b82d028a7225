// The social journey in the real window: a member promoted to staff with the service key publishes
// from "Admin Post" a body with a web link and a video link; the card shows the video's two buttons
// and "Watch on YouTube" reaches the system opener (a stub `gio` first on PATH records it); a second
// member comments; the staff member sees the badge, opens the row and lands on the highlighted
// comment; "Users" lists both members; "Command Center" shows its headline; the post is deleted with
// the native confirmation answered from the keyboard (xdotool on this display).
// Environment: see support.mjs; also ZORVA_BACKEND_URL, ZORVA_BACKEND_ANON_KEY and ZORVA_SETTINGS_ENV
// (the stand-in's settings file, in its data folder), set by scripts/with-standin.
import { randomBytes } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { call, check, expectLauncher, expectWelcome, log, pressOnDisplay, recordingOpener, runJourney, Session, signUpNewMember, sleep, startDriver, step, requiredEnv } from './support.mjs';

const repository = join(dirname(fileURLToPath(import.meta.url)), '../..');
const frontendRequire = createRequire(join(repository, 'frontend/package.json'));
const { createClient } = frontendRequire('@supabase/supabase-js');
// Node 20 has no WebSocket of its own; the clients here open no channel, but making one asks for it.
const WebSocket = frontendRequire('ws');

const backendUrl = requiredEnv('ZORVA_BACKEND_URL');
const anonKey = requiredEnv('ZORVA_BACKEND_ANON_KEY');
const settingsFile = requiredEnv('ZORVA_SETTINGS_ENV');
const emailDomain = process.env.ZORVA_AUTH_EMAIL_DOMAIN || 'zorva.invalid';
const VIDEO_ID = 'dQw4w9WgXcQ';
const WATCH_ADDRESS = `https://www.youtube.com/watch?v=${VIDEO_ID}`;
const WEB_LINK = 'https://example.com/field-notes';

const plainClient = (key) =>
  createClient(backendUrl, key, { auth: { persistSession: false, autoRefreshToken: false }, realtime: { transport: WebSocket } });
const serviceKey = () => JSON.parse(readFileSync(join(dirname(settingsFile), 'secrets.json'), 'utf8')).serviceKey;

const attribute = (session, element, name) => call('GET', `${session.at}/element/${element}/attribute/${name}`);

async function menuItem(session, text) {
  await session.click(await session.css('the account menu', 'button.launcher-avatar'));
  await session.click(await session.element(`the ${text} menu item`, 'xpath', `//*[@role="menu"]//button[normalize-space(.)=${JSON.stringify(text)}]`));
}

async function openFeed(session) {
  const blog = await session.css('the ZORVA BLOG button', 'button[aria-label^="ZORVA Blog"]');
  if ((await attribute(session, blog, 'aria-pressed')) !== 'true') await session.click(blog);
  await session.css('the posts feed', 'section.fu-feed');
}

async function journey() {
  const opened = recordingOpener();
  const base = await startDriver();
  const staffName = `e2e_s${randomBytes(3).toString('hex')}`;
  const memberName = `e2e_m${randomBytes(3).toString('hex')}`;
  const password = `pw-${randomBytes(8).toString('hex')}`;
  const body = `Field notes for the week: ${WEB_LINK} and the briefing: https://youtu.be/${VIDEO_ID}`;
  let session;
  let postId = '';
  let commentId = '';

  await step(`sign up "${staffName}" and promote the member to staff with the service key`, async () => {
    session = await Session.open(base);
    await expectWelcome(session);
    await signUpNewMember(session, staffName, password);
    await expectLauncher(session, staffName);
    const promoted = await plainClient(serviceKey()).from('users').update({ is_admin: true }).eq('username', staffName).select('id');
    check(!promoted.error && promoted.data?.length === 1, `promotion failed: ${promoted.error?.message ?? 'no row'}`);
    // Reloaded after the script answers, so that the navigation does not cut the call short.
    await session.execute('setTimeout(() => location.reload(), 0); return true;');
    await sleep(500);
    await expectLauncher(session, staffName);
  });

  await step('publish a post with a web link and a video link from "Admin Post"', async () => {
    await menuItem(session, 'Admin');
    await session.click(await session.button('Admin Post'));
    await session.type(await session.css('the post body box', 'textarea[aria-label="Founder update body"]'), body);
    await session.css('the composer\'s video preview', `iframe[title="Preview ${VIDEO_ID}"]`);
    await session.click(await session.button('Post', { enabled: true }));
    await session.until('"Update submitted!"', async () => (await session.pageText()).includes('Update submitted!'));
    await session.click(await session.css('the console\'s close button', 'button[aria-label="Close Admin"]'));
  });

  await step('the card shows the video\'s buttons; both links leave through the system opener', async () => {
    await openFeed(session);
    const card = await session.css('the new post\'s card', 'article.fu-card');
    postId = (await attribute(session, card, 'id')).replace('founder-update-card-', '');
    await session.button('YouTube video');
    await session.click(await session.button('Watch on YouTube'));
    await session.until(`the opener to receive ${WATCH_ADDRESS}`, async () => opened().includes(WATCH_ADDRESS));
    await session.click(await session.element('the web link', 'xpath', `//article//a[normalize-space(.)=${JSON.stringify(WEB_LINK)}]`));
    await session.until(`the opener to receive ${WEB_LINK}`, async () => opened().includes(WEB_LINK));
    check(!(await session.execute('return location.href;')).includes('example.com'), 'the page navigated to the web link');
  });

  await step(`a second member, "${memberName}", comments on the post`, async () => {
    const member = plainClient(anonKey);
    const signedUp = await member.auth.signUp({ email: `${memberName}@${emailDomain}`, password });
    check(!signedUp.error && signedUp.data.user, `sign-up failed: ${signedUp.error?.message}`);
    const id = signedUp.data.user.id;
    const profile = await member.from('users').insert({ id, auth_user_id: id, workspace_path: `Documents/ZORVA/accounts/${id}`, display_name: memberName, username: memberName });
    check(!profile.error, `profile failed: ${profile.error?.message}`);
    const comment = await member.from('update_comments').insert({ founder_update_id: postId, user_id: id, body: 'Counting the days.' }).select('id').single();
    check(!comment.error, `comment failed: ${comment.error?.message}`);
    commentId = comment.data.id;
  });

  await step('the staff member sees the badge, opens the row and lands on the highlighted comment', async () => {
    const bell = await session.css('the bell with one unread', 'button[aria-label="Notifications, 1 unread"]');
    await session.click(bell);
    const row = await session.element('the reply notification', 'xpath', `//*[@role="listitem"][contains(., "@${memberName} commented on your blog post.")]`);
    // The highlight lasts a couple of seconds: a busy machine may look only after it, so the page
    // records that it was shown.
    await session.execute(
      `const id = arguments[0];
      window.__zorvaFlashSeen = false;
      const seen = () => document.getElementById(id)?.classList.contains('fu-comment--flash');
      new MutationObserver((_, observer) => {
        if (seen()) { window.__zorvaFlashSeen = true; observer.disconnect(); }
      }).observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ['class'] });`,
      [`fu-comment-${commentId}`],
    );
    await session.click(row);
    await session.until('the highlighted comment', async () => (await session.execute('return window.__zorvaFlashSeen === true;')) === true);
    await session.css('the bell with nothing unread', 'button[aria-label="Notifications"]');
  });

  await step('"Users" lists both members and "Command Center" shows its headline', async () => {
    await menuItem(session, 'Admin');
    await session.click(await session.button('Users'));
    await session.until('both members in the directory', async () => {
      const text = await session.pageText();
      return text.includes(staffName) && text.includes(memberName);
    });
    await session.click(await session.button('Command Center'));
    await session.until('the command center headline', async () => (await session.pageText()).includes('ZORVA EMPIRE COMMAND CENTER'));
    await session.click(await session.css('the console\'s close button', 'button[aria-label="Close Admin"]'));
  });

  await step('delete the post, the native confirmation answered from the keyboard', async () => {
    await openFeed(session);
    // The feed may still be settling in after the console closed: a refused press is tried again.
    // The feed may still be scrolled to the highlighted comment, the card's head out of view.
    await session.until('the card\'s Delete button pressed', async () => {
      const [button] = await session.findAll('xpath', `//article[@id="founder-update-card-${postId}"]//button[normalize-space(.)="Delete"]`);
      if (!button) return false;
      await session.execute('arguments[0].scrollIntoView({ block: "center" }); return true;', [session.references.get(button)]);
      await session.click(button);
      return true;
    });
    // The dialog takes the focus when it maps; its OK button answers to Alt+O.
    await session.until(
      'the card to leave after the confirmation',
      async () => {
        const gone = await session.execute(`return !document.getElementById(${JSON.stringify(`founder-update-card-${postId}`)});`);
        if (gone) return true;
        try {
          pressOnDisplay('alt+o');
        } catch (error) {
          log(error.message);
        }
        await sleep(700);
        return false;
      },
      45_000,
    );
    const left = await plainClient(serviceKey()).from('founder_updates').select('id').eq('id', postId);
    check(!left.data?.length, 'the post is still in the backend');
  });
}

runJourney('social journey', journey);
