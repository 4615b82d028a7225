import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { settings } from './helpers.mjs';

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
});
