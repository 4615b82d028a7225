// The workspace journey in the real window: a new member's document page opened through a stored
// tab set, Split View with a terminal that runs a command in the product folder (Ctrl+S there
// writes nothing), then a recall moved to Tasks becomes a card in the hosted workspace_tasks table.
// Environment: see support.mjs; also ZORVA_BACKEND_URL and ZORVA_BACKEND_ANON_KEY (scripts/with-standin).
import { randomBytes } from 'node:crypto';
import { check, expectLauncher, expectWelcome, log, runJourney, Session, signUpNewMember, sleep, startDriver, step, hostedRest } from './support.mjs';

// Every hosted call asks for the rows back and leaves a duplicate insert alone.
const rest = hostedRest({ prefer: 'return=representation,resolution=ignore-duplicates' });
const DOC_TEXT = 'Journey notes\n';
const CTRL = '\uE009';
const ENTER = '\uE007';
const RELEASE = '\uE000';

// A native command through the page's own bridge.
function invoke(session, command, args = {}) {
  return session.execute(
    `const [command, args] = [arguments[0], arguments[1]];
     return window.__ZORVA__.invoke(command, args).then((value) => ({ ok: true, value }), (error) => ({ ok: false, error: String(error) }));`,
    [command, args],
  );
}

async function nativeCall(session, command, args) {
  const answer = await invoke(session, command, args);
  check(answer && answer.ok, `${command} failed: ${answer && answer.error}`);
  return answer.value;
}

// The signed-in member's stored session: its sign-in id and access token.
async function storedSession(session) {
  const raw = await session.execute(`
    const key = Object.keys(localStorage).find((name) => /^sb-.*-auth-token/.test(name));
    return key ? localStorage.getItem(key) : null;`);
  check(raw, 'no stored session');
  const parsed = JSON.parse(raw);
  return { authId: parsed.user.id, token: parsed.access_token };
}

