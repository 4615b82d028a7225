// What a member may write into the profile columns every other member reads: the picture address
// is the member's own picture in this project's storage, texts are bounded, and when the row last
// changed is the backend's record.
import assert from 'node:assert/strict';
import { before, describe, it } from 'node:test';
import { newMember, serviceClient, settings, waitUntil, withDatabase } from './helpers.mjs';

const pictureBase = (id) => `${settings.SUPABASE_URL}/storage/v1/object/public/avatars/${id}`;

describe('profile columns', () => {
  let a;
  let b;
  before(async () => {
    [a, b] = await Promise.all([newMember(), newMember()]);
  });

  it('takes as a picture only null or the member\'s own stored picture with its version', async () => {
    const own = pictureBase(a.id);
    const cases = [
      { name: 'null', url: null, ok: true },
      { name: 'own png with version', url: `${own}.png?v=1765000000000`, ok: true },
      { name: 'own webp with version', url: `${own}.webp?v=1`, ok: true },
      { name: 'tracker elsewhere', url: 'https://tracker.invalid/p.gif', ok: false },
      { name: 'own path on another host', url: `https://tracker.invalid/storage/v1/object/public/avatars/${a.id}.png?v=1`, ok: false },
      { name: 'another member\'s picture', url: `${pictureBase(b.id)}.png?v=1`, ok: false },
      { name: 'no version', url: `${own}.png`, ok: false },
      { name: 'another extension', url: `${own}.svg?v=1`, ok: false },
      { name: 'more query after the version', url: `${own}.png?v=1&x=https://tracker.invalid`, ok: false },
      { name: 'a path below the picture', url: `${own}.png/../../x?v=1`, ok: false },
      { name: 'origin as a user name', url: `${settings.SUPABASE_URL}@tracker.invalid/storage/v1/object/public/avatars/${a.id}.png?v=1`, ok: false },
      { name: 'the page\'s own form, 2 KiB long', url: `${own}.png?v=${'1'.repeat(2048)}`, ok: false },
    ];
    for (const row of cases) {
      const { error } = await a.client.from('users').update({ avatar_url: row.url }).eq('id', a.id);
      if (row.ok) assert.equal(error, null, row.name);
      else assert.equal(error?.code, '23514', `refused: ${row.name}`);
    }
    const { data } = await a.client.from('users').select('avatar_url').eq('id', a.id).single();
    assert.equal(data.avatar_url, `${own}.webp?v=1`, 'the last accepted address stays');

    // A profile's first write is held to the same form, and so is the service role.
    const c = await newMember({ profile: false });
    const inserted = await c.client.from('users').insert({
      id: c.id, auth_user_id: c.id, workspace_path: 'x', display_name: c.username, username: c.username,
      avatar_url: 'https://tracker.invalid/p.gif',
    });
    assert.equal(inserted.error?.code, '23514');
    const service = await serviceClient().from('users').update({ avatar_url: 'https://tracker.invalid/p.gif' }).eq('id', b.id);
    assert.equal(service.error?.code, '23514');
  });

  it('keeps an uploaded picture\'s address, as the page forms it', async () => {
    const name = `${a.id}.png`;
    const png = Buffer.from('89504e470d0a1a0a0000000d4948445200000001000000010806000000', 'hex');
    const uploaded = await a.client.storage.from('avatars').upload(name, png, { contentType: 'image/png', upsert: true });
    assert.equal(uploaded.error, null);
    const { publicUrl } = a.client.storage.from('avatars').getPublicUrl(name).data;
    const address = `${publicUrl}${publicUrl.includes('?') ? '&' : '?'}v=${Date.now()}`;
    const { error } = await a.client.from('users').update({ avatar_url: address }).eq('id', a.id);
    assert.equal(error, null);
    const picture = await fetch(address);
    assert.equal(picture.status, 200);
  });

  it('bounds the workspace path at 1,024 and the picture address at 2,048 characters', async () => {
    const cases = [
      { name: 'workspace path of 1,024', patch: { workspace_path: 'p'.repeat(1024) }, ok: true },
      { name: 'workspace path of 1,025', patch: { workspace_path: 'p'.repeat(1025) }, ok: false },
      { name: 'workspace path of a megabyte', patch: { workspace_path: 'p'.repeat(1 << 20) }, ok: false },
    ];
    for (const row of cases) {
      const { error } = await a.client.from('users').update(row.patch).eq('id', a.id);
      if (row.ok) assert.equal(error, null, row.name);
      else assert.equal(error?.code, '23514', `refused: ${row.name}`);
    }
    // The picture bound holds for any writer, even one past the triggers.
    const pastTriggers = (url) => withDatabase(async (db) => {
      await db.query('set session_replication_role = replica');
      await db.query('update public.users set avatar_url = $1 where id = $2', [url, a.id]);
    });
    await pastTriggers('x'.repeat(2048));
    await assert.rejects(pastTriggers('x'.repeat(2049)), /users_avatar_url_length/);
    await pastTriggers(null);
  });

  it('stamps updated_at itself on each change of a page column, and never takes a writer\'s value', async () => {
    const stamp = async () => (await a.client.from('users').select('updated_at').eq('id', a.id).single()).data.updated_at;
    const before = await stamp();
    const written = await a.client.from('users').update({ location: 'Oslo', updated_at: '2000-01-01T00:00:00Z' }).eq('id', a.id);
    assert.equal(written.error?.code, '42501', 'the column is not the member\'s to write');
    const changed = await a.client.from('users').update({ location: 'Oslo' }).eq('id', a.id);
    assert.equal(changed.error, null);
    const after = await stamp();
    assert.ok(Date.parse(after) > Date.parse(before), 'a change moves the stamp');
    assert.ok(Math.abs(Date.parse(after) - Date.now()) < 60_000, 'to the time of the change');

    // The service role's own value is replaced too (the name change step sends one).
    await serviceClient().from('users').update({ location: 'Bergen', updated_at: '2000-01-01T00:00:00Z' }).eq('id', a.id);
    assert.ok(Date.parse(await stamp()) > Date.parse(after));

    // A follow changes the counts, not the member's own record.
    const beforeFollow = await stamp();
    const followed = await b.client.from('follows').insert({ follower_id: b.id, following_id: a.id });
    assert.equal(followed.error, null);
    await waitUntil(async () => (await a.client.from('users').select('follower_count').eq('id', a.id).single()).data.follower_count === 1);
    assert.equal(await stamp(), beforeFollow);
  });
});
