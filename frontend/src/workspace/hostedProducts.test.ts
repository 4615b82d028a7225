import { beforeEach, describe, expect, it } from 'vitest';
import type { HostedAccess } from './hostedAccess';
import { PRODUCTS_NOT_CONFIGURED, PRODUCTS_SIGN_IN, createHostedProducts, readProductRow } from './hostedProducts';
import { createFakeHostedClient, type FakeHostedClient } from './testing/fakeHostedClient';

const MEMBER = 'member-a';
const ROW_STAMP = '2026-01-02T03:04:05.000Z';

function accessFor(fake: FakeHostedClient, state: { configured?: boolean; member?: string | null } = {}): HostedAccess {
  return {
    configured: () => state.configured ?? true,
    client: () => fake.client,
    currentUserId: async () => (state.member === undefined ? MEMBER : state.member),
  };
}

const read = (metadata: unknown, folder: string | null = null) =>
  readProductRow({ product_id: 'row-id', metadata, created_at: ROW_STAMP, last_modified: ROW_STAMP }, folder);

describe('product read rules', () => {
  it.each([
    { name: 'folderName stands in for a missing name', metadata: { folderName: ' alpha ' }, expected: { id: 'row-id', name: 'alpha' } },
    { name: 'the id stands in for both', metadata: { name: '  ' }, expected: { name: 'row-id' } },
    { name: 'a metadata id wins over the row', metadata: { id: ' meta-id ', name: 'n' }, expected: { id: 'meta-id' } },
    { name: 'lower-case visibility is not a value', metadata: { visibility: 'public' }, expected: { visibility: 'PRIVATE' } },
    { name: 'PUBLIC is kept', metadata: { visibility: 'PUBLIC' }, expected: { visibility: 'PUBLIC' } },
    { name: 'platforms', metadata: { listing_platforms: ['Mac', 'web', 'web', 'tv', ' LINUX '] }, expected: { listing_platforms: ['web', 'macos', 'linux'] } },
    { name: 'tagline as pitch', metadata: { tagline: 'fast' }, expected: { pitch: 'fast' } },
    { name: 'no pitch', metadata: {}, expected: { pitch: null, listing_platforms: [], tags: [], phase: 'active', icon_data_base64: null } },
    { name: 'row stamps when metadata has none', metadata: { created_at: '' }, expected: { created_at: ROW_STAMP, last_modified: ROW_STAMP } },
    { name: 'metadata stamps win', metadata: { created_at: 'c', last_modified: 'm' }, expected: { created_at: 'c', last_modified: 'm' } },
    { name: 'text tags only', metadata: { tags: ['a', 1, 'b'] }, expected: { tags: ['a', 'b'] } },
    { name: 'live listing', metadata: { discover_listing_status: 'live' }, expected: { discover_listing_status: 'live' } },
    { name: 'gallery without blanks', metadata: { listing_gallery_urls: ['u', ' ', 3] }, expected: { listing_gallery_urls: ['u'] } },
    { name: 'non-object metadata reads as empty', metadata: ['x'], expected: { id: 'row-id', name: 'row-id' } },
  ])('$name', ({ metadata, expected }) => {
    expect(read(metadata)).toMatchObject(expected);
  });

  it('keeps text or null for links and drops anything else', () => {
    const record = read({ website: null, demo_video: 5, category: 'tools', card_color: 7, chat_background: { a: 1 }, discover_listing_status: 'draft' });
    expect(record.website).toBeNull();
    expect(record).not.toHaveProperty('demo_video');
    expect(record.category).toBe('tools');
    expect(record).not.toHaveProperty('card_color');
    expect(record).not.toHaveProperty('discover_listing_status');
    expect(record.chat_background).toEqual({ a: 1 });
  });

  it('takes the path from metadata, else from the workspace folder', () => {
    expect(read({ path: ' /p/x ' }, 'C:\\Users\\u\\ZORVA\\').path).toBe('/p/x');
    expect(read({}, 'C:\\Users\\u\\ZORVA\\').path).toBe('C:/Users/u/ZORVA/products/row-id');
    expect(read({}, null)).not.toHaveProperty('path');
    for (const id of ['..', '../other', 'a/b', 'a\\b']) expect(read({ id }, '/w'), id).not.toHaveProperty('path');
  });
});

describe('hosted products', () => {
  let fake: FakeHostedClient;
  beforeEach(() => {
    fake = createFakeHostedClient();
  });

  it('lists the member\'s rows newest first, skipping blank ids', async () => {
    fake.tables.workspace_product_settings = [
      { user_id: MEMBER, product_id: 'old', metadata: { name: 'Old' }, created_at: ROW_STAMP, last_modified: '2026-01-01T00:00:00.000Z' },
      { user_id: MEMBER, product_id: 'new', metadata: { name: 'New' }, created_at: ROW_STAMP, last_modified: '2026-02-01T00:00:00.000Z' },
      { user_id: MEMBER, product_id: ' ', metadata: {}, created_at: ROW_STAMP, last_modified: '2026-03-01T00:00:00.000Z' },
      { user_id: 'member-b', product_id: 'theirs', metadata: {}, created_at: ROW_STAMP, last_modified: ROW_STAMP },
    ];
    const products = createHostedProducts(accessFor(fake), () => '/w');
    expect((await products.listProducts()).map((p) => [p.id, p.path])).toEqual([
      ['new', '/w/products/new'],
      ['old', '/w/products/old'],
    ]);
    fake.failNext('workspace_product_settings', { message: 'relation missing' });
    await expect(products.listProducts()).rejects.toThrow('relation missing');
    await expect(createHostedProducts(accessFor(fake, { member: null })).listProducts()).resolves.toEqual([]);
  });

  it('creates a private product and keeps its first created_at on later saves', async () => {
    const products = createHostedProducts(accessFor(fake), () => '/w');
    const made = await products.createProduct('  Ledger  ', { category: 'finance' });
    expect(made).toMatchObject({ name: 'Ledger', phase: 'active', tags: [], visibility: 'PRIVATE', icon_data_base64: null, category: 'finance', path: `/w/products/${made.id}` });
    expect(made.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    const stored = fake.tables.workspace_product_settings;
    expect(stored).toHaveLength(1);
    expect(stored[0]).toMatchObject({ user_id: MEMBER, product_id: made.id, created_at: made.created_at });

    await products.upsertProduct({ ...made, name: 'Ledger 2', created_at: '1999-01-01T00:00:00.000Z' });
    expect(stored).toHaveLength(1);
    expect(stored[0].metadata).toMatchObject({ name: 'Ledger 2', created_at: made.created_at });
    expect(stored[0].created_at).toBe(made.created_at);
    expect((await products.readProduct(` ${made.id} `))?.name).toBe('Ledger 2');
    await expect(createHostedProducts(accessFor(fake)).createProduct(' ')).resolves.toMatchObject({ name: 'Untitled' });
  });

  it.each([
    [{ configured: false }, PRODUCTS_NOT_CONFIGURED],
    [{ member: null }, PRODUCTS_SIGN_IN],
  ])('refuses writes when %o', async (state, message) => {
    const products = createHostedProducts(accessFor(fake, state));
    await expect(products.createProduct('x')).rejects.toThrow(message);
    await expect(products.upsertProduct(read({}))).rejects.toThrow(message);
    await expect(products.readProduct('x')).resolves.toBeNull();
  });
});
