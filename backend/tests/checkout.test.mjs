import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';
import { createHandler } from '../functions/whop-create-checkout/handler.js';
import { newClient, newMember, serviceKey, settings, withDatabase } from './helpers.mjs';
import { createCheckout, notify, paymentNotice, paymentRow, plan, signed } from './payments.mjs';
import { freePort } from './ports.mjs';

const providerUrl = process.env.ZORVA_PAYMENT_PROVIDER_URL;

async function balanceOf(member) {
  const { data, error } = await member.client.from('game_balances').select('balance').eq('user_id', member.id).single();
  if (error) throw new Error(error.message);
  return Number(data.balance);
}

async function provider(path, init = {}) {
  return fetch(`${providerUrl}${path}`, init);
}

describe('whop-create-checkout', () => {
  let member;
  before(async () => {
    member = await newMember();
  });

  it('records a checkout for the member at the plan\'s price and answers the provider\'s page', async () => {
    const answer = await createCheckout(member.client, { plan_id: ` ${plan(50)} ` });
    assert.equal(answer.status, 200);
    assert.match(answer.body.purchase_url, new RegExp(`^${providerUrl}/checkout/ch_`));
    assert.ok(answer.body.session_id);
    const row = await withDatabase(async (db) => (await db.query(
      'select user_id, plan_id, price, provider_checkout_id from private.checkouts where session_id = $1', [answer.body.session_id],
    )).rows[0]);
    assert.deepEqual(row, {
      user_id: member.id,
      plan_id: plan(50),
      price: 50,
      provider_checkout_id: answer.body.purchase_url.split('/').pop(),
    });
    const page = await provider(new URL(answer.body.purchase_url).pathname);
    assert.equal(page.status, 200);
    assert.match(await page.text(), />Pay</);
  });

  it('answers each failure with its code and records nothing', async () => {
    const noProfile = await newMember({ profile: false });
    const count = () => withDatabase(async (db) => Number((await db.query('select count(*) from private.checkouts')).rows[0].count));
    const failNext = () => provider('/control/fail-next-creation', {
      method: 'POST', headers: { authorization: `Bearer ${process.env.WHOP_API_KEY}` },
    });
    const cases = [
      { name: 'signed out', client: () => newClient(), body: { plan_id: plan(10) }, error: 'not_authenticated' },
      { name: 'no profile row', client: () => noProfile.client, body: { plan_id: plan(10) }, error: 'no_zorva_profile' },
      { name: 'plan the server does not sell', client: () => member.client, body: { plan_id: 'plan_unknown' }, error: 'whop_api_error' },
      { name: 'no plan', client: () => member.client, body: {}, error: 'whop_api_error' },
      { name: 'provider refuses', client: () => member.client, body: { plan_id: plan(10) }, error: 'whop_api_error', arrange: failNext },
    ];
    const before = await count();
    for (const row of cases) {
      if (row.arrange) assert.equal((await row.arrange()).status, 200, row.name);
      const answer = await createCheckout(row.client(), row.body);
      assert.ok(answer.status >= 400, row.name);
      assert.equal(answer.body.error, row.error, row.name);
    }
    assert.equal(await count(), before);
    assert.equal((await createCheckout(member.client, { plan_id: plan(10) })).status, 200, 'the failure was only the next one');
  });

  it('answers the settings and reachability codes (handler alone)', async () => {
    // A member without an open checkout, so that each case reaches the provider.
    const starter = await newMember();
    const closed = await new Promise((resolve) => {
      const server = net.createServer();
      server.listen(0, '127.0.0.1', () => {
        const { port } = server.address();
        server.close(() => resolve(port));
      });
    });
    const base = {
      SUPABASE_URL: settings.SUPABASE_URL,
      SUPABASE_ANON_KEY: settings.SUPABASE_ANON_KEY,
      SUPABASE_SERVICE_ROLE_KEY: serviceKey,
      WHOP_API_URL: process.env.WHOP_API_URL,
      WHOP_API_KEY: process.env.WHOP_API_KEY,
      WHOP_PLAN_10: plan(10),
    };
    const cases = [
      { name: 'no provider address', env: { WHOP_API_URL: '' }, status: 500, error: 'server_misconfigured' },
      { name: 'no provider key', env: { WHOP_API_KEY: '' }, status: 500, error: 'server_misconfigured' },
      { name: 'wrong provider key', env: { WHOP_API_KEY: 'wrong' }, status: 502, error: 'whop_api_error' },
      { name: 'provider not listening', env: { WHOP_API_URL: `http://127.0.0.1:${closed}/api/v1` }, status: 502, error: 'whop_unreachable' },
    ];
    for (const row of cases) {
      const values = { ...base, ...row.env };
      const handle = createHandler({ env: (name) => values[name] ?? '' });
      const response = await handle(new Request('http://local/functions/v1/whop-create-checkout', {
        method: 'POST',
        headers: { Authorization: `Bearer ${starter.session.access_token}`, 'Content-Type': 'application/json' },
        body: JSON.stringify({ plan_id: plan(10) }),
      }));
      assert.equal(response.status, row.status, row.name);
      assert.equal((await response.json()).error, row.error, row.name);
    }
  });

  it('bounds the checkouts a member starts: an open one is answered again, and at most 10 starts an hour', async () => {
    const buyer = await newMember();
    const recorded = async () => (await withDatabase((db) => db.query(
      'select session_id from private.checkouts where user_id = $1', [buyer.id]))).rows.length;
    // Fifteen at once for one pack: one checkout is made, the others answer it or are told to wait.
    const answers = await Promise.all(Array.from({ length: 15 }, () => createCheckout(buyer.client, { plan_id: plan(10) })));
    const made = answers.filter((answer) => answer.status === 200);
    assert.ok(made.length >= 1);
    assert.equal(new Set(made.map((answer) => answer.body.session_id)).size, 1, 'one session for all');
    for (const answer of answers.filter((a) => a.status !== 200)) assert.deepEqual([answer.status, answer.body.error], [429, 'whop_api_error']);
    assert.equal(await recorded(), 1);
    const again = await createCheckout(buyer.client, { plan_id: plan(10) });
    assert.deepEqual(again, { status: 200, body: made[0].body }, 'the open checkout is answered again');

    // Once paid, the pack's next checkout is a new one.
    const pay = await provider(`${new URL(made[0].body.purchase_url).pathname}/pay`, { method: 'POST', headers: { accept: 'application/json' } });
    assert.equal(pay.status, 200);
    const next = await createCheckout(buyer.client, { plan_id: plan(10) });
    assert.equal(next.status, 200);
    assert.notEqual(next.body.session_id, made[0].body.session_id);

    // Every other pack: starts 3 to 9. Past the reuse window the 10th start of the hour is made, the 11th refused.
    for (const price of [20, 50, 100, 250, 500, 1000, 2500]) {
      assert.equal((await createCheckout(buyer.client, { plan_id: plan(price) })).status, 200, `pack ${price}`);
    }
    await withDatabase((db) => db.query("update private.checkouts set created_at = created_at - interval '6 minutes' where user_id = $1", [buyer.id]));
    const tenth = await createCheckout(buyer.client, { plan_id: plan(10) });
    assert.equal(tenth.status, 200);
    assert.notEqual(tenth.body.session_id, next.body.session_id, 'an old checkout is not answered again');
    const eleventh = await createCheckout(buyer.client, { plan_id: plan(20) });
    assert.deepEqual([eleventh.status, eleventh.body.error], [429, 'whop_api_error']);
    assert.equal(await recorded(), 10);
  });

  it('keeps the checkout procedures from members', async () => {
    const calls = [
      ['record_zorva_checkout', { p_session_id: 'x', p_user_id: member.id, p_plan_id: plan(10), p_price: 10, p_provider_checkout_id: null }],
      ['record_zorva_checkout', { p_session_id: 'x', p_user_id: member.id, p_plan_id: plan(10), p_price: 10, p_provider_checkout_id: null, p_purchase_url: 'https://x.invalid' }],
      ['begin_zorva_checkout', { p_user_id: member.id, p_plan_id: plan(10) }],
      ['end_zorva_checkout_start', { p_session_id: 'x' }],
      ['credit_zorva_purchase', { p_payment_id: 'pay_x', p_checkout_session_id: 'x', p_provider_checkout_id: null, p_payload: {} }],
    ];
    for (const [name, args] of calls) {
      for (const client of [member.client, newClient()]) {
        const { error } = await client.rpc(name, args);
        assert.ok(error, name);
      }
    }
  });
});

