import assert from 'node:assert/strict';
import { before, describe, it } from 'node:test';
import { createHandler } from '../functions/sync-zorva-auth-email/handler.js';
import { emailOf, newClient, newMember, serviceKey, settings, uniqueUsername } from './helpers.mjs';

async function invoke(client, body) {
  const { data, error } = await client.functions.invoke('sync-zorva-auth-email', { body });
  if (!error) return { status: 200, body: data };
  return { status: error.context.status, body: await error.context.json() };
}

async function profileName(member) {
  const { data } = await member.client.from('users').select('username').eq('id', member.id).single();
  return data.username;
}

describe('sync-zorva-auth-email', () => {
  let a;
  let b;
  before(async () => {
    [a, b] = await Promise.all([newMember(), newMember()]);
  });

  it('moves the caller\'s address to the synthetic address of the username', async () => {
    const next = uniqueUsername();
    const answer = await invoke(a.client, { username_lower: next.toUpperCase() });
    assert.deepEqual(answer, { status: 200, body: { ok: true } });
    const { data } = await a.client.auth.getUser();
    assert.equal(data.user.email, emailOf(next));
    const signIn = await newClient().auth.signInWithPassword({ email: emailOf(next), password: a.password });
    assert.equal(signIn.error, null);
    const again = await invoke(a.client, { username_lower: next });
    assert.deepEqual(again.body, { ok: true }, 'already there');
  });

  it('answers each failure with its code', async () => {
    const noProfile = await newMember({ profile: false });
    const cases = [
      { name: 'too short', client: () => a.client, body: { username_lower: 'ab' }, status: 400, error: 'invalid_username' },
      { name: 'bad character', client: () => a.client, body: { username_lower: 'ab!cd' }, status: 400, error: 'invalid_username' },
      { name: 'no body', client: () => a.client, body: undefined, status: 400, error: 'invalid_username' },
      { name: 'signed out', client: () => newClient(), body: { username_lower: uniqueUsername() }, status: 401, error: 'not_authenticated' },
      { name: 'no profile', client: () => noProfile.client, body: { username_lower: uniqueUsername() }, status: 404, error: 'no_profile' },
      { name: 'username of another member', client: () => a.client, body: { username_lower: b.username }, status: 409, error: 'username_taken' },
    ];
    for (const row of cases) {
      const answer = await invoke(row.client(), row.body);
      assert.equal(answer.status, row.status, row.name);
      assert.equal(answer.body.error, row.error, row.name);
    }
  });

  it('answers username_taken when another account holds the address', async () => {
    const holder = uniqueUsername();
    await newClient().auth.signUp({ email: emailOf(holder), password: 'password-1' });
    const answer = await invoke(b.client, { username_lower: holder });
    assert.equal(answer.body.error, 'username_taken');
    assert.equal(await profileName(b), b.username, 'the profile keeps its name');
  });

  it('moves the address only with the caller\'s own profile name, so the name shows as taken', async () => {
    const member = await newMember();
    const next = uniqueUsername();
    const answer = await invoke(member.client, { username_lower: next });
    assert.deepEqual(answer.body, { ok: true });
    assert.equal(await profileName(member), next, 'the profile holds the name its address holds');
    const cases = [
      { name: 'the new name, before sign-in', args: { p_username: next }, taken: true },
      { name: 'the new name, in another case', args: { p_username: next.toUpperCase() }, taken: true },
      { name: 'the new name, leaving out its holder', args: { p_username: next, p_exclude_id: member.id }, taken: false },
      { name: 'the name given up', args: { p_username: member.username }, taken: false },
    ];
    for (const row of cases) {
      const { data, error } = await newClient().rpc('username_is_taken', row.args);
      assert.equal(error, null, row.name);
      assert.equal(data, row.taken, row.name);
    }
  });

  it('reports a name that only a sign-in address holds as taken', async () => {
    const addressOnly = await newMember({ profile: false });
    const { data } = await newClient().rpc('username_is_taken', { p_username: addressOnly.username });
    assert.equal(data, true);
  });

  describe('handler alone', () => {
    const env = (over = {}) => (name) => ({
      SUPABASE_URL: settings.SUPABASE_URL,
      SUPABASE_ANON_KEY: settings.SUPABASE_ANON_KEY,
      SUPABASE_SERVICE_ROLE_KEY: serviceKey,
      AUTH_EMAIL_DOMAIN: settings.AUTH_EMAIL_DOMAIN,
      ...over,
    })[name];
    const request = (member, username) => new Request('http://local/functions/v1/sync-zorva-auth-email', {
      method: 'POST',
      headers: { Authorization: `Bearer ${member.session.access_token}`, 'Content-Type': 'application/json' },
      body: JSON.stringify({ username_lower: username }),
    });

    it('answers server_misconfigured without its settings', async () => {
      for (const missing of ['AUTH_EMAIL_DOMAIN', 'SUPABASE_SERVICE_ROLE_KEY', 'SUPABASE_URL']) {
        const handler = createHandler({ env: env({ [missing]: '' }) });
        const response = await handler(request(b, uniqueUsername()));
        assert.equal(response.status, 500, missing);
        assert.deepEqual(await response.json(), { error: 'server_misconfigured' }, missing);
      }
    });

    it('answers profile_lookup_failed when the profile cannot be read', async () => {
      const handler = createHandler({
        env: env(),
        fetch: (url, init) => (String(url).includes('/rest/v1/') ? Promise.reject(new Error('down')) : fetch(url, init)),
      });
      const response = await handler(request(b, uniqueUsername()));
      assert.deepEqual(await response.json(), { error: 'profile_lookup_failed' });
    });

    it('answers auth_update_failed with the message when the address cannot change', async () => {
      const handler = createHandler({
        env: env(),
        fetch: (url, init) => (init?.method === 'PUT'
          ? Promise.resolve(new Response(JSON.stringify({ msg: 'Database error updating user' }), { status: 500 }))
          : fetch(url, init)),
      });
      const response = await handler(request(b, uniqueUsername()));
      assert.equal(response.status, 500);
      assert.deepEqual(await response.json(), { error: 'auth_update_failed', message: 'Database error updating user' });
    });
  });
});
