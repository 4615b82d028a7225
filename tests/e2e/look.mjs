// The look journey in the real window: what a new member must be able to see and reach. At the
// default window size 1200×750 and at 900×600: sign-up's refusal and its Back button lie inside the
// window or one scroll away, and Back takes a click; the header's search and REWARD buttons lie
// inside the window and take a click at their centres, and the header keeps to the height it has at
// the default size; the leaderboard and reward pages cover the section below the header and scroll
// in one place only. A toast raised while the stake dialog is open
// ("Posted to war log." after a comment) is the topmost element at its centre; the COUNTRY drop-down
// of Edit profile is readable as drawn (the contrast of its text on its face, measured in the
// pixels of a screenshot); the leaderboard title and the store's headline use the display look;
// the icon font's faces are declared yet none is fetched until an element uses one; the staff
// posts feed fills the section; an Up or Down card's ring keeps its figure and label apart.
// Screenshots of each screen go to ZORVA_E2E_ARTIFACTS/look-*.png.
// Environment: see support.mjs; ZORVA_CATALOGUE_URL, set by scripts/with-standin.
import { randomBytes } from 'node:crypto';
import { inflateSync } from 'node:zlib';
import {
  catalogueFixture as fixture,
  check,
  expectLauncher,
  expectWelcome,
  keepPicture,
  keepScreenshot as keepWindowScreenshot,
  log,
  runJourney,
  Session,
  setWindowSize,
  signUpNewMember,
  startDriver,
  step,
} from './support.mjs';

const REWARD_PROMO_CLOSE = '//*[@role="dialog" and .//*[normalize-space(.)="Loyalty reward available"]]//button[@aria-label="Close"]';
const SIZES = [
  [1200, 750],
  [900, 600],
];

const keepScreenshot = (session, name) => keepWindowScreenshot(session, `look-${name}`);

// A screenshot as RGBA rows: 8-bit truecolour PNGs, with or without alpha, every row filter.
function decodePng(png) {
  check(png.subarray(1, 4).toString('latin1') === 'PNG', 'the screenshot is not a PNG');
  let offset = 8;
  let width = 0;
  let height = 0;
  let channels = 0;
  const data = [];
  while (offset < png.length) {
    const length = png.readUInt32BE(offset);
    const kind = png.subarray(offset + 4, offset + 8).toString('latin1');
    const body = png.subarray(offset + 8, offset + 8 + length);
    if (kind === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      const [depth, colour, , , interlace] = body.subarray(8, 13);
      check(depth === 8 && (colour === 2 || colour === 6) && interlace === 0, `unexpected PNG form: depth ${depth}, colour ${colour}`);
      channels = colour === 6 ? 4 : 3;
    } else if (kind === 'IDAT') {
      data.push(body);
    }
    offset += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const pixels = Buffer.alloc(width * height * 4);
  let previous = Buffer.alloc(stride);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const line = Buffer.from(raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1)));
    for (let i = 0; i < stride; ++i) {
      const left = i >= channels ? line[i - channels] : 0;
      const up = previous[i];
      const corner = i >= channels ? previous[i - channels] : 0;
      let add = 0;
      if (filter === 1) add = left;
      else if (filter === 2) add = up;
      else if (filter === 3) add = (left + up) >> 1;
      else if (filter === 4) {
        const estimate = left + up - corner;
        const [a, b, c] = [Math.abs(estimate - left), Math.abs(estimate - up), Math.abs(estimate - corner)];
        add = a <= b && a <= c ? left : b <= c ? up : corner;
      }
      line[i] = (line[i] + add) & 0xff;
    }
    for (let x = 0; x < width; ++x) {
      for (let c = 0; c < 3; ++c) pixels[(y * width + x) * 4 + c] = line[x * channels + c];
      pixels[(y * width + x) * 4 + 3] = channels === 4 ? line[x * channels + 3] : 255;
    }
    previous = line;
  }
  return { width, height, pixel: (x, y) => [...pixels.subarray((y * width + x) * 4, (y * width + x) * 4 + 3)] };
}

