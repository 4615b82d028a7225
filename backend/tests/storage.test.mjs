import assert from 'node:assert/strict';
import { before, describe, it } from 'node:test';
import { newClient, newMember, settings } from './helpers.mjs';

const png = (text) => new Blob([Buffer.from(text)], { type: 'image/png' });

describe('avatars bucket', () => {
  let a;
  let b;
  before(async () => {
    [a, b] = await Promise.all([newMember(), newMember()]);
  });

  it('uploads, overwrites and serves the own avatar publicly', async () => {
    const name = `${a.id}.png`;
    const first = await a.client.storage.from('avatars').upload(name, png('first'), { cacheControl: '3600', upsert: true });
    assert.equal(first.error, null);
    assert.equal(first.data.path, name);
    const second = await a.client.storage.from('avatars').upload(name, png('second'), { cacheControl: '3600', upsert: true });
    assert.equal(second.error, null, 'overwrite allowed');

    const { publicUrl } = a.client.storage.from('avatars').getPublicUrl(name).data;
    assert.equal(publicUrl, `${settings.SUPABASE_URL}/storage/v1/object/public/avatars/${name}`);
    const response = await fetch(`${publicUrl}?v=${Date.now()}`);
    assert.equal(response.status, 200);
    assert.equal(response.headers.get('content-type'), 'image/png');
    assert.equal(response.headers.get('cache-control'), 'max-age=3600');
    assert.equal(await response.text(), 'second');
  });

  it('takes a raw body with its content type too', async () => {
    const name = `${a.id}.webp`;
    const { error } = await a.client.storage.from('avatars')
      .upload(name, Buffer.from('webp-bytes'), { contentType: 'image/webp', cacheControl: '3600', upsert: true });
    assert.equal(error, null);
    const response = await fetch(a.client.storage.from('avatars').getPublicUrl(name).data.publicUrl);
    assert.equal(response.headers.get('content-type'), 'image/webp');
    assert.equal(await response.text(), 'webp-bytes');
  });

  it('refuses writes outside the own four names', async () => {
    await b.client.storage.from('avatars').upload(`${b.id}.jpg`, png('b'), { upsert: true });
    const refused = [
      { name: 'another member\'s object', client: () => a.client, object: () => `${b.id}.jpg` },
      { name: 'another member\'s new object', client: () => a.client, object: () => `${b.id}.gif` },
      { name: 'an unlisted extension', client: () => a.client, object: () => `${a.id}.bmp` },
      { name: 'a folder', client: () => a.client, object: () => `x/${a.id}.png` },
      { name: 'anonymous', client: () => newClient(), object: () => `${a.id}.png` },
    ];
    for (const row of refused) {
      const { error } = await row.client().storage.from('avatars').upload(row.object(), png('evil'), { upsert: true });
      assert.ok(error, row.name);
    }
    const response = await fetch(b.client.storage.from('avatars').getPublicUrl(`${b.id}.jpg`).data.publicUrl);
    assert.equal(await response.text(), 'b', 'b\'s picture is unchanged');
    const missing = await fetch(a.client.storage.from('avatars').getPublicUrl(`${b.id}.gif`).data.publicUrl);
    assert.equal(missing.status, 404);
  });

  it('refuses an upload without upsert over an existing object', async () => {
    const { error } = await b.client.storage.from('avatars').upload(`${b.id}.jpg`, png('again'));
    assert.ok(error);
  });
});
