import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import { after, before, describe, it } from 'node:test';
import { createHandler } from '../functions/sync-zorva-auth-email/handler.js';
import { emailOf, newClient, newMember, serviceKey, settings, sql, uniqueUsername, waitUntil, withDatabase } from './helpers.mjs';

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

  it('keeps a member\'s name and address together against another member taking either', async () => {
    const [alice, mallory] = await Promise.all([newMember(), newMember()]);
    const next = uniqueUsername();
    // An account without a profile holds a name by its address alone.
    const holder = await newMember({ profile: false });

    const cases = [
      { name: 'an address\'s name, written directly', write: () => mallory.client.from('users').update({ username: holder.username }).eq('id', mallory.id).select('id') },
      { name: 'a free name, written directly', write: () => mallory.client.from('users').update({ username: uniqueUsername() }).eq('id', mallory.id).select('id') },
      { name: 'an address\'s name, through the name change', write: async () => {
        const answer = await invoke(mallory.client, { username_lower: holder.username });
        return { error: answer.body.ok ? null : answer.body };
      } },
    ];
    for (const row of cases) {
      const { error } = await row.write();
      assert.ok(error, `refused: ${row.name}`);
      assert.equal(await profileName(mallory), mallory.username, row.name);
    }
    const taken = await invoke(mallory.client, { username_lower: holder.username });
    assert.equal(taken.body.error, 'username_taken');

    // Alice's own change completes: profile and address name each other.
    assert.deepEqual((await invoke(alice.client, { username_lower: next })).body, { ok: true });
    assert.equal(await profileName(alice), next);
    const { data: row } = await alice.client.from('users').select('display_name').eq('id', alice.id).single();
    assert.equal(row.display_name, next);

    // Her old name is free again: whoever takes it, she still signs in by her new one.
    const took = await invoke(mallory.client, { username_lower: alice.username });
    assert.deepEqual(took.body, { ok: true });
    const signIn = newClient();
    const signedIn = await signIn.auth.signInWithPassword({ email: emailOf(next), password: alice.password });
    assert.equal(signedIn.error, null);
    const { data: own } = await signIn.from('users').select('username').eq('auth_user_id', signedIn.data.user.id).single();
    assert.equal(own.username, next);
  });

  it('moves a member\'s address only with her profile name, so no other account can take her name', async () => {
    const [alice, bea] = await Promise.all([newMember(), newMember()]);
    const elsewhere = uniqueUsername();
    const attempts = [
      { name: 'alice moves her own address by the auth API', move: () => alice.client.auth.updateUser({ email: emailOf(elsewhere) }) },
      { name: 'the service key moves it apart from the name', move: async () => {
        const response = await fetch(`${settings.SUPABASE_URL}/auth/v1/admin/users/${alice.id}`, {
          method: 'PUT',
          headers: { apikey: serviceKey, authorization: `Bearer ${serviceKey}`, 'content-type': 'application/json' },
          body: JSON.stringify({ email: emailOf(elsewhere), email_confirm: true }),
        });
        return { error: response.ok ? null : await response.json() };
      } },
      { name: 'bea moves hers to a free name', move: () => bea.client.auth.updateUser({ email: emailOf(elsewhere) }) },
    ];
    for (const row of attempts) {
      const { error } = await row.move();
      assert.ok(error, `refused: ${row.name}`);
    }
    for (const member of [alice, bea]) {
      const signedIn = await newClient().auth.signInWithPassword({ email: emailOf(member.username), password: member.password });
      assert.equal(signedIn.error, null, `${member.username} still signs in by her name`);
      assert.equal(signedIn.data.user.id, member.id);
    }

    // An address whose name a profile shows, though that profile's account signs in otherwise (a
    // row from before the rule): a new account cannot take it.
    await withDatabase(async (db) => {
      await db.query('set session_replication_role = replica');
      await db.query('update auth.users set email = $2 where id = $1', [alice.id, emailOf(uniqueUsername())]);
    });
    const signUp = await newClient().auth.signUp({ email: emailOf(alice.username), password: 'password-1' });
    assert.ok(signUp.error, 'a sign-up cannot take the name alice\'s profile shows');
    const moved = await bea.client.auth.updateUser({ email: emailOf(alice.username) });
    assert.ok(moved.error, 'nor can bea\'s address');

    // The name change step moves both.
    const renamed = uniqueUsername();
    assert.deepEqual((await invoke(bea.client, { username_lower: renamed })).body, { ok: true });
    const signedIn = await newClient().auth.signInWithPassword({ email: emailOf(renamed), password: bea.password });
    assert.equal(signedIn.data.user?.id, bea.id);
  });

  it('answers an address the rules refuse with 422 and the refusal\'s own words', async () => {
    const member = await newMember();
    const stem = `c${crypto.randomBytes(4).toString('hex')}`;
    const apart = 'A sign-in address changes only with the username.';
    const notAscii = 'A sign-in name may hold only letters, digits and signs of plain ASCII.';
    const viaService = async (id, email) => {
      const response = await fetch(`${settings.SUPABASE_URL}/auth/v1/admin/users/${id}`, {
        method: 'PUT',
        headers: { apikey: serviceKey, authorization: `Bearer ${serviceKey}`, 'content-type': 'application/json' },
        body: JSON.stringify({ email, email_confirm: true }),
      });
      const body = await response.json();
      return { status: response.status, code: body.error_code, message: body.msg };
    };
    const viaClient = async (attempt) => {
      const { error } = await attempt;
      return { status: error?.status, code: error?.code, message: error?.message };
    };
    const cases = [
      { name: 'a member moves her address apart from her name', send: () => viaClient(member.client.auth.updateUser({ email: emailOf(uniqueUsername()) })), message: apart },
      { name: 'the service key moves it apart', send: () => viaService(member.id, emailOf(uniqueUsername())), message: apart },
      { name: 'a sign-up under a name not plain ASCII', send: () => viaClient(newClient().auth.signUp({ email: emailOf(`${stem}caf\u00e9`), password: 'password-1' })), message: notAscii },
      { name: 'a move to such a name', send: async () => viaClient((await newMember({ profile: false })).client.auth.updateUser({ email: emailOf(`${stem}\u6f22`) })), message: notAscii },
    ];
    for (const row of cases) {
      assert.deepEqual(await row.send(), { status: 422, code: 'validation_failed', message: row.message }, row.name);
    }
    const { data } = await member.client.auth.getUser();
    assert.equal(data.user.email, emailOf(member.username));
  });

  describe('a name taken from both sides at once', () => {
    // The first taker is held after its write, before it commits, by a lock the test holds; the
    // second then runs its whole check meanwhile. Held on an advisory key of its own.
    const holdKey = 7230411;
    before(() => sql(`create function public.standin_probe_hold() returns trigger language plpgsql as $$
                        begin perform pg_advisory_xact_lock(${holdKey}); return null; end $$`));
    after(() => sql('drop function if exists public.standin_probe_hold() cascade'));

    const waitingOnAdvisory = async ({ held }) => {
      const [{ count }] = await sql(
        `select count(*)::int as count from pg_locks
          where locktype = 'advisory' and not granted and ((classid = 0 and objid = $1 and objsubid = 1) = $2)`,
        [holdKey, held],
      );
      return count > 0;
    };
    const outcome = (promise) => promise.then((value) => ({ ok: !value.error, value }), (error) => ({ ok: false, value: { error } }));
    const takers = {
      profile: (name, account) => outcome(account.client.from('users').insert({
        id: account.id, auth_user_id: account.id, workspace_path: 'x', display_name: name, username: name,
      })),
      rename: (name, member) => outcome(invoke(member.client, { username_lower: name }).then((answer) => ({ error: answer.body.ok ? null : answer.body }))),
      address: (name, account) => outcome(account.client.auth.updateUser({ email: `${name}@elsewhere.invalid` })),
      signUp: (name) => outcome(newClient().auth.signUp({ email: `${name}@elsewhere.invalid`, password: 'password-1' })),
    };
    const hold = {
      profile: (name) => `after insert on public.users for each row when (new.username = '${name}')`,
      rename: (name) => `after update on public.users for each row when (new.username = '${name}')`,
      address: (name) => `after update on auth.users for each row when (split_part(new.email, '@', 1) = '${name}')`,
      signUp: (name) => `after insert on auth.users for each row when (split_part(new.email, '@', 1) = '${name}')`,
    };
    const accountFor = (kind) => (kind === 'rename' ? newMember() : newMember({ profile: false }));
    const profileShows = async (name) => (await sql('select count(*)::int as n from public.users where username = $1', [name]))[0].n > 0;
    const addressHolds = async (name) => (await sql('select count(*)::int as n from auth.users where lower(email) = $1', [`${name}@elsewhere.invalid`]))[0].n > 0;

    const cases = [
      { first: 'profile', second: 'address' },
      { first: 'address', second: 'profile' },
      { first: 'signUp', second: 'rename' },
      { first: 'rename', second: 'signUp' },
    ];
    for (const row of cases) {
      it(`lets the first taker have it: ${row.first} before ${row.second}`, async () => {
        const name = uniqueUsername('race');
        const [firstAccount, secondAccount] = await Promise.all([accountFor(row.first), accountFor(row.second)]);
        await sql(`create trigger standin_probe_hold ${hold[row.first](name)} execute function public.standin_probe_hold()`);
        try {
          await withDatabase(async (holder) => {
            await holder.query('select pg_advisory_lock($1)', [holdKey]);
            const first = takers[row.first](name, firstAccount);
            await waitUntil(() => waitingOnAdvisory({ held: true }), 10000);
            let secondDone = false;
            const second = takers[row.second](name, secondAccount).finally(() => { secondDone = true; });
            await waitUntil(async () => secondDone || waitingOnAdvisory({ held: false }), 10000);
            await holder.query('select pg_advisory_unlock($1)', [holdKey]);
            const [firstOutcome, secondOutcome] = await Promise.all([first, second]);
            assert.equal(firstOutcome.ok, true, `the first taker has it: ${JSON.stringify(firstOutcome.value.error)}`);
            assert.equal(secondOutcome.ok, false, 'the second taker is refused');
          });
        } finally {
          await sql(`drop trigger standin_probe_hold on ${row.first === 'profile' || row.first === 'rename' ? 'public.users' : 'auth.users'}`);
        }
        assert.deepEqual({ profile: await profileShows(name), address: await addressHolds(name) },
          ['profile', 'rename'].includes(row.first) ? { profile: true, address: false } : { profile: false, address: true });
      });
    }

    it('never lets both have it when they come at once', async () => {
      for (let attempt = 0; attempt < 8; attempt += 1) {
        const name = uniqueUsername('race');
        const [profileAccount, addressAccount] = await Promise.all([newMember({ profile: false }), newMember({ profile: false })]);
        const [profile, address] = await Promise.all([takers.profile(name, profileAccount), takers.address(name, addressAccount)]);
        assert.equal(profile.ok !== address.ok, true, `attempt ${attempt}: one taker of ${name}, the other refused`);
        assert.deepEqual({ profile: await profileShows(name), address: await addressHolds(name) }, { profile: profile.ok, address: address.ok });
      }
    });
  });

  it('refuses a profile whose name another account\'s address holds', async () => {
    const holder = await newMember({ profile: false });
    const late = await newMember({ profile: false });
    const { error } = await late.client.from('users').insert({
      id: late.id, auth_user_id: late.id, workspace_path: 'x', display_name: holder.username, username: holder.username,
    });
    assert.equal(error?.code, '23505');
  });

  it('refuses sign-in addresses whose names are not plain ASCII', async () => {
    const stem = `c${crypto.randomBytes(4).toString('hex')}`;
    for (const name of [`${stem}caf\u00e9`, `${stem}cafe\u0301`, `${stem}\u6f22`]) {
      const { error } = await newClient().auth.signUp({ email: `${name}@${settings.AUTH_EMAIL_DOMAIN}`, password: 'password-1' });
      assert.ok(error, `refused: ${JSON.stringify(name)}`);
    }
    const member = await newMember();
    const moved = await member.client.auth.updateUser({ email: `${stem}caf\u00e9@${settings.AUTH_EMAIL_DOMAIN}` });
    assert.ok(moved.error, 'refused as a new address too');
    const { data } = await member.client.auth.getUser();
    assert.equal(data.user.email, emailOf(member.username));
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