const luminance = ([r, g, b]) => {
  const linear = (value) => {
    const v = value / 255;
    return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
};
const contrast = (a, b) => {
  const [light, dark] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (light + 0.05) / (dark + 0.05);
};

/**
 * The contrast of text as drawn inside a box of the screenshot: the face is the box's most common
 * colour, the text its pixels farthest from the face (the cores of the glyphs, not their edges).
 */
function drawnContrast(image, box) {
  const counts = new Map();
  const seen = [];
  // Inside the border and left of the drawn arrow, where only the face and the text are.
  for (let y = Math.ceil(box.top + 3); y < Math.floor(box.bottom - 3); ++y) {
    for (let x = Math.ceil(box.left + 3); x < Math.floor(box.right - 32); ++x) {
      const colour = image.pixel(x, y);
      const key = colour.join(',');
      counts.set(key, (counts.get(key) ?? 0) + 1);
      seen.push(colour);
    }
  }
  const face = [...counts.entries()].sort((a, b) => b[1] - a[1])[0][0].split(',').map(Number);
  const ratios = seen.map((colour) => contrast(colour, face)).sort((a, b) => b - a);
  // The strongest few pixels stand for the text: a lone stray pixel does not.
  return { face, ratio: ratios[Math.min(5, ratios.length - 1)] ?? 1 };
}

// A screenshot once the box is drawn the same in two in a row (a dialog's entrance or a resize is
// over), kept as look-<name>.png.
async function settledScreenshot(session, box, name) {
  let previous = null;
  const region = (image) => {
    const values = [];
    for (let y = Math.ceil(box.top); y < Math.floor(box.bottom); ++y) {
      for (let x = Math.ceil(box.left); x < Math.floor(box.right); ++x) values.push(image.pixel(x, y).join(','));
    }
    return values.join(';');
  };
  const settled = await session.until(`${name} drawn the same in two screenshots`, async () => {
    const png = await session.screenshot();
    const image = decodePng(png);
    const drawn = region(image);
    const same = drawn === previous;
    previous = drawn;
    return same ? { png, image } : null;
  });
  keepPicture(`look-${name}`, settled.png);
  return settled.image;
}

// A screenshot of a screen with a playing video, which is never drawn the same twice: once the
// header above it (below the ticker) is drawn the same in two in a row.
async function headerSettledScreenshot(session, name) {
  const box = await session.execute(
    'const toolbar = document.querySelector(\'[role="toolbar"][aria-label="Dashboard"]\').getBoundingClientRect(); return { left: 0, top: toolbar.top, right: innerWidth, bottom: toolbar.bottom };',
  );
  return settledScreenshot(session, box, name);
}

// Whether the element is inside the window and topmost at its centre.
const REACHABLE = `
  const element = arguments[0];
  const box = element.getBoundingClientRect();
  const x = box.left + box.width / 2, y = box.top + box.height / 2;
  const inside = box.width > 0 && box.height > 0 && box.left >= 0 && box.top >= 0 && box.right <= innerWidth && box.bottom <= innerHeight;
  const hit = document.elementFromPoint(x, y);
  return { inside, topmost: hit !== null && (hit === element || element.contains(hit)), box: [box.left, box.top, box.right, box.bottom], window: [innerWidth, innerHeight], hit: hit ? hit.outerHTML.slice(0, 120) : null };`;

// The elements that scroll vertically with something to scroll, as class lists (the page itself as
// "document"): two of them side by side are two scroll bars.
const SCROLLERS = `
  const found = [];
  const page = document.scrollingElement;
  if (page && page.scrollHeight > page.clientHeight + 1 && getComputedStyle(page).overflowY !== 'hidden') found.push('document');
  for (const element of document.body.querySelectorAll('*')) {
    const style = getComputedStyle(element);
    if (!/^(auto|scroll)$/.test(style.overflowY) || element.clientHeight === 0 || style.visibility === 'hidden') continue;
    if (element.scrollHeight > element.clientHeight + 1) found.push(element.className || element.tagName.toLowerCase());
  }
  return found;`;

async function reachable(session, what, selector) {
  const [element] = await session.findAll('css selector', selector);
  check(element, `${what} is not in the page`);
  return session.execute(REACHABLE, [session.references.get(element)]);
}

// The header's figures at their widest (a billion in balance and net worth, the two longest level
// names), written over the member's own; WIDEST_HEADER_UNDONE puts the member's back.
const WIDEST_HEADER = `
  const texts = { '.launcher-balance__value': '$1,234,567,890', '.home-launcher-bunker-level__net-worth-value': '$1,234,567,890',
    '.home-launcher-bunker-level__current': 'BILLIONAIRE $1B', '.home-launcher-bunker-level__next': 'TRILLIONAIRE $1T' };
  window.__memberHeader = {};
  for (const [selector, text] of Object.entries(texts)) {
    const node = document.querySelector(selector);
    window.__memberHeader[selector] = node.textContent;
    node.textContent = text;
  }
  const toolbar = document.querySelector('[role="toolbar"][aria-label="Dashboard"]');
  const boxes = [...toolbar.children].filter((child) => child.getBoundingClientRect().width > 0).map((child) => child.getBoundingClientRect());
  const firstRowBottom = Math.min(...boxes.map((box) => box.bottom));
  const label = document.querySelector('.home-launcher-bunker-level__net-worth-label');
  const avatar = document.querySelector('button.launcher-avatar').getBoundingClientRect();
  return {
    rows: boxes.some((box) => box.top >= firstRowBottom) ? 2 : 1,
    inside: avatar.right <= innerWidth && avatar.bottom <= toolbar.getBoundingClientRect().bottom,
    netWorthLabel: label.getBoundingClientRect().width > 0 && label.innerText.trim() === 'NET WORTH',
    height: toolbar.getBoundingClientRect().height,
  };`;
const WIDEST_HEADER_UNDONE = `
  for (const [selector, text] of Object.entries(window.__memberHeader)) document.querySelector(selector).textContent = text;
  return true;`;

async function journey() {
  await fixture('POST', 'reset');
  await fixture('POST', 'generate', { count: 40 });
  const base = await startDriver();
  const username = `e2e_${randomBytes(4).toString('hex')}`;
  const password = `pw-${randomBytes(8).toString('hex')}`;
  let session;
  let menu;
  const headerHeights = [];

  await step('open the app on the welcome screen', async () => {
    session = await Session.open(base);
    await expectWelcome(session);
  });

  for (const [width, height] of SIZES) {
    await step(`at ${width}×${height} sign-up's refusal and Back are in the window or a scroll away, with one scroll bar`, async () => {
      await setWindowSize(session, width, height);
      await session.click(await session.button('Create Account'));
      await session.type(await session.css('the username field', 'input[autocomplete="username"]'), 'ab');
      await session.click(await session.css('the "Create Account" submit button', 'button[type="submit"]', { enabled: true }));
      await session.css('the refusal', '[role="alert"]');
      const scrollers = await session.execute(SCROLLERS);
      check(scrollers.length <= 1, `sign-up at ${width}×${height} scrolls in ${JSON.stringify(scrollers)}`);
      // Brought into view the way a member scrolls: the one scroller to its end, if there is one.
      await session.execute('document.querySelector(".auth-screen").scrollTop = 1e6; return true;');
      for (const [what, selector] of [
        ['the refusal', '[role="alert"]'],
        ['the Back button', '.auth-form > button.btn--link:last-child'],
      ]) {
        const seen = await reachable(session, what, selector);
        check(seen.inside && seen.topmost, `${what} on sign-up at ${width}×${height}: ${JSON.stringify(seen)}`);
      }
      await settledScreenshot(session, { left: 0, top: 0, right: width, bottom: height }, `sign-up-${width}x${height}`);
      await session.click(await session.button('Back'));
      await expectWelcome(session);
    });
  }

  await step('sign up a new member', async () => {
    await setWindowSize(session, 1200, 750);
    await signUpNewMember(session, username, password);
    // While the markets load right after sign-up, the header already stands above them.
    const seen = await session.until('the launcher after sign-up', () =>
      session.execute(`
        const loading = document.body.innerText.includes('LOADING MARKETS');
        const header = document.querySelector('[role="toolbar"][aria-label="Dashboard"]') !== null;
        return loading || header ? { loading, header } : null;`),
    );
    if (seen.loading) await keepScreenshot(session, 'after-sign-up');
    check(seen.header, 'the launcher shows "LOADING MARKETS…" without its header');
    // A new member is offered the daily reward in an overlay over everything: closed first.
    await session.click(await session.element('the reward promo', 'xpath', REWARD_PROMO_CLOSE));
    menu = await expectLauncher(session, username);
  });

  for (const [width, height] of SIZES) {
    await step(`at ${width}×${height} search and REWARD are in the window and take a click`, async () => {
      await setWindowSize(session, width, height);
      await session.css('the first category tab', 'button.poly-feed__tab');
      for (const [what, selector] of [
        ['the search button', 'button.poly-feed__search'],
        ['the REWARD button', 'button.poly-feed__reward'],
      ]) {
        const seen = await reachable(session, what, selector);
        check(seen.inside && seen.topmost, `${what} at ${width}×${height}: ${JSON.stringify(seen)}`);
      }
      // The list that does not fit shows its way on: an arrow at its end that brings in the rest.
      const more = await session.findAll('css selector', 'button[aria-label="Show more categories"]');
      const fits = await session.execute('const list = document.querySelector(".poly-feed__tabs-list"); return list.scrollWidth <= list.clientWidth + 1;');
      check(fits || more.length === 1, `the category list overflows at ${width}×${height} without a way to its end`);
      await keepScreenshot(session, `header-${width}x${height}`);
      const header = await session.execute('return document.querySelector(\'[role="toolbar"][aria-label="Dashboard"]\').getBoundingClientRect().height;');
      headerHeights.push(header);
      check(header <= headerHeights[0] + 1, `the header is ${header}px high at ${width}×${height}, ${headerHeights[0]}px at ${SIZES[0].join('×')}`);
      // With the widest figures the header can show, it keeps to one row, with the avatar in it and
      // every label (NET WORTH too), and no higher than with the member's own.
      const wide = await session.execute(WIDEST_HEADER);
      await keepScreenshot(session, `header-widest-${width}x${height}`);
      await session.execute(WIDEST_HEADER_UNDONE);
      check(wide.rows === 1 && wide.inside && wide.netWorthLabel, `the header with the widest figures at ${width}×${height}: ${JSON.stringify(wide)}`);
      check(wide.height <= headerHeights[0] + 1, `the header with the widest figures is ${wide.height}px high at ${width}×${height}, ${headerHeights[0]}px with the member's own at ${SIZES[0].join('×')}`);
    });
  }

  for (const [name, opener, panel, closer] of [
    ['leaderboard', '//button[normalize-space(.)="LEADERBOARD"]', '//section[@aria-label="Global desk leaderboard"]', '//button[@aria-label="Close leaderboard"]'],
    ['reward', '//button[@aria-label="Open loyalty reward"]', '//section[@aria-label="Loyalty reward"]', '//button[@aria-label="Close loyalty reward"]'],
  ]) {
    await step(`the ${name} page covers the section below the header and scrolls in one place`, async () => {
      await session.click(await session.element(`the ${name}'s opener`, 'xpath', opener));
      const shown = await session.element(`the ${name} panel`, 'xpath', panel);
      await session.until(`the ${name} panel's content`, async () => {
        const text = await session.execute('return arguments[0].innerText;', [session.references.get(shown)]);
        return text.trim() !== '' && !/Loading/i.test(text);
      });
      for (const [width, height] of SIZES) {
        await setWindowSize(session, width, height);
        const scrollers = await session.execute(SCROLLERS);
        await headerSettledScreenshot(session, `${name}-${width}x${height}`);
        check(scrollers.length <= 1, `the ${name} page at ${width}×${height} scrolls in ${JSON.stringify(scrollers)}`);
        const gaps = await session.execute(
          'const page = document.querySelector(".leaderboard-page").getBoundingClientRect(); const body = document.querySelector(".launcher-body").getBoundingClientRect(); return [page.top - body.top, body.bottom - page.bottom];',
        );
        check(gaps.every((gap) => Math.abs(gap) <= 1), `the ${name} page at ${width}×${height} leaves ${JSON.stringify(gaps)}px of the section above and below it`);
      }
      await session.click(await session.element(`the ${name}'s back button`, 'xpath', closer));
    });
  }

  await step('a toast raised over the open stake dialog is the topmost element at its centre', async () => {
    await setWindowSize(session, 1200, 750);
    await session.click(await session.element('the TRENDING tab', 'xpath', '//button[contains(@class,"poly-feed__tab") and normalize-space(.)="TRENDING"]'));
    await session.until('a YES button on a market card, pressed', async () => {
      const yes = await session.css('a YES button on a market card', 'article.dashboard-poly-card .dashboard-poly-card__side--yes, article.dashboard-poly-card .dashboard-poly-card__pill--yes');
      await session.execute('arguments[0].scrollIntoView({ block: "center" }); arguments[0].click(); return true;', [session.references.get(yes)]);
      return true;
    });
    const box = await session.css('the comment box', 'textarea[placeholder="Add a comment..."]', { enabled: true });
    await session.type(box, 'Holding the line.');
    await session.click(await session.css('the Post comment button', 'button[aria-label="Post comment"]', { enabled: true }));
    const seen = await session.until('the toast "Posted to war log." over the dialog', async () =>
      session.execute(`
        const toast = [...document.querySelectorAll('.toast')].find((element) => element.textContent.includes('Posted to war log.'));
        if (!toast || !document.querySelector('.poly-stake-overlay')) return null;
        const box = toast.getBoundingClientRect();
        const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
        return { topmost: hit === toast || toast.contains(hit), hit: hit ? hit.outerHTML.slice(0, 120) : null };`),
    );
    await keepScreenshot(session, 'toast-over-stake-dialog');
    check(seen.topmost, `the toast is drawn under ${seen.hit}`);
    await session.execute('document.querySelector(".poly-stake-close")?.click(); return true;');
    await session.until('the stake dialog to close', async () => !(await session.execute('return !!document.querySelector(".poly-stake-overlay");')));
  });

  for (const [width, height] of SIZES) {
    await step(`at ${width}×${height} the COUNTRY drop-down of Edit profile is readable as drawn`, async () => {
      await setWindowSize(session, width, height);
      const [open] = await session.findAll('css selector', '.edit-profile');
      if (!open) {
        await session.click(menu);
        await session.click(await session.element('the Profile menu item', 'xpath', '//*[@role="menu"]//button[normalize-space(.)="Profile"]'));
        await session.click(await session.button('Edit profile'));
      }
      const select = await session.element('the COUNTRY drop-down', 'xpath', '//label[.//span[normalize-space(.)="COUNTRY"]]//select');
      for (const choice of ['', 'us']) {
        // The page's own setter, so that the page's state follows as after a member's choice.
        const box = await session.execute(
          `const select = arguments[0];
           Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(select, arguments[1]);
           select.dispatchEvent(new Event('change', { bubbles: true }));
           select.scrollIntoView({ block: 'center' }); const b = select.getBoundingClientRect();
           return { left: b.left, top: b.top, right: b.right, bottom: b.bottom, text: select.selectedOptions[0]?.textContent ?? '' };`,
          [session.references.get(select), choice],
        );
        const image = await settledScreenshot(session, box, `country-${choice || 'unset'}-${width}x${height}`);
        const { face, ratio } = drawnContrast(image, box);
        log(`    "${box.text}" on rgb(${face.join(', ')}): contrast ${ratio.toFixed(2)}:1`);
        check(ratio >= 4.5, `"${box.text}" in the COUNTRY drop-down is drawn at a contrast of ${ratio.toFixed(2)}:1 on rgb(${face.join(', ')})`);
      }
    });
  }

  await step('the leaderboard title and the store headline use the display look', async () => {
    await session.execute('document.querySelector(".edit-profile__close")?.click(); return true;');
    await session.until('the profile dialogs to close', async () => !(await session.execute('return !!document.querySelector(".edit-profile");')));
    await session.execute('document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })); return true;');
    await session.until('the profile dialog to close', async () => !(await session.execute('return !!document.querySelector(".profile-dialog");')));
    const look = (selector) =>
      session.execute(
        `const element = document.querySelector(arguments[0]); if (!element) return null; const style = getComputedStyle(element);
         return { family: style.fontFamily, weight: style.fontWeight, transform: style.textTransform, clip: style.webkitBackgroundClip || style.backgroundClip };`,
        [selector],
      );
    for (const [name, open, selector, close] of [
      ['leaderboard', '//button[normalize-space(.)="LEADERBOARD"]', '.leaderboard-page--empire .leaderboard-page__title', '//button[@aria-label="Close leaderboard"]'],
      ['store', '//button[@aria-label="Buy ZORVA — open store"]', '.zorva-store-heading__title', '//*[contains(@class,"zorva-store-dialog")]//button[@aria-label="Close"]'],
    ]) {
      await session.click(await session.element(`the ${name}'s opener`, 'xpath', open));
      const seen = await session.until(`the ${name} title`, () => look(selector));
      check(/^"?Cinzel Decorative"?,/.test(seen.family) && seen.weight === '700' && seen.transform === 'uppercase' && seen.clip === 'text', `the ${name} title: ${JSON.stringify(seen)}`);
      for (const [width, height] of SIZES) {
        await setWindowSize(session, width, height);
        const box = await session.execute('const b = document.querySelector(arguments[0]).getBoundingClientRect(); return { left: b.left, top: b.top, right: b.right, bottom: b.bottom };', [selector]);
        await settledScreenshot(session, box, `title-${name}-${width}x${height}`);
      }
      const [closer] = await session.findAll('xpath', close);
      if (closer) await session.click(closer);
    }
  });

  await step('the icon font is declared and its files load only once an element uses it', async () => {
    const fonts = await session.execute(`
      const faces = [...document.fonts].filter((face) => /Font ?Awesome/.test(face.family));
      const fetched = performance.getEntriesByType('resource').map((entry) => entry.name).filter((name) => /\\.(woff2?|ttf|otf)(\\?|$)/.test(name));
      return { faces: faces.length, loaded: faces.filter((face) => face.status !== 'unloaded').map((face) => face.family + ' ' + face.status), fetched };`);
    check(fonts.faces > 0, 'the style sheet declares no icon font face');
    check(fonts.loaded.length === 0 && fonts.fetched.length === 0, `font files were fetched: ${JSON.stringify(fonts)}`);
    // The first element that uses it loads its file: the shell serves it and the policy lets it in.
    await session.execute('const icon = document.createElement("i"); icon.className = "fa-solid fa-house"; icon.id = "look-icon"; document.body.append(icon); return true;');
    await session.until('the solid icon face to load once an element uses it', () =>
      session.execute('return [...document.fonts].some((face) => face.family.replace(/"/g, "") === "Font Awesome 6 Free" && face.weight === "900" && face.status === "loaded");'),
    );
    await session.execute('document.getElementById("look-icon")?.remove(); return true;');
  });

  await step('an Up or Down card\'s ring sets its percentage apart from its UP label', async () => {
    await session.click(await session.element('the CRYPTO tab', 'xpath', '//button[contains(@class,"poly-feed__tab") and normalize-space(.)="CRYPTO"]'));
    // The grid may still be swapping the previous tab's cards for CRYPTO's: a card replaced under
    // the look-up is looked up again.
    const parts = await session.until('an Up or Down card\'s ring, measured', async () => session.execute(
      `const value = arguments[0]; value.scrollIntoView({ block: 'center' });
       // The glyphs' own boxes: a collapsed space between them has no width.
       const glyphs = (node) => { const range = document.createRange(); range.selectNodeContents(node); return range.getBoundingClientRect(); };
       const figure = glyphs(value.firstChild); const label = glyphs(value.querySelector('small').firstChild);
       return { figure: [figure.left, figure.top, figure.right, figure.bottom], label: [label.left, label.top, label.right, label.bottom] };`,
      [session.references.get(await session.css('an Up or Down card\'s ring', '.dashboard-poly-card__ring-value'))],
    ));
    await keepScreenshot(session, 'ring');
    // The figure stands over its label: side by side the two do not fit the ring with a space.
    check((parts.label[1] + parts.label[3]) / 2 >= parts.figure[3], `the ring's figure and label share a line: ${JSON.stringify(parts)}`);
  });

  await step('the staff posts feed fills the section below the header', async () => {
    await setWindowSize(session, 1200, 750);
    await session.click(await session.css('the ZORVA BLOG button', 'button[aria-label^="ZORVA Blog"]'));
    await session.css('the posts feed', 'section.fu-feed');
    const gap = await session.execute(
      'const feed = document.querySelector(".fu-feed").getBoundingClientRect(); const body = document.querySelector(".launcher-body").getBoundingClientRect(); return body.bottom - feed.bottom;',
    );
    await keepScreenshot(session, 'posts-feed');
    check(Math.abs(gap) <= 1, `the feed's background stops ${gap}px above the bottom of the section`);
  });
}

runJourney('look journey', journey);
