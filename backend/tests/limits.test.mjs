import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';
import WebSocket from 'ws';
import { createClient } from '@supabase/supabase-js';
import { createLimiter } from '../local/gateway/limits.mjs';
import { freePort } from './ports.mjs';

const local = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', 'local');

describe('request limiter', () => {
  it('spends, refuses when empty and refills over the window', () => {
    let clock = 0;
    const limiter = createLimiter({ capacity: 3, windowSeconds: 30, now: () => clock });
    const steps = [
      { at: 0, key: 'a', ok: true },
      { at: 0, key: 'a', ok: true },
      { at: 0, key: 'a', ok: true },
      { at: 0, key: 'a', ok: false, why: 'three per window' },
      { at: 0, key: 'b', ok: true, why: 'each key has its own bucket' },
      { at: 9000, key: 'a', ok: false, why: 'less than one request refilled' },
      { at: 10000, key: 'a', ok: true, why: 'one request refills in a third of the window' },
      { at: 10000, key: 'a', ok: false },
      { at: 1000000, key: 'a', ok: true, why: 'a long pause refills to the capacity, no further' },
      { at: 1000000, key: 'a', ok: true },
      { at: 1000000, key: 'a', ok: true },
      { at: 1000000, key: 'a', ok: false },
    ];
    for (const [i, step] of steps.entries()) {
      clock = step.at;
      assert.equal(limiter.take(step.key), step.ok, `step ${i}: ${step.why ?? ''}`);
    }
    limiter.forget('a');
    assert.equal(limiter.take('a'), true, 'a forgotten key starts full');
  });

  it('admits everything at capacity 0 and stays bounded under many keys', () => {
    const off = createLimiter({ capacity: 0, windowSeconds: 1 });
    for (let i = 0; i < 100; i += 1) assert.equal(off.take('same'), true);

    let clock = 0;
    const bounded = createLimiter({ capacity: 1, windowSeconds: 1000, now: () => clock, maxKeys: 50 });
    assert.equal(bounded.take('first'), true);
    for (let i = 0; i < 49; i += 1) bounded.take(`key-${i}`);
    assert.equal(bounded.take('first'), false, 'the first key is still remembered below the bound');
    for (let i = 0; i < 500; i += 1) bounded.take(`flood-${i}`);
    clock = 1;
    assert.equal(bounded.take('flood-499'), false, 'the newest keys are kept');
  });
});

// A fetch whose requests leave from the given loopback address, so that one test can stand for
// several clients.
function fetchFrom(localAddress) {
  return (input, init = {}) => new Promise((resolve, reject) => {
    const url = new URL(typeof input === 'string' || input instanceof URL ? input : input.url);
    const headers = Object.fromEntries(new Headers(init.headers || {}));
    const request = http.request(url, { method: init.method || 'GET', headers, localAddress }, (response) => {
      const chunks = [];
      response.on('data', (chunk) => chunks.push(chunk));
      response.on('end', () => {
        const empty = response.statusCode === 204 || response.statusCode === 304;
        resolve(new Response(empty ? null : Buffer.concat(chunks), { status: response.statusCode, headers: response.headers }));
      });
      response.on('error', reject);
    });
    request.on('error', reject);
    if (init.body) request.write(init.body);
    request.end();
  });
}

