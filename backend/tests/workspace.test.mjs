import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import { before, describe, it } from 'node:test';
import { newClient, newMember, withDatabase } from './helpers.mjs';

const nowIso = () => new Date().toISOString();
const uid = () => crypto.randomUUID();

// One owned row per table, in the shape the page writes it. Lists come from the seed trigger,
// so a card takes the owner's first list of the product.
const tables = {
  documents: {
    key: ['user_id', 'product_id', 'relative_path'],
    row: (owner) => ({ user_id: owner.id, product_id: 'app-1', relative_path: `docs/${uid()}.md`, title: 'Plan', content: 'x' }),
    change: { title: 'changed' },
    column: 'title',
  },
  workspace_product_settings: {
    key: ['user_id', 'product_id'],
    row: (owner) => ({ user_id: owner.id, product_id: uid(), metadata: { name: 'alpha' } }),
    change: { metadata: { name: 'changed' } },
    column: 'metadata',
  },
  ai_conversations: {
    key: ['user_id', 'product_id', 'conversation_id'],
    row: (owner) => ({ user_id: owner.id, product_id: 'app-1', conversation_id: uid(), title: 'Chat', messages: [] }),
    change: { title: 'changed' },
    column: 'title',
  },
  ai_conversation_folders: {
    key: ['user_id', 'product_id', 'folder_path'],
    row: (owner) => ({ user_id: owner.id, product_id: 'app-1', folder_path: `Work/${uid()}` }),
    change: { created_at: '2020-01-01T00:00:00.000Z' },
    column: 'created_at',
  },
  task_columns: {
    key: ['id'],
    row: (owner) => ({ id: uid(), user_id: owner.id, product_id: 'app-1', name: 'Later', position: 5 }),
    change: { name: 'changed' },
    column: 'name',
  },
  workspace_tasks: {
    key: ['id'],
    row: (owner) => ({ id: uid(), user_id: owner.id, product_id: 'app-1', column_id: owner.listId, title: 'card', position: 0 }),
    change: { title: 'changed' },
    column: 'title',
  },
};

const match = (query, row, key) => key.reduce((q, column) => q.eq(column, row[column]), query);

async function listsOf(member, productId) {
  const { data, error } = await member.client
    .from('task_columns')
    .select('name,position,is_system')
    .eq('product_id', productId)
    .order('position');
  assert.equal(error, null);
  return data;
}

async function addProduct(member, productId) {
  const { error } = await member.client
    .from('workspace_product_settings')
    .insert({ user_id: member.id, product_id: productId, metadata: {} });
  assert.equal(error, null);
}

async function firstListId(member, productId) {
  const { data, error } = await member.client
    .from('task_columns')
    .select('id')
    .eq('product_id', productId)
    .order('position')
    .limit(1)
    .single();
  assert.equal(error, null);
  return data.id;
}

