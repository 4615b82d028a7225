import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { emailOf, newClient, serviceKey, settings, uniqueUsername, withDatabase } from './helpers.mjs';

describe('auth', () => {
  it('signs up with a session at once, without confirmation', async () => {
    const client = newClient();
    const username = uniqueUsername();
    const { data, error } = await client.auth.signUp({
      email: emailOf(username),
      password: 'password-1',
      options: { data: { display_name: username } },
    });
    assert.equal(error, null);
    assert.match(data.user.id, /^[0-9a-f-]{36}$/);
    assert.equal(data.user.email, emailOf(username));
    assert.equal(data.user.user_metadata.display_name, username);
    assert.ok(data.session?.access_token, 'a session comes with the account');
    const { data: current } = await client.auth.getUser();
    assert.equal(current.user.id, data.user.id);
  });

  it('refuses a second account on a taken address', async () => {
    const username = uniqueUsername();
    await newClient().auth.signUp({ email: emailOf(username), password: 'password-1' });
    const { error } = await newClient().auth.signUp({ email: emailOf(username), password: 'password-2' });
    assert.match(error.message, /already registered/);
  });

  it('signs in with the password and refuses a wrong one', async () => {
    const username = uniqueUsername();
    await newClient().auth.signUp({ email: emailOf(username), password: 'password-1' });
    const cases = [
      { name: 'right password', password: 'password-1', ok: true },
      { name: 'wrong password', password: 'password-2', ok: false },
      { name: 'unknown account', password: 'password-1', email: emailOf(uniqueUsername()), ok: false },
    ];
    for (const row of cases) {
      const { data, error } = await newClient().auth.signInWithPassword({
        email: row.email ?? emailOf(username),
        password: row.password,
      });
      if (row.ok) {
        assert.equal(error, null, row.name);
        assert.ok(data.session.access_token, row.name);
      } else {
        assert.equal(error.message, 'Invalid login credentials', row.name);
        assert.equal(data.session, null, row.name);
      }
    }
  });

  it('refreshes with rotation; a racing reuse gets the current token, a late reuse ends the session', async () => {
    const client = newClient();
    const { data } = await client.auth.signUp({ email: emailOf(uniqueUsername()), password: 'password-1' });
    const first = data.session.refresh_token;
    const refreshed = await newClient().auth.refreshSession({ refresh_token: first });
    assert.equal(refreshed.error, null);
    const second = refreshed.data.session.refresh_token;
    assert.notEqual(second, first);
    assert.ok(refreshed.data.session.access_token);

    const racing = await newClient().auth.refreshSession({ refresh_token: first });
    assert.equal(racing.error, null, 'a reuse right after the refresh is a race, not a leak');
    assert.equal(racing.data.session.refresh_token, second);

    await withDatabase((db) => db.query(
      "update auth.refresh_tokens set updated_at = now() - interval '1 minute' where token = $1", [first]));
    const late = await newClient().auth.refreshSession({ refresh_token: first });
    assert.match(late.error?.message ?? '', /Already Used/);
    const child = await newClient().auth.refreshSession({ refresh_token: second });
    assert.ok(child.error, 'the session ended with the leaked token');
  });

  it('keeps the admin endpoints to the service key', async () => {
    const { data } = await newClient().auth.signUp({ email: emailOf(uniqueUsername()), password: 'password-1' });
    const path = `${settings.SUPABASE_URL}/auth/v1/admin/users/${data.user.id}`;
    const cases = [
      { name: 'member token', token: data.session.access_token, status: 403 },
      { name: 'anon key', token: settings.SUPABASE_ANON_KEY, status: 403 },
      { name: 'service key', token: serviceKey, status: 200 },
    ];
    for (const row of cases) {
      const response = await fetch(path, { headers: { apikey: settings.SUPABASE_ANON_KEY, authorization: `Bearer ${row.token}` } });
      assert.equal(response.status, row.status, row.name);
    }
  });

  it('changes the address at once and refuses a taken one', async () => {
    const taken = uniqueUsername();
    await newClient().auth.signUp({ email: emailOf(taken), password: 'password-1' });
    const client = newClient();
    await client.auth.signUp({ email: emailOf(uniqueUsername()), password: 'password-1' });
    const moved = uniqueUsername();
    const { data, error } = await client.auth.updateUser({ email: emailOf(moved) });
    assert.equal(error, null);
    assert.equal(data.user.email, emailOf(moved));
    const signedIn = await newClient().auth.signInWithPassword({ email: emailOf(moved), password: 'password-1' });
    assert.equal(signedIn.error, null, 'the new address signs in');
    const refused = await client.auth.updateUser({ email: emailOf(taken) });
    assert.match(refused.error.message, /already registered/);
  });

  it('signs out: the session and its refresh token end', async () => {
    const client = newClient();
    const events = [];
    client.auth.onAuthStateChange((event) => events.push(event));
    const { data } = await client.auth.signUp({ email: emailOf(uniqueUsername()), password: 'password-1' });
    const token = data.session.access_token;
    const { error } = await client.auth.signOut();
    assert.equal(error, null);
    assert.ok(events.includes('SIGNED_OUT'));
    const stale = newClient();
    const { error: userError } = await stale.auth.getUser(token);
    assert.ok(userError, 'the signed-out access token no longer names a session');
    const { error: refreshError } = await newClient().auth.refreshSession({ refresh_token: data.session.refresh_token });
    assert.ok(refreshError, 'the refresh token died with the session');
  });

  it('refuses passwords longer than the 72 bytes that are hashed, at sign-up and at a change', async () => {
    const cases = [
      { name: '72 plain characters', password: 'p'.repeat(72), ok: true },
      { name: '73 plain characters', password: 'p'.repeat(73), ok: false },
      { name: '200 plain characters', password: 'p'.repeat(200), ok: false },
      { name: '36 two-byte letters (72 bytes)', password: 'é'.repeat(36), ok: true },
      { name: '37 two-byte letters (74 bytes)', password: 'é'.repeat(37), ok: false },
      { name: '18 four-byte symbols and one letter (73 bytes)', password: `${'😀'.repeat(18)}x`, ok: false },
    ];
    const refusal = (error, name) => {
      assert.equal(error?.status, 422, name);
      assert.equal(error.code, 'validation_failed', name);
      assert.match(error.message, /^Password cannot be longer than 72 characters/, name);
    };
    for (const row of cases) {
      const email = emailOf(uniqueUsername());
      const { data, error } = await newClient().auth.signUp({ email, password: row.password });
      if (row.ok) {
        assert.equal(error, null, row.name);
        const again = await newClient().auth.signInWithPassword({ email, password: row.password });
        assert.equal(again.error, null, row.name);
        // The hash covers the whole password: its prefix alone does not sign in.
        const prefix = await newClient().auth.signInWithPassword({ email, password: row.password.slice(0, -1) });
        assert.equal(prefix.error?.message, 'Invalid login credentials', row.name);
      } else {
        refusal(error, row.name);
        assert.equal(data.user, null, row.name);
        const prefix = await newClient().auth.signInWithPassword({ email, password: row.password.slice(0, 36) });
        assert.ok(prefix.error, `${row.name}: no account was made`);
      }
    }

    const email = emailOf(uniqueUsername());
    const client = newClient();
    await client.auth.signUp({ email, password: 'password-1' });
    const changed = await client.auth.updateUser({ password: 'q'.repeat(200) });
    refusal(changed.error, 'password change');
    const kept = await newClient().auth.signInWithPassword({ email, password: 'password-1' });
    assert.equal(kept.error, null, 'the old password still signs in');
    const truncated = await newClient().auth.signInWithPassword({ email, password: 'q'.repeat(72) });
    assert.ok(truncated.error, 'no hash of the prefix was stored');

    const admin = await fetch(`${settings.SUPABASE_URL}/auth/v1/admin/users`, {
      method: 'POST',
      headers: { apikey: serviceKey, authorization: `Bearer ${serviceKey}`, 'content-type': 'application/json' },
      body: JSON.stringify({ email: emailOf(uniqueUsername()), password: 'r'.repeat(73), email_confirm: true }),
    });
    assert.equal(admin.status, 422, 'accounts made by server functions follow the same rule');
  });

  it('keeps the user data on the account for triggers to read', async () => {
    const client = newClient();
    const username = uniqueUsername();
    await client.auth.signUp({ email: emailOf(username), password: 'password-1', options: { data: { display_name: username } } });
    const { data } = await client.auth.updateUser({ data: { extra: 1 } });
    assert.deepEqual({ ...data.user.user_metadata }, { display_name: username, extra: 1 });
  });
});