describe('auth request limits', () => {
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'zorva-limits-test-'));
  fs.chmodSync(dataDir, 0o711);
  const perAddress = 6;
  const perAccount = 3;
  let settings;

  before(() => {
    const port = freePort();
    const env = {
      ...process.env,
      ZORVA_BACKEND_EPHEMERAL: '1',
      AUTH_EMAIL_DOMAIN: 'limits.invalid',
      OWNER_ACCOUNT_ID: '',
      ZORVA_BACKEND_AUTH_RATE_PER_ADDRESS: String(perAddress),
      ZORVA_BACKEND_AUTH_RATE_PER_ACCOUNT: String(perAccount),
      ZORVA_BACKEND_AUTH_RATE_WINDOW: '3600',
    };
    const out = execFileSync(path.join(local, 'start'), ['--data-dir', dataDir, '--port', String(port)], { env }).toString();
    settings = Object.fromEntries(out.trim().split('\n').map((line) => [line.slice(0, line.indexOf('=')), line.slice(line.indexOf('=') + 1)]));
  });
  after(() => execFileSync(process.execPath, [path.join(local, 'cli.mjs'), 'purge', '--data-dir', dataDir]));

  const clientFrom = (address) => createClient(settings.SUPABASE_URL, settings.SUPABASE_ANON_KEY, {
    auth: { persistSession: false, autoRefreshToken: false },
    global: { fetch: fetchFrom(address) },
    realtime: { transport: WebSocket },
  });
  let serial = 0;
  const email = () => `limit_${process.pid}_${(serial += 1)}@limits.invalid`;
  const assertLimited = (error, name) => {
    assert.equal(error?.status, 429, name);
    assert.equal(error.code, 'over_request_rate_limit', name);
    assert.equal(error.message, 'Request rate limit reached', name);
  };

  it('answers a burst of sign-ups from one address with 429 past its allowance, other addresses unaffected', async () => {
    const burst = await Promise.all(Array.from({ length: perAddress + 4 }, () =>
      clientFrom('127.0.0.2').auth.signUp({ email: email(), password: 'password-1' })));
    const admitted = burst.filter((answer) => !answer.error);
    const refused = burst.filter((answer) => answer.error);
    assert.equal(admitted.length, perAddress);
    for (const answer of admitted) assert.ok(answer.data.session?.access_token);
    for (const answer of refused) assertLimited(answer.error, 'burst');

    const signIn = await clientFrom('127.0.0.2').auth.signInWithPassword({ email: 'nobody@limits.invalid', password: 'password-1' });
    assertLimited(signIn.error, 'password sign-ins share the allowance of sign-ups');
    const other = await clientFrom('127.0.0.3').auth.signUp({ email: email(), password: 'password-1' });
    assert.equal(other.error, null, 'another address has its own allowance');
    const refresh = await clientFrom('127.0.0.2').auth.refreshSession({ refresh_token: admitted[0].data.session.refresh_token });
    assert.equal(refresh.error, null, 'a signed-in member keeps refreshing');
  });

  it('slows password guessing on one account from many addresses; a right password resets it', async () => {
    const victim = email();
    assert.equal((await clientFrom('127.0.0.10').auth.signUp({ email: victim, password: 'password-1' })).error, null);
    const signIn = (address, address_email, password) =>
      clientFrom(address).auth.signInWithPassword({ email: address_email, password });

    assert.equal((await signIn('127.0.0.11', victim, 'password-1')).error, null);
    for (let i = 0; i < perAccount; i += 1) {
      const { error } = await signIn(`127.0.0.${20 + i}`, victim, `wrong-${i}`);
      assert.equal(error?.message, 'Invalid login credentials', `guess ${i}`);
    }
    assertLimited((await signIn('127.0.0.30', victim, 'wrong-again')).error, 'one guess too many');
    assertLimited((await signIn('127.0.0.31', victim, 'password-1')).error, 'locked for the window, right password or not');

    const bystander = email();
    await clientFrom('127.0.0.12').auth.signUp({ email: bystander, password: 'password-1' });
    assert.equal((await signIn('127.0.0.30', bystander, 'password-1')).error, null, 'other accounts are unaffected');

    // Below the allowance, a successful sign-in gives the account its allowance back.
    for (let i = 0; i < perAccount - 1; i += 1) await signIn(`127.0.0.${40 + i}`, bystander, 'wrong');
    assert.equal((await signIn('127.0.0.45', bystander, 'password-1')).error, null);
    for (let i = 0; i < perAccount - 1; i += 1) {
      assert.equal((await signIn(`127.0.0.${50 + i}`, bystander, 'wrong')).error?.message, 'Invalid login credentials');
    }
  });

  it('refuses a setting that is not a whole number', () => {
    const env = { ...process.env, ZORVA_BACKEND_AUTH_RATE_PER_ADDRESS: 'lots' };
    assert.throws(
      () => execFileSync(path.join(local, 'start'), ['--data-dir', dataDir], { env, stdio: 'pipe' }),
      (error) => /ZORVA_BACKEND_AUTH_RATE_PER_ADDRESS must be a whole number/.test(error.stderr.toString()),
    );
  });
});
