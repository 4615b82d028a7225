// The workspace journey in the real window: a new member's document page opened through a stored
// tab set, Split View with a terminal that runs a command in the product folder (Ctrl+S there
// writes nothing), then a recall moved to Tasks becomes a card in the hosted workspace_tasks table.
// Environment: see support.mjs; also ZORVA_BACKEND_URL and ZORVA_BACKEND_ANON_KEY (scripts/with-standin).
import { randomBytes } from 'node:crypto';
import { check, expectLauncher, expectWelcome, hostedRest, log, memberProduct, nativeCall, openThroughTabSet, runJourney, Session, signedInMember, signUpNewMember, sleep, startDriver, step } from './support.mjs';

// Every hosted call asks for the rows back and leaves a duplicate insert alone.
const rest = hostedRest({ prefer: 'return=representation,resolution=ignore-duplicates' });
const DOC_TEXT = 'Journey notes\n';
const CTRL = '\uE009';
const ENTER = '\uE007';
const RELEASE = '\uE000';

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
    member = await signedInMember(session, rest);
  });

  await step('find the member\'s product and give it a saved/ note', async () => {
    product = await memberProduct(session, rest, member);
    // The member's docs/ live in the hosted table; saved/ notes stay workspace files.
    docPath = `${product.path}/saved/Journey.md`;
    await nativeCall(session, 'fs_write_text_file', { path: docPath, contents: DOC_TEXT });
    log(`product ${product.id} at ${product.path}`);
  });

  await step('open the document through a stored tab set', async () => {
    await openThroughTabSet(session, member, product.id, { notesEditorPath: 'saved/Journey.md', contextLabel: 'Journey' });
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