describe('whop-webhook', () => {
  let member;
  let checkout;
  before(async () => {
    member = await newMember();
    checkout = (await createCheckout(member.client, { plan_id: plan(10) })).body;
  });

  it('credits the pack once when the provider\'s page is paid', async () => {
    const start = await balanceOf(member);
    const pay = await provider(`${new URL(checkout.purchase_url).pathname}/pay`, {
      method: 'POST', headers: { accept: 'application/json' },
    });
    assert.equal(pay.status, 200);
    const { payment_id: paymentId } = await pay.json();
    assert.equal(await balanceOf(member), start + 100000);
    assert.deepEqual(await paymentRow(paymentId), {
      user_id: member.id, amount: '100000', status: 'credited', checkout_session_id: checkout.session_id,
    });
    const { data } = await member.client.from('game_transactions').select('amount').eq('transaction_type', 'ZORVA_PURCHASE');
    assert.deepEqual(data.map((row) => Number(row.amount)), [100000]);

    // The same payment again, freshly signed and in parallel: still credited once.
    const notice = paymentNotice({ paymentId, sessionId: checkout.session_id });
    const again = await Promise.all([notify(notice), notify(notice), notify(notice)]);
    for (const answer of again) assert.equal(answer.status, 200);
    assert.equal(await balanceOf(member), start + 100000);
  });

  it('takes the amount from the recorded checkout, never from the notice', async () => {
    const start = await balanceOf(member);
    const small = (await createCheckout(member.client, { plan_id: plan(20) })).body;
    const notice = paymentNotice({
      sessionId: small.session_id,
      extra: { plan_id: plan(2500), amount: 1e12, total: 2500, metadata: { zorva_checkout_session_id: small.session_id, zorva_amount: 1e12 } },
    });
    assert.equal((await notify(notice)).status, 200);
    assert.equal(await balanceOf(member), start + 500000);
  });

  it('keeps a payment without a recorded checkout unattributed', async () => {
    const start = await balanceOf(member);
    const cases = [
      { name: 'unknown session', notice: paymentNotice({ sessionId: crypto.randomUUID() }) },
      { name: 'no metadata', notice: paymentNotice() },
      { name: 'names a member only', notice: paymentNotice({ extra: { metadata: { zorva_user_id: member.id } } }) },
    ];
    for (const row of cases) {
      const answer = await notify(row.notice);
      assert.equal(answer.status, 200, row.name);
      assert.deepEqual(await paymentRow(row.notice.data.id), {
        user_id: null, amount: null, status: 'unattributed', checkout_session_id: null,
      }, row.name);
    }
    assert.equal(await balanceOf(member), start);
  });

  it('refuses a notice whose signature does not hold, and credits nothing', async () => {
    const start = await balanceOf(member);
    const now = Math.floor(Date.now() / 1000);
    const body = (notice) => JSON.stringify(notice);
    const withSignature = (headers, change) => ({ ...headers, 'webhook-signature': change(headers['webhook-signature']) });
    const cases = [
      { name: 'good', headers: (n) => signed(body(n)), status: 200 },
      { name: 'good among others', headers: (n) => withSignature(signed(body(n)), (good) => `v1,AAAA v2,BBBB ${good}`), status: 200 },
      { name: 'timestamp four minutes old', headers: (n) => signed(body(n), { timestamp: now - 240 }), status: 200 },
      { name: 'wrong secret', headers: (n) => signed(body(n), { key: 'whsec_' + crypto.randomBytes(24).toString('base64') }), status: 401 },
      { name: 'stale timestamp', headers: (n) => signed(body(n), { timestamp: now - 301 - 5 }), status: 401 },
      { name: 'future timestamp', headers: (n) => signed(body(n), { timestamp: now + 600 }), status: 401 },
      { name: 'signed over another body', headers: (n) => signed(body({ ...n, type: 'x' })), status: 401 },
      { name: 'other id than signed', headers: (n) => ({ ...signed(body(n)), 'webhook-id': 'msg_other' }), status: 401 },
      { name: 'no signature', headers: (n) => ({ ...signed(body(n)), 'webhook-signature': '' }), status: 401 },
      { name: 'other version', headers: (n) => withSignature(signed(body(n)), (good) => good.replace('v1,', 'v2,')), status: 401 },
      { name: 'signature cut short', headers: (n) => withSignature(signed(body(n)), (good) => good.slice(0, -8)), status: 401 },
      { name: 'no headers', headers: () => ({}), status: 401 },
    ];
    let credited = 0;
    for (const row of cases) {
      const session = (await createCheckout(member.client, { plan_id: plan(10) })).body.session_id;
      const notice = paymentNotice({ sessionId: session });
      const answer = await notify(notice, {}, row.headers(notice));
      assert.equal(answer.status, row.status, row.name);
      if (row.status === 200) credited += 100000;
      else assert.equal(await paymentRow(notice.data.id), undefined, row.name);
    }
    assert.equal(await balanceOf(member), start + credited);
  });

  it('opens only the notice to calls without key or token', async () => {
    const cases = [
      { name: 'whop-webhook', status: 401, error: 'invalid_signature' },
      { name: 'whop-create-checkout', status: 401, message: 'No API key found in request' },
      { name: 'sync-zorva-auth-email', status: 401, message: 'No API key found in request' },
    ];
    for (const row of cases) {
      const response = await fetch(`${settings.SUPABASE_URL}/functions/v1/${row.name}`, { method: 'POST', body: '{}' });
      assert.equal(response.status, row.status, row.name);
      const body = await response.json();
      if (row.error) assert.equal(body.error, row.error, row.name);
      else assert.equal(body.message, row.message, row.name);
    }
  });

  it('answers other notices without crediting', async () => {
    const start = await balanceOf(member);
    const notice = { ...paymentNotice({ sessionId: checkout.session_id }), type: 'payment.failed' };
    const answer = await notify(notice);
    assert.equal(answer.status, 200);
    assert.equal(await paymentRow(notice.data.id), undefined);
    assert.equal(await balanceOf(member), start);
  });
});