async function journey() {
  const base = await startDriver();
  const username = `e2e_ws_${randomBytes(4).toString('hex')}`;
  const password = `pw-${randomBytes(8).toString('hex')}`;
  let session;
  let product;
  let docPath;
  let member;

  await step('open the app and sign up a new member', async () => {
    session = await Session.open(base);
    await session.until('the window title "ZORVA"', async () => (await session.title()) === 'ZORVA');
    await expectWelcome(session);
    await signUpNewMember(session, username, password);
    await expectLauncher(session, username);
    member = await storedSession(session);
    // Hosted rows name the member's own users row (members can see each other's rows).
    const [row] = await rest(member.token, 'GET', `users?select=id&auth_user_id=eq.${member.authId}`);
    check(row?.id, 'the member has no users row');
    member.userId = row.id;
  });

  await step('find the member\'s product and give it a saved/ note', async () => {
    // A signed-in member's products are hosted rows (sign-up made one, "App #1"); a product folder
    // in the workspace is not one of them unless a row names it, so the page would open another.
    const root = await session.until('the workspace path', () => session.execute(`return (localStorage.getItem('zorva_workspace_path') || '').trim() || null;`));
    const rows = await session.until('the member\'s hosted product', async () => {
      const found = await rest(member.token, 'GET', `workspace_product_settings?select=product_id&user_id=eq.${member.userId}`);
      return found.length ? found : null;
    });
    check(rows.length === 1, `expected the one product sign-up made, found ${JSON.stringify(rows)}`);
    const id = rows[0].product_id;
    product = { id, path: `${root.replace(/\/+$/, '')}/products/${id}`, root };
    // The member's docs/ live in the hosted table; saved/ notes stay workspace files.
    docPath = `${product.path}/saved/Journey.md`;
    await nativeCall(session, 'fs_write_text_file', { path: docPath, contents: DOC_TEXT });
    log(`product ${product.id} at ${product.path}`);
  });

  await step('open the document through a stored tab set', async () => {
    // The page stored its tab set under this key when it hydrated; replace it with one that opens
    // the document on the home tab.
    const key = `${product.root}zorvaAuthUser:${member.authId}`;
    await session.until('the page\'s stored tab set', async () => (await invoke(session, 'config_tabs_get', { vaultFilePath: key })).value);
    const tabSet = {
      version: 2,
      dashboardTab: {
        id: 'zorva-dashboard-panel',
        kind: 'home',
        contextLabel: 'Journey',
        notesEditorPath: 'saved/Journey.md',
        notesEditorProductId: product.id,
      },
      tabs: [],
      activeTabId: null,
    };
    await nativeCall(session, 'config_tabs_set', { vaultFilePath: key, json: JSON.stringify(tabSet) });
    await session.execute('location.reload(); return true;');
    await session.button('Split View');
  });

  await step('Split View → Add Terminal runs a command in the product folder', async () => {
    await session.click(await session.button('Split View'));
    await session.click(await session.button('Add Terminal'));
    const input = await session.css('the enabled terminal input', 'input.terminal-line-input', { enabled: true });
    await session.type(input, `echo zorva-$((6*7))${ENTER}`);
    await session.until('"zorva-42" in the terminal output', async () => {
      const text = await session.execute(`const panel = document.querySelector('[data-terminal-panel]'); return panel ? panel.innerText : '';`);
      return text.includes('zorva-42');
    });
  });

  await step('Ctrl+S in the terminal saves nothing', async () => {
    const before = await nativeCall(session, 'fs_read_file', { path: docPath });
    const names = async () => (await nativeCall(session, 'fs_read_dir', { path: `${product.path}/saved` })).map((entry) => entry.name).sort().join(', ');
    const namesBefore = await names();
    const input = await session.css('the terminal input', 'input.terminal-line-input', { enabled: true });
    await session.type(input, `${CTRL}s${RELEASE}`);
    await sleep(2_500);
    const after = await nativeCall(session, 'fs_read_file', { path: docPath });
    check(after === before, `the document changed after Ctrl+S in the terminal: ${JSON.stringify(after)}`);
    const namesAfter = await names();
    check(namesAfter === namesBefore, `Ctrl+S in the terminal wrote a file: ${namesBefore} became ${namesAfter}`);
    await session.click(await session.css('the terminal close button', 'button[aria-label="Close terminal"]'));
    await session.button('Add Terminal');
  });

  await step('back to the launcher', async () => {
    await session.click(await session.button('Back'));
    await expectLauncher(session, username);
  });

  await step('a recall moved to Tasks makes a card', async () => {
    // The product's hosted row came with its lists, so the card has one to go to.
    await session.click(await session.button('RECALL'));
    const text = `journey recall ${randomBytes(3).toString('hex')}`;
    await session.type(await session.css('the recall text', 'textarea[data-recall-main-input]'), text);
    await session.click(await session.css('the enabled Send button', 'button[aria-label="Send recall"]', { enabled: true }));
    await session.click(await session.css('the recall\'s menu', 'button[aria-label="More actions"]'));
    await session.click(await session.button('Move to Tasks'));
    const pick = await session.element('a product in the Move to Tasks dialog', 'xpath', '//*[@role="dialog" and @aria-label="Move to Tasks"]//li/button');
    await session.click(pick);
    await session.until('"Moved to:" on the recall', async () => (await session.pageText()).includes('Moved to:'));
    const cards = await session.until('the card in workspace_tasks', async () => {
      const rows = await rest(member.token, 'GET', `workspace_tasks?select=id,title,product_id,source_recalled_at&title=eq.${encodeURIComponent(text)}`);
      return rows.length ? rows : null;
    });
    check(cards.length === 1 && cards[0].product_id === product.id && cards[0].source_recalled_at, `unexpected cards: ${JSON.stringify(cards)}`);
  });
}

await runJourney('workspace', journey);
