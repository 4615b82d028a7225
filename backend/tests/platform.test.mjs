import assert from 'node:assert/strict';
import http from 'node:http';
import { describe, it } from 'node:test';
import { createClient } from '@supabase/supabase-js';
import WebSocket from 'ws';
import { emailOf, newClient, newMember, settings } from './helpers.mjs';

// Sends up to `total` bytes of `chunk` as the body of a POST, as fast as the gateway takes them, and
// stops once it answers. Answers the answer and how many bytes were handed to the socket by then:
// a gateway that read the whole body first would have taken all of them.
function sendLong(path, { chunk, total, declare = false, headers = {} }) {
  return new Promise((resolve, reject) => {
    const request = http.request(new URL(path, settings.SUPABASE_URL), {
      method: 'POST',
      agent: false,
      headers: { apikey: settings.SUPABASE_ANON_KEY, 'content-type': 'application/json', ...headers, ...(declare ? { 'content-length': String(total) } : {}) },
    });
    let written = 0;
    let answered = false;
    request.on('response', (response) => {
      answered = true;
      const parts = [];
      response.on('data', (part) => parts.push(part));
      response.on('end', () => resolve({
        written,
        status: response.statusCode,
        connection: response.headers.connection,
        body: JSON.parse(Buffer.concat(parts).toString() || 'null'),
      }));
    });
    request.on('error', (error) => {
      if (!answered) reject(error);
    });
    const pump = () => {
      while (!answered && written < total) {
        written += chunk.length;
        if (!request.write(chunk)) return request.once('drain', pump);
      }
      if (!answered) request.end();
    };
    pump();
  });
}

const requestHeaders = 'authorization, x-client-info, apikey, content-type, x-supabase-api-version, prefer, x-upsert';