describe('workspace tables', () => {
  let a;
  let b;
  before(async () => {
    [a, b] = await Promise.all([newMember(), newMember()]);
    await Promise.all([addProduct(a, 'app-1'), addProduct(b, 'app-1')]);
    a.listId = await firstListId(a, 'app-1');
    b.listId = await firstListId(b, 'app-1');
  });

  for (const [table, spec] of Object.entries(tables)) {
    it(`${table}: a member reads and writes only their own rows`, async () => {
      const mine = spec.row(b);
      const inserted = await b.client.from(table).insert(mine);
      assert.equal(inserted.error, null, `${table}: owner inserts`);

      const read = await match(a.client.from(table).select('*'), mine, spec.key);
      assert.equal(read.error, null);
      assert.deepEqual(read.data, [], `${table}: another member reads nothing`);
      const all = await a.client.from(table).select('user_id');
      assert.ok(all.data.every((row) => row.user_id === a.id), `${table}: unfiltered read shows only own rows`);

      const forged = await a.client.from(table).insert(spec.row(b));
      assert.ok(forged.error, `${table}: insert as another member is refused`);

      const updated = await match(a.client.from(table).update(spec.change), mine, spec.key).select();
      assert.deepEqual(updated.data ?? [], [], `${table}: another member's update touches nothing`);
      const takeOver = await match(a.client.from(table).update({ user_id: a.id }), mine, spec.key).select();
      assert.deepEqual(takeOver.data ?? [], [], `${table}: another member cannot take the row over`);

      const deleted = await match(a.client.from(table).delete(), mine, spec.key).select();
      assert.deepEqual(deleted.data ?? [], [], `${table}: another member's delete removes nothing`);

      const upsert = await a.client.from(table).upsert({ ...mine, ...spec.change }, { onConflict: spec.key.join(',') });
      assert.ok(upsert.error, `${table}: upsert onto another member's key is refused`);

      const anon = await newClient().from(table).select('*');
      assert.deepEqual(anon.data ?? [], [], `${table}: nothing before sign-in`);

      const after = await match(b.client.from(table).select('*'), mine, spec.key).single();
      assert.equal(after.error, null);
      assert.notDeepEqual(after.data[spec.column], spec.change[spec.column], `${table}: the row is unchanged`);
      assert.equal(after.data.user_id, b.id);

      const own = await match(b.client.from(table).update(spec.change), mine, spec.key).select();
      assert.equal(own.error, null);
      assert.equal(own.data.length, 1, `${table}: the owner updates`);
    });
  }

  it('refuses a card in another member\'s list, another product\'s list or no list', async () => {
    await addProduct(a, 'app-2');
    const otherProductList = await firstListId(a, 'app-2');
    const cases = [
      { name: 'list of another member', column_id: b.listId, product_id: 'app-1' },
      { name: 'list of another product', column_id: otherProductList, product_id: 'app-1' },
      { name: 'no such list', column_id: uid(), product_id: 'app-1' },
    ];
    for (const c of cases) {
      const { error } = await a.client
        .from('workspace_tasks')
        .insert({ user_id: a.id, product_id: c.product_id, column_id: c.column_id, title: 'card' });
      assert.ok(error, c.name);
    }
    const moved = await a.client.from('workspace_tasks').insert({ user_id: a.id, product_id: 'app-1', column_id: a.listId, title: 'card' }).select('id').single();
    assert.equal(moved.error, null);
    const intoOther = await a.client.from('workspace_tasks').update({ column_id: b.listId }).eq('id', moved.data.id);
    assert.ok(intoOther.error, 'a card cannot be moved into another member\'s list');
  });

  it('keeps a list that holds cards, and deletes it once empty', async () => {
    const list = await a.client.from('task_columns').insert({ user_id: a.id, product_id: 'app-1', name: 'FEEDBACK', is_system: true, position: -1 }).select('id').single();
    assert.equal(list.error, null);
    const card = await a.client.from('workspace_tasks').insert({ user_id: a.id, product_id: 'app-1', column_id: list.data.id, title: 'keep me' }).select('id').single();
    assert.equal(card.error, null);
    const refused = await a.client.from('task_columns').delete().eq('id', list.data.id);
    assert.ok(refused.error, 'a list holding a card is not deleted');
    assert.equal((await a.client.from('task_columns').select('id').eq('id', list.data.id)).data.length, 1);
    await a.client.from('workspace_tasks').delete().eq('id', card.data.id);
    const removed = await a.client.from('task_columns').delete().eq('id', list.data.id).select('id');
    assert.equal(removed.error, null);
    assert.equal(removed.data.length, 1);
  });

  it('holds one row per key', async () => {
    const path = `docs/${uid()}.md`;
    const conversation = uid();
    const cases = [
      ['documents', { user_id: a.id, product_id: 'app-1', relative_path: path, title: 't', content: '' }],
      ['workspace_product_settings', { user_id: a.id, product_id: 'app-1', metadata: {} }],
      ['ai_conversations', { user_id: a.id, product_id: 'app-1', conversation_id: conversation, title: 'Chat', messages: [] }],
      ['ai_conversation_folders', { user_id: a.id, product_id: 'app-1', folder_path: 'Work' }],
    ];
    for (const [table, row] of cases) {
      if (table !== 'workspace_product_settings') assert.equal((await a.client.from(table).insert(row)).error, null, `${table}: first`);
      const second = await a.client.from(table).insert(row);
      assert.equal(second.error?.code, '23505', `${table}: second copy refused`);
    }
    // The same key for another member or product is a different row.
    assert.equal((await b.client.from('documents').insert({ ...cases[0][1], user_id: b.id })).error, null);
    assert.equal((await a.client.from('documents').insert({ ...cases[0][1], product_id: 'app-2' })).error, null);
    assert.equal((await a.client.from('ai_conversations').insert({ ...cases[2][1], product_id: 'app-2' })).error, null);
  });

  it('keeps document paths of up to 4,096 bytes unique, and refuses longer ones', async () => {
    const path = (end) => `docs/${'segment-'.repeat(437)}${end}.md`;
    const row = (relative_path) => ({ user_id: a.id, product_id: 'app-1', relative_path, title: 't', content: '' });
    assert.equal(path('x').length, 3_505);
    assert.equal((await a.client.from('documents').insert(row(path('x')))).error, null);
    assert.equal((await a.client.from('documents').insert(row(path('x')))).error?.code, '23505');
    assert.equal((await a.client.from('documents').insert(row(path('y')))).error, null);
    const read = await a.client.from('documents').select('relative_path').eq('user_id', a.id).eq('relative_path', path('x'));
    assert.deepEqual(read.data, [{ relative_path: path('x') }]);
    const atLimit = `docs/${'é'.repeat(2_044)}.md`;
    assert.equal((await a.client.from('documents').insert(row(atLimit))).error, null, '4,096 bytes');
    assert.equal((await a.client.from('documents').insert(row(`${atLimit}x`))).error?.code, '23514', '4,097 bytes');
  });

  it('versions a document\'s text itself, so a save from an older text changes nothing', async () => {
    const added = await a.client
      .from('documents')
      .insert({ user_id: a.id, product_id: 'app-1', relative_path: `docs/${uid()}.md`, title: 't', content: 'one', content_version: 41 })
      .select('id,content_version')
      .single();
    assert.equal(added.error, null);
    assert.equal(added.data.content_version, 1, 'a new row starts at 1, whatever the client sent');
    const id = added.data.id;
    const steps = [
      // [what, change, base, rows changed, version after]
      ['a save from the loaded version lands and moves the version', { content: 'two' }, 1, 1, 2],
      ['a second save from the same old version changes no row', { content: 'stale' }, 1, 0, 2],
      ['a save from the new version lands', { content: 'three' }, 2, 1, 3],
      ['a rename leaves the version', { title: 'renamed' }, 3, 1, 3],
      ['the same text again is no change', { content: 'three' }, 3, 1, 3],
      ['a version sent by the client is not taken', { content: 'four', content_version: 99 }, 3, 1, 4],
    ];
    for (const [what, change, base, rows, version] of steps) {
      const result = await a.client.from('documents').update(change).eq('id', id).eq('content_version', base).select('content_version');
      assert.equal(result.error, null, what);
      assert.equal(result.data.length, rows, what);
      const now = await a.client.from('documents').select('content_version').eq('id', id).single();
      assert.equal(now.data.content_version, version, what);
    }
    const kept = await a.client.from('documents').select('content').eq('id', id).single();
    assert.equal(kept.data.content, 'four', 'the stale save wrote nothing');
  });

  it('refuses malformed rows', async () => {
    const cases = [
      ['documents', { user_id: a.id, product_id: '  ', relative_path: 'docs/a.md' }, 'blank product id'],
      ['workspace_product_settings', { user_id: a.id, product_id: uid(), metadata: [1] }, 'metadata not an object'],
      ['ai_conversations', { user_id: a.id, product_id: 'app-1', conversation_id: uid(), messages: { a: 1 } }, 'messages not a list'],
      ['workspace_tasks', { user_id: a.id, product_id: 'app-1', column_id: a.listId, title: 'x', priority: 'urgent' }, 'unknown priority'],
      ['workspace_tasks', { user_id: a.id, product_id: 'app-1', column_id: a.listId, title: 'x', status: 'blocked' }, 'unknown status'],
    ];
    for (const [table, row, name] of cases) assert.ok((await a.client.from(table).insert(row)).error, name);
  });

  it('gives each new product the system lists, once', async () => {
    const product = uid();
    await addProduct(a, product);
    const expected = [
      { name: 'To do', position: 0, is_system: true },
      { name: 'In progress', position: 1, is_system: true },
      { name: 'Done', position: 2, is_system: true },
    ];
    assert.deepEqual(await listsOf(a, product), expected);
    // Saving the product again (the page's upsert) adds nothing.
    const again = await a.client
      .from('workspace_product_settings')
      .upsert({ user_id: a.id, product_id: product, metadata: { name: 'again' } }, { onConflict: 'user_id,product_id' });
    assert.equal(again.error, null);
    assert.deepEqual(await listsOf(a, product), expected);
    assert.deepEqual(await listsOf(b, product), [], 'the lists are the owner\'s only');
  });

  it('backfills the lists of products stored before the trigger, leaving others alone', async () => {
    const bare = uid();
    const withLists = uid();
    await withDatabase(async (db) => {
      await db.query('begin');
      await db.query('alter table public.workspace_product_settings disable trigger workspace_product_settings_seed_lists');
      await db.query('insert into public.workspace_product_settings (user_id, product_id) values ($1, $2), ($1, $3)', [a.id, bare, withLists]);
      await db.query('alter table public.workspace_product_settings enable trigger workspace_product_settings_seed_lists');
      await db.query('commit');
      await db.query("insert into public.task_columns (user_id, product_id, name, position) values ($1, $2, 'Mine', 0)", [a.id, withLists]);
    });
    assert.deepEqual(await listsOf(a, bare), []);
    const added = await withDatabase((db) => db.query('select public.backfill_system_task_columns() as n'));
    assert.equal(added.rows[0].n, 3);
    assert.deepEqual((await listsOf(a, bare)).map((l) => l.name), ['To do', 'In progress', 'Done']);
    assert.deepEqual((await listsOf(a, withLists)).map((l) => l.name), ['Mine']);
    const rerun = await withDatabase((db) => db.query('select public.backfill_system_task_columns() as n'));
    assert.equal(rerun.rows[0].n, 0, 'a second run adds nothing');
  });

  it('keeps the seeding functions away from members', async () => {
    const seeded = await a.client.rpc('seed_system_task_columns', { p_user_id: b.id, p_product_id: uid() });
    assert.ok(seeded.error);
    const backfill = await a.client.rpc('backfill_system_task_columns');
    assert.ok(backfill.error);
  });

  it('stores page timestamps as given', async () => {
    const stamp = nowIso();
    const { data, error } = await a.client
      .from('documents')
      .insert({ user_id: a.id, product_id: 'app-1', relative_path: `docs/${uid()}.md`, created_at: stamp, updated_at: stamp })
      .select('created_at,updated_at')
      .single();
    assert.equal(error, null);
    assert.equal(new Date(data.created_at).toISOString(), stamp);
    assert.equal(new Date(data.updated_at).toISOString(), stamp);
  });
});
