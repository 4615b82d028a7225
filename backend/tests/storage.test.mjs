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

  // As the page uploads a chosen picture: the file itself (a form), its type, cache control 3600 and
  // overwrite allowed.
  const pageUpload = (member, extension, body, contentType) => member.client.storage.from('avatars')
    .upload(`${member.id}.${extension}`, body, { cacheControl: '3600', upsert: true, contentType });
  const limit = 10 * 1024 * 1024;

  it('takes the four picture types up to 10 MiB and serves each as its type, never sniffed', async () => {
    const member = await newMember();
    const cases = [
      { name: 'a PNG file of the bound', extension: 'png', type: 'image/png', size: limit },
      { name: 'a JPEG file', extension: 'jpg', type: 'image/jpeg', size: 2000 },
      { name: 'a GIF file', extension: 'gif', type: 'image/gif', size: 2000 },
      { name: 'WebP bytes of the bound', extension: 'webp', type: 'image/webp', size: limit, raw: true },
    ];
    for (const row of cases) {
      const bytes = Buffer.alloc(row.size, row.extension);
      const body = row.raw ? bytes : new File([bytes], `picture.${row.extension}`, { type: row.type });
      const { error } = await pageUpload(member, row.extension, body, row.type);
      assert.equal(error, null, row.name);
      const response = await fetch(`${member.client.storage.from('avatars').getPublicUrl(`${member.id}.${row.extension}`).data.publicUrl}?v=1`);
      assert.equal(response.status, 200, row.name);
      assert.equal(response.headers.get('content-type'), row.type, row.name);
      assert.equal(response.headers.get('x-content-type-options'), 'nosniff', row.name);
      assert.equal((await response.arrayBuffer()).byteLength, row.size, row.name);
    }
  });

  it('refuses any other type and a larger picture as storage does, and keeps nothing of them', async () => {
    const member = await newMember();
    const typeRefused = (type) => ({ status: 415, statusCode: '415', message: `mime type ${type} is not supported` });
    const tooLarge = { status: 413, statusCode: '413', message: 'The object exceeded the maximum allowed size' };
    const cases = [
      { name: 'an HTML file named as a PNG', extension: 'png', body: () => new File(['<script>alert(1)</script>'], 'a.png', { type: 'text/html' }), refusal: typeRefused('text/html') },
      { name: 'SVG bytes', extension: 'gif', body: () => Buffer.from('<svg onload="alert(1)"/>'), type: 'image/svg+xml', refusal: typeRefused('image/svg+xml') },
      { name: 'a file without a type', extension: 'webp', body: () => new File(['x'], 'a'), refusal: typeRefused('application/octet-stream') },
      { name: 'a PNG file one byte past the bound', extension: 'png', body: () => new File([Buffer.alloc(limit + 1)], 'a.png', { type: 'image/png' }), refusal: tooLarge },
      { name: 'JPEG bytes one byte past the bound', extension: 'jpg', body: () => Buffer.alloc(limit + 1), type: 'image/jpeg', refusal: tooLarge },
    ];
    for (const row of cases) {
      const { error } = await pageUpload(member, row.extension, row.body(), row.type);
      assert.deepEqual({ status: error?.status, statusCode: error?.statusCode, message: error?.message }, row.refusal, row.name);
    }
    for (const extension of ['png', 'jpg', 'gif', 'webp']) {
      const response = await fetch(member.client.storage.from('avatars').getPublicUrl(`${member.id}.${extension}`).data.publicUrl);
      assert.equal(response.status, 404, `nothing kept as .${extension}`);
    }
  });
});