describe('checkout settings of the stand-in', () => {
  const local = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', 'local');
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'zorva-checkout-settings-'));
  fs.chmodSync(dataDir, 0o711);
  const port = freePort();
  const baseEnv = { ...process.env, ZORVA_BACKEND_EPHEMERAL: '1', AUTH_EMAIL_DOMAIN: 'zorva.invalid', OWNER_ACCOUNT_ID: '' };
  for (const name of Object.keys(baseEnv)) if (name.startsWith('WHOP_')) delete baseEnv[name];
  const start = (env) => spawnSync(path.join(local, 'start'), ['--data-dir', dataDir, '--port', String(port)], {
    env: { ...baseEnv, ...env }, encoding: 'utf8',
  });
  const kept = () => JSON.parse(fs.readFileSync(path.join(dataDir, 'secrets.json'), 'utf8')).functionSettings;
  const webhookStatus = async () => (await fetch(`http://127.0.0.1:${port}/functions/v1/whop-webhook`, { method: 'POST', body: '{}' })).status;
  after(() => execFileSync(process.execPath, [path.join(local, 'cli.mjs'), 'purge', '--data-dir', dataDir]));

  it('keeps the settings of start in the secrets file, never prints them, and hands them to the functions', async () => {
    const values = { WHOP_API_URL: 'http://127.0.0.1:9/api/v1', WHOP_API_KEY: `key-${crypto.randomUUID()}`, WHOP_WEBHOOK_SECRET: `secret-${crypto.randomUUID()}`, WHOP_PLAN_10: 'plan_ten' };
    const first = start(values);
    assert.equal(first.status, 0, first.stderr);
    assert.deepEqual(kept(), values);
    assert.equal(fs.statSync(path.join(dataDir, 'secrets.json')).mode & 0o777, 0o600);
    const printed = [first.stdout, first.stderr, fs.readFileSync(path.join(dataDir, 'settings.env'), 'utf8'),
      fs.readFileSync(path.join(dataDir, 'state.json'), 'utf8')].join('\n');
    for (const name of ['WHOP_API_KEY', 'WHOP_WEBHOOK_SECRET']) assert.ok(!printed.includes(values[name]), name);
    assert.equal(await webhookStatus(), 401, 'unsigned notice refused: the function has its secret');

    // Unset keeps a setting, empty removes it; the gateway follows the change.
    const second = start({ WHOP_WEBHOOK_SECRET: '', WHOP_PLAN_20: 'plan_twenty' });
    assert.equal(second.status, 0, second.stderr);
    const { WHOP_WEBHOOK_SECRET: _removed, ...rest } = values;
    assert.deepEqual(kept(), { ...rest, WHOP_PLAN_20: 'plan_twenty' });
    assert.equal(await webhookStatus(), 500, 'no secret: server_misconfigured');
  });
});