describe('gateway', () => {
  it('answers CORS preflights for the page and development origins only', async () => {
    const cases = [
      { origin: 'app://localhost', allowed: true },
      { origin: 'http://localhost:5173', allowed: true },
      { origin: 'http://127.0.0.1:4173', allowed: true },
      { origin: 'https://example.com', allowed: false },
      { origin: 'http://localhost.example.com', allowed: false },
    ];
    for (const path of ['/rest/v1/users', '/auth/v1/token?grant_type=password', '/storage/v1/object/avatars/x.png', '/functions/v1/sync-zorva-auth-email']) {
      for (const row of cases) {
        const response = await fetch(`${settings.SUPABASE_URL}${path}`, {
          method: 'OPTIONS',
          headers: { origin: row.origin, 'access-control-request-method': 'POST', 'access-control-request-headers': requestHeaders },
        });
        const label = `${path} from ${row.origin}`;
        if (row.allowed) {
          assert.equal(response.status, 204, label);
          assert.equal(response.headers.get('access-control-allow-origin'), row.origin, label);
          assert.equal(response.headers.get('access-control-allow-headers'), requestHeaders, label);
        } else {
          assert.equal(response.headers.get('access-control-allow-origin'), null, label);
        }
      }
    }
  });

  it('exposes the count header to the page', async () => {
    const response = await fetch(`${settings.SUPABASE_URL}/rest/v1/users?select=id&username=eq.nobody`, {
      method: 'HEAD',
      headers: { origin: 'app://localhost', apikey: settings.SUPABASE_ANON_KEY, prefer: 'count=exact' },
    });
    assert.equal(response.status, 200);
    assert.match(response.headers.get('content-range'), /\/0$/);
    assert.match(response.headers.get('access-control-expose-headers'), /content-range/);
  });

  it('refuses requests without one of the project keys', async () => {
    const cases = [
      { name: 'no key', headers: {}, message: 'No API key found in request' },
      { name: 'wrong key', headers: { apikey: 'nonsense' }, message: 'Invalid API key' },
    ];
    for (const row of cases) {
      const response = await fetch(`${settings.SUPABASE_URL}/rest/v1/users?select=id`, { headers: row.headers });
      assert.equal(response.status, 401, row.name);
      assert.equal((await response.json()).message, row.message, row.name);
    }
  });

  it('refuses a token not signed by the project', async () => {
    const forged = 'eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJyb2xlIjoic2VydmljZV9yb2xlIn0.c2lnbmF0dXJl';
    const response = await fetch(`${settings.SUPABASE_URL}/rest/v1/users?select=id`, {
      headers: { apikey: settings.SUPABASE_ANON_KEY, authorization: `Bearer ${forged}` },
    });
    assert.equal(response.status, 401);
  });

  // On the same client one after another: a connection left with an unread body used to take the
  // next request and never answer it, so the test's own time limit is what fails.
  it('answers an oversized body with 413 and closes its connection, so the next request is answered', { timeout: 120000 }, async () => {
    const member = await newMember();
    const cases = [
      { name: 'auth', send: () => member.client.auth.updateUser({ data: { note: 'x'.repeat(2 * 1024 * 1024) } }) },
      { name: 'functions', send: () => member.client.functions.invoke('sync-zorva-auth-email', { body: 'x'.repeat(17 * 1024 * 1024) }) },
      {
        name: 'storage',
        send: () => member.client.storage.from('avatars').upload(`${member.id}.png`, Buffer.alloc(51 * 1024 * 1024), { contentType: 'image/png', upsert: true }),
      },
    ];
    for (const row of cases) {
      for (let round = 1; round <= 2; round += 1) {
        const { error } = await row.send();
        const label = `${row.name}, round ${round}`;
        assert.ok(error, label);
        // Each client reports the answer in its own form.
        const status = error.context?.status ?? error.status ?? Number(error.statusCode);
        assert.equal(status, 413, `${label}: ${error.message}`);
        if (error.context) assert.equal(error.context.headers.get('connection'), 'close', label);
      }
    }
    const read = await member.client.from('users').select('id').eq('id', member.id);
    assert.deepEqual(read.data, [{ id: member.id }]);
  });

  it('bounds a REST body in bytes as it arrives: 413 and a closed connection, the rest never read', { timeout: 120000 }, async () => {
    const bound = 8 * 1024 * 1024;
    const total = 400 * 1024 * 1024;
    const cases = [
      { name: 'a long body, streamed', chunk: Buffer.alloc(64 * 1024, 'x') },
      { name: 'deep brackets, streamed', chunk: Buffer.alloc(64 * 1024, '[') },
      { name: 'a long body of declared length', chunk: Buffer.alloc(64 * 1024, 'x'), declare: true },
    ];
    for (const row of cases) {
      const answer = await sendLong('/rest/v1/rpc/username_is_taken', { chunk: row.chunk, total, declare: row.declare });
      assert.equal(answer.status, 413, row.name);
      assert.equal(answer.connection, 'close', row.name);
      assert.equal(answer.body.message, 'Request size limit exceeded', row.name);
      // What the sockets' buffers hold beyond the bound, no more.
      assert.ok(answer.written < bound + 32 * 1024 * 1024, `${row.name}: ${answer.written} bytes taken`);
    }
    // Just below the bound, the body is PostgREST's to answer.
    const name = 'x'.repeat(bound - 64);
    const { data, error } = await newClient().rpc('username_is_taken', { p_username: name });
    assert.deepEqual({ data, error }, { data: false, error: null });
  });

  it('refuses a filter value nested past its bound with a plain 400, and passes shallow ones', async () => {
    const deep = 25000;
    const cases = [
      { name: 'a JSON value', query: `outcomes=cs.${'['.repeat(deep)}${']'.repeat(deep)}`, refused: true },
      { name: 'an in() list', query: `id=in.${'('.repeat(deep)}1${')'.repeat(deep)}`, refused: true },
      { name: 'a logic tree', query: `or=(id.is.null,${'and('.repeat(deep)}id.is.null,id.is.null${')'.repeat(deep)})`, refused: true },
      { name: 'a pattern', query: `title=match.${'('.repeat(deep)}a${')'.repeat(deep)}`, refused: true },
      { name: 'brackets after a quote', query: `title=fts.${encodeURIComponent('"')}${'('.repeat(deep)}`, refused: true },
      { name: 'a JSON value 100 deep', query: `outcomes=cs.${'['.repeat(100)}${']'.repeat(100)}` },
      { name: 'many brackets side by side', query: `title=eq.${'[]'.repeat(2000)}` },
      { name: 'closing brackets first', query: `title=eq.${']'.repeat(2000)}${'['.repeat(100)}` },
    ];
    for (const row of cases) {
      const response = await fetch(`${settings.SUPABASE_URL}/rest/v1/market_events?select=id&${row.query}`, {
        headers: { apikey: settings.SUPABASE_ANON_KEY },
      });
      const text = await response.text();
      if (row.refused) {
        assert.equal(response.status, 400, row.name);
        const body = JSON.parse(text);
        assert.equal(body.message, 'Invalid filter: nested too deeply', row.name);
        assert.doesNotMatch(text, /stack|max_/, row.name);
      } else {
        assert.deepEqual({ status: response.status, body: JSON.parse(text) }, { status: 200, body: [] }, row.name);
      }
    }
  });

  it('refuses a JSON body nested past its bound with a plain 400, and passes brackets in texts', async () => {
    const member = await newMember();
    // JSON.stringify cannot write a value this deep, so the client sends a marker that its fetch
    // swaps for the nested text.
    const nested = (depth) => '['.repeat(depth) + ']'.repeat(depth);
    const swaps = new Map();
    const client = createClient(settings.SUPABASE_URL, settings.SUPABASE_ANON_KEY, {
      auth: { persistSession: false, autoRefreshToken: false },
      realtime: { transport: WebSocket },
      global: {
        fetch: (input, init = {}) => {
          let body = init.body;
          if (typeof body === 'string') for (const [marker, text] of swaps) body = body.replace(`"${marker}"`, text);
          return fetch(input, { ...init, body });
        },
      },
    });
    const signedIn = await client.auth.signInWithPassword({ email: emailOf(member.username), password: member.password });
    assert.equal(signedIn.error, null);
    swaps.set('<nested 100000>', nested(100000));
    swaps.set('<nested 100>', nested(100));
    const cases = [
      { name: '100,000 levels', market: '<nested 100000>', side: 'YES', status: 400 },
      { name: '100 levels', market: '<nested 100>', side: 'YES', message: 'Market external_id is required.' },
      { name: 'brackets inside a text', market: { external_id: '['.repeat(100000) }, side: '{['.repeat(100000), message: 'Side must be YES or NO.' },
    ];
    for (const row of cases) {
      const { error, status } = await client.rpc('atomic_stake_ingest', { p_market: row.market, p_side: row.side, p_amount: 10 });
      assert.ok(error, row.name);
      if (row.status) {
        assert.equal(status, row.status, row.name);
        assert.equal(error.code, 'PGRST102', row.name);
        assert.doesNotMatch(JSON.stringify(error), /stack|max_/, row.name);
      } else {
        assert.equal(error.message, row.message, row.name);
      }
    }
  });
});
