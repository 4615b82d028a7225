import assert from 'node:assert/strict';
import { before, describe, it } from 'node:test';
import { newClient, newMember, uniqueUsername } from './helpers.mjs';

const profileColumns = 'id,auth_user_id,workspace_path,display_name,username,avatar_url,location,created_at,updated_at,follower_count,following_count,is_admin';

describe('users row rules', () => {
  let a;
  let b;
  before(async () => {
    a = await newMember();
    b = await newMember();
  });

  it('lets a member read their own and every other row with the profile columns', async () => {
    for (const target of [a, b]) {
      const { data, error } = await a.client.from('users').select(profileColumns).eq('id', target.id).maybeSingle();
      assert.equal(error, null, target.username);
      assert.equal(data.username, target.username);
      assert.equal(data.auth_user_id, target.id);
      assert.equal(data.is_admin, false);
      assert.equal(data.follower_count, 0);
      assert.ok(Date.parse(data.created_at));
    }
  });

  it('answers null for a missing row with maybeSingle', async () => {
    const { data, error } = await a.client.from('users').select('id').eq('id', 'no-such-member').maybeSingle();
    assert.equal(error, null);
    assert.equal(data, null);
  });

  it('counts a username before sign-in, head-only and exact', async () => {
    const anon = newClient();
    const taken = await anon.from('users').select('id', { count: 'exact', head: true }).eq('username', a.username);
    assert.equal(taken.error, null);
    assert.equal(taken.count, 1);
    const excluded = await anon.from('users').select('id', { count: 'exact', head: true }).eq('username', a.username).neq('id', a.id);
    assert.equal(excluded.count, 0);
    const free = await anon.from('users').select('id', { count: 'exact', head: true }).eq('username', uniqueUsername());
    assert.equal(free.count, 0);
  });

  it('shows nothing but ids and usernames before sign-in', async () => {
    const { error } = await newClient().from('users').select('workspace_path').eq('id', a.id);
    assert.ok(error);
  });

  it('accepts only the insert whose id and auth_user_id are the caller', async () => {
    const c = await newMember({ profile: false });
    const row = (over) => ({
      id: c.id, auth_user_id: c.id, workspace_path: `Documents/ZORVA/accounts/${c.id}`,
      display_name: c.username, username: c.username, avatar_url: null, ...over,
    });
    const refused = [
      { name: 'another id', values: row({ id: b.id }) },
      { name: 'another auth id', values: row({ auth_user_id: b.id }) },
      { name: 'a made-up id', values: row({ id: '00000000-0000-4000-8000-000000000000', auth_user_id: '00000000-0000-4000-8000-000000000000' }) },
      { name: 'staff flag', values: row({ is_admin: true }) },
      { name: 'counts', values: row({ follower_count: 99 }) },
      { name: 'creation time', values: row({ created_at: '2000-01-01T00:00:00Z' }) },
      { name: 'change time', values: row({ updated_at: '2000-01-01T00:00:00Z' }) },
      { name: 'upper-case username', values: row({ username: c.username.toUpperCase() }) },
    ];
    for (const { name, values } of refused) {
      const { error } = await c.client.from('users').insert(values);
      assert.ok(error, `refused: ${name}`);
    }
    const anonInsert = await newClient().from('users').insert(row());
    assert.ok(anonInsert.error, 'refused: anonymous');
    const { data, error } = await c.client.from('users').insert(row()).select('id,is_admin,follower_count').single();
    assert.equal(error, null);
    assert.deepEqual(data, { id: c.id, is_admin: false, follower_count: 0 });
    const again = await c.client.from('users').insert(row({ username: uniqueUsername() }));
    assert.ok(again.error, 'one row per member');
  });

  it('keeps usernames unique', async () => {
    const c = await newMember({ profile: false });
    const { error } = await c.client.from('users').insert({
      id: c.id, auth_user_id: c.id, workspace_path: 'x', display_name: a.username, username: a.username,
    });
    assert.ok(error);
    const update = await b.client.from('users').update({ username: a.username }).eq('id', b.id);
    assert.ok(update.error);
  });

  it('updates only the own row and only the page columns', async () => {
    const own = await a.client.from('users')
      .update({ location: 'Paris, TX', display_name: a.username })
      .eq('id', a.id).select('location').single();
    assert.equal(own.error, null);
    assert.equal(own.data.location, 'Paris, TX');

    const other = await a.client.from('users').update({ location: 'Hacked' }).eq('id', b.id).select('id');
    assert.deepEqual(other.data, [], 'another member\'s row is untouched');
    const check = await b.client.from('users').select('location').eq('id', b.id).single();
    assert.equal(check.data.location, null);

    for (const [column, value] of [['is_admin', true], ['follower_count', 5], ['following_count', 5], ['created_at', '2000-01-01T00:00:00Z'], ['updated_at', '2000-01-01T00:00:00Z'], ['id', b.id], ['auth_user_id', b.id]]) {
      const { error } = await a.client.from('users').update({ [column]: value }).eq('id', a.id);
      assert.ok(error, `refused: own ${column}`);
    }
    const after = await a.client.from('users').select('is_admin,follower_count,created_at').eq('id', a.id).single();
    assert.equal(after.data.is_admin, false);
    assert.equal(after.data.follower_count, 0);

    const anonUpdate = await newClient().from('users').update({ location: 'x' }).eq('id', a.id).select('id');
    assert.ok(anonUpdate.error || anonUpdate.data.length === 0, 'anonymous update changes nothing');
  });

  it('refuses deletes by members', async () => {
    await a.client.from('users').delete().eq('id', a.id);
    const { data } = await a.client.from('users').select('id').eq('id', a.id);
    assert.equal(data.length, 1);
  });

  // PostgREST names the whole query in a header of its answer: past 16 KB from about 420 ids.
  it('answers an in() filter of hundreds of ids', async () => {
    for (const count of [400, 450, 1000]) {
      const ids = Array.from({ length: count }, (_, i) => `00000000-0000-4000-8000-${String(i).padStart(12, '0')}`);
      ids[count - 1] = a.id;
      const { data, error } = await a.client.from('users').select('id,username').in('id', ids);
      assert.equal(error, null, `${count} ids`);
      assert.deepEqual(data.map((r) => r.id), [a.id], `${count} ids`);
    }
  });
});
