import crypto from 'node:crypto';
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { newClient, newMember, serviceClient, sleep, waitUntil, withDatabase } from './helpers.mjs';

// A probe table of the tests' own, readable only by its owner.
const setup = `
  create table if not exists public.rt_probe (
    id bigint generated always as identity primary key,
    owner_id text not null,
    topic text not null,
    score integer not null default 0,
    flags jsonb
  );
  alter table public.rt_probe enable row level security;
  drop policy if exists "owners read" on public.rt_probe;
  create policy "owners read" on public.rt_probe for select to authenticated using (owner_id = auth.uid()::text);
  grant select on public.rt_probe to authenticated;
  revoke all on public.rt_probe from anon;
  do $$ begin
    if not exists (select 1 from pg_publication_tables where pubname = 'supabase_realtime' and tablename = 'rt_probe') then
      alter publication supabase_realtime add table public.rt_probe;
    end if;
  end $$;
`;

const probeColumns = ['id', 'owner_id', 'topic', 'score', 'flags'];
const marketColumns = ['id', 'external_id', 'title', 'description', 'slug', 'outcomes', 'outcome_prices', 'outcome_lines',
  'image_url', 'volume', 'end_date', 'category', 'is_active', 'created_at', 'updated_at'];
const postColumns = ['id', 'body', 'author_user_id', 'created_at'];
const commentColumns = ['id', 'founder_update_id', 'user_id', 'parent_id', 'body', 'created_at'];
const balanceColumns = ['user_id', 'balance', 'total_earned', 'total_spent', 'updated_at'];
const notificationColumns = ['id', 'user_id', 'actor_id', 'type', 'metadata', 'read', 'created_at'];
const profileColumns = ['id', 'auth_user_id', 'workspace_path', 'display_name', 'username', 'avatar_url', 'location',
  'created_at', 'updated_at', 'follower_count', 'following_count', 'is_admin'];

function subscribe(client, { table, filter, event = '*' }) {
  const received = [];
  let status = null;
  let failure = null;
  const channel = client
    .channel(`${table}:${crypto.randomUUID()}`)
    .on('postgres_changes', { event, schema: 'public', table, filter }, (payload) => received.push(payload))
    .subscribe((s, error) => {
      status = s;
      failure = error ?? failure;
    });
  return {
    channel,
    received,
    ready: () => waitUntil(() => status === 'SUBSCRIBED'),
    refused: async () => {
      await waitUntil(() => status === 'CHANNEL_ERROR' || status === 'SUBSCRIBED');
      return status === 'CHANNEL_ERROR' ? failure : null;
    },
  };
}

// Rows that only the backend writes (no API role may): inserted as the database owner.
async function insertAsBackend(sql, values) {
  const { rows } = await withDatabase((db) => db.query(sql, values));
  return rows[0].id;
}

// What a select through PostgREST answers the subscriber for the same columns.
async function selectAs(client, table, columns, id, key = 'id') {
  const { data, error } = await client.from(table).select(columns.join(',')).eq(key, id).single();
  assert.equal(error, null, JSON.stringify(error));
  return data;
}

describe('live channels', () => {
  let a;
  let b;
  let anon;
  let addedUsers = false;
  before(async () => {
    await withDatabase(async (db) => {
      await db.query(setup);
      // Nothing publishes users yet; its rules are the strictest per column, so it is published here.
      const { rowCount } = await db.query("select 1 from pg_publication_tables where pubname = 'supabase_realtime' and schemaname = 'public' and tablename = 'users'");
      if (!rowCount) {
        await db.query('alter publication supabase_realtime add table public.users');
        addedUsers = true;
      }
    });
    [a, b] = await Promise.all([newMember(), newMember()]);
    a.client.realtime.setAuth(a.session.access_token);
    b.client.realtime.setAuth(b.session.access_token);
    anon = { client: newClient() };
  });
  after(async () => {
    await Promise.all([a, b, anon].map((s) => s.client.removeAllChannels()));
    if (addedUsers) await withDatabase((db) => db.query('alter publication supabase_realtime drop table public.users'));
  });

  it('delivers inserts and updates matching an eq filter only to a subscriber who may read the row', async () => {
    const owner = subscribe(a.client, { table: 'rt_probe', filter: `owner_id=eq.${a.id}` });
    const outsider = subscribe(b.client, { table: 'rt_probe', filter: `owner_id=eq.${a.id}` });
    await Promise.all([owner.ready(), outsider.ready()]);

    const service = serviceClient();
    const inserted = await service.from('rt_probe').insert({ owner_id: a.id, topic: 'first', flags: { x: 1 } }).select('id').single();
    assert.equal(inserted.error, null, JSON.stringify(inserted.error));
    await service.from('rt_probe').insert({ owner_id: b.id, topic: 'other owner' });
    await service.from('rt_probe').update({ score: 7 }).eq('id', inserted.data.id);

    await waitUntil(() => owner.received.length >= 2);
    await sleep(300);
    assert.deepEqual(owner.received.map((p) => p.eventType), ['INSERT', 'UPDATE']);
    const [insert, update] = owner.received;
    assert.equal(insert.schema, 'public');
    assert.equal(insert.table, 'rt_probe');
    assert.equal(insert.new.topic, 'first');
    assert.equal(insert.new.owner_id, a.id);
    assert.deepEqual(insert.new.flags, { x: 1 });
    assert.equal(update.new.score, 7);
    assert.equal(update.new.id, inserted.data.id);
    assert.ok(Date.parse(update.commit_timestamp));
    assert.deepEqual(outsider.received, [], 'b may not read a\'s rows');
  });

  it('sends nothing after the channel is removed', async () => {
    const owner = subscribe(a.client, { table: 'rt_probe', filter: `owner_id=eq.${a.id}` });
    await owner.ready();
    await a.client.removeChannel(owner.channel);
    await serviceClient().from('rt_probe').insert({ owner_id: a.id, topic: 'late' });
    await sleep(400);
    assert.deepEqual(owner.received, []);
  });

  it('delivers every change of a burst exactly once, each writer\'s in its commit order', async () => {
    const owner = subscribe(a.client, { table: 'rt_probe', filter: `owner_id=eq.${a.id}`, event: 'INSERT' });
    const outsider = subscribe(b.client, { table: 'rt_probe', filter: `owner_id=eq.${a.id}` });
    await Promise.all([owner.ready(), outsider.ready()]);

    const service = serviceClient();
    const [viaGateway] = await Promise.all([
      // Through the gateway, all at once.
      Promise.all(Array.from({ length: 30 }, async (_, i) => {
        const { data, error } = await service.from('rt_probe').insert({ owner_id: a.id, topic: `gateway ${i}` }).select('id').single();
        assert.equal(error, null, JSON.stringify(error));
        return data.id;
      })),
      // Straight in the database: one after another, and many rows in one transaction.
      withDatabase(async (db) => {
        for (let i = 0; i < 30; i += 1) {
          await db.query("insert into public.rt_probe (owner_id, topic) values ($1, 'direct ' || $2)", [a.id, i]);
        }
        await db.query("insert into public.rt_probe (owner_id, topic) select $1, 'batch ' || n from generate_series(0, 19) n", [a.id]);
      }),
    ]);

    await waitUntil(() => owner.received.length >= 80, 10000);
    await sleep(300);
    const topics = owner.received.map((p) => p.new.topic);
    assert.equal(topics.length, 80);
    assert.equal(new Set(owner.received.map((p) => p.new.id)).size, 80, 'no change twice');
    const numbered = (prefix) => topics.filter((t) => t.startsWith(prefix)).map((t) => Number(t.slice(prefix.length)));
    assert.deepEqual(numbered('direct '), Array.from({ length: 30 }, (_, i) => i));
    assert.deepEqual(numbered('batch '), Array.from({ length: 20 }, (_, i) => i));
    assert.deepEqual(
      owner.received.filter((p) => p.new.topic.startsWith('gateway ')).map((p) => p.new.id).sort(),
      [...viaGateway].sort(),
    );
    assert.deepEqual(outsider.received, []);
  });

  it('judges every row of a write that reaches many subscribers as each of them', async () => {
    // Through no filter, an eq filter and a role without the table's privilege, all at once.
    const own = subscribe(a.client, { table: 'rt_probe', event: 'INSERT' });
    const filtered = subscribe(b.client, { table: 'rt_probe', filter: `owner_id=eq.${b.id}`, event: 'INSERT' });
    const stranger = subscribe(anon.client, { table: 'rt_probe', event: 'INSERT' });
    await Promise.all([own.ready(), filtered.ready(), stranger.ready()]);
    const owners = [a.id, b.id, 'nobody'];
    await withDatabase((db) => db.query(
      "insert into public.rt_probe (owner_id, topic) select ($1::text[])[n % 3 + 1], 'many ' || n from generate_series(0, 299) n",
      [owners]));
    await waitUntil(() => own.received.length >= 100 && filtered.received.length >= 100, 15000);
    await sleep(300);
    const expected = (owner) => Array.from({ length: 300 }, (_, n) => n).filter((n) => owners[n % 3] === owner).map((n) => `many ${n}`);
    assert.deepEqual(own.received.map((p) => p.new.topic), expected(a.id));
    assert.deepEqual(filtered.received.map((p) => p.new.topic), expected(b.id));
    assert.deepEqual(stranger.received, []);
  });

  it('loses nothing of a bulk write larger than the changes the gateway holds at once', async () => {
    const owner = subscribe(a.client, { table: 'rt_probe', filter: `owner_id=eq.${a.id}`, event: 'INSERT' });
    await owner.ready();
    // 6000 rows in one statement; every 500th is a's.
    await withDatabase((db) => db.query(
      "insert into public.rt_probe (owner_id, topic) select case when n % 500 = 0 then $1 else 'nobody' end, 'bulk ' || n from generate_series(1, 6000) n",
      [a.id]));
    await waitUntil(() => owner.received.length >= 12, 15000);
    await sleep(300);
    assert.deepEqual(owner.received.map((p) => p.new.topic), Array.from({ length: 12 }, (_, i) => `bulk ${(i + 1) * 500}`));
  });

  it('keeps delivering after the change stream is lost', async () => {
    const owner = subscribe(a.client, { table: 'rt_probe', filter: `owner_id=eq.${a.id}` });
    await owner.ready();
    const senders = () => withDatabase(async (db) => (await db.query("select pid from pg_stat_replication where state = 'streaming'")).rows.map((r) => r.pid));
    const [lost] = await senders();
    assert.ok(lost, 'the gateway streams changes');
    await withDatabase((db) => db.query('select pg_terminate_backend($1)', [lost]));
    const deadline = Date.now() + 5000;
    for (;;) {
      const now = await senders();
      if (now.length === 1 && now[0] !== lost) break;
      assert.ok(Date.now() < deadline, 'the stream is opened again');
      await sleep(50);
    }
    await serviceClient().from('rt_probe').insert({ owner_id: a.id, topic: 'after the loss' });
    await waitUntil(() => owner.received.length >= 1);
    assert.equal(owner.received[0].new.topic, 'after the loss');
  });

  // Row rules of every published table, for each kind of subscriber: what it receives of one
  // change to a row of member a, as the columns it may select (null: nothing).
  const publishedTables = {
    'public.rt_probe': {
      subscription: { table: 'rt_probe' },
      change: async () => {
        const { data } = await serviceClient().from('rt_probe').insert({ owner_id: a.id, topic: 'kinds', flags: [1] }).select('id').single();
        return data.id;
      },
      sees: { anon: null, member: probeColumns, 'other member': null },
    },
    'public.users': {
      subscription: { table: 'users', filter: () => `id=eq.${a.id}` },
      change: async () => {
        const { error } = await a.client.from('users').update({ location: 'Lisbon' }).eq('id', a.id);
        assert.equal(error, null);
        return a.id;
      },
      sees: { anon: ['id', 'username'], member: profileColumns, 'other member': profileColumns },
    },
    'public.market_events': {
      subscription: { table: 'market_events' },
      change: () => insertAsBackend(
        "insert into public.market_events (external_id, title) values ($1, 'Live probe') returning id", [`probe-${crypto.randomUUID()}`]),
      sees: { anon: marketColumns, member: marketColumns, 'other member': marketColumns },
    },
    'public.founder_updates': {
      subscription: { table: 'founder_updates' },
      change: () => insertAsBackend(
        "insert into public.founder_updates (body, author_user_id) values ('Live probe', $1) returning id", [a.id]),
      sees: { anon: null, member: postColumns, 'other member': postColumns },
    },
    'public.update_comments': {
      subscription: { table: 'update_comments' },
      change: async () => {
        const post = await insertAsBackend(
          "insert into public.founder_updates (body, author_user_id) values ('Commented probe', $1) returning id", [b.id]);
        return insertAsBackend(
          "insert into public.update_comments (founder_update_id, user_id, body) values ($1, $2, 'Live probe') returning id", [post, a.id]);
      },
      sees: { anon: null, member: commentColumns, 'other member': commentColumns },
    },
    'public.game_balances': {
      subscription: { table: 'game_balances' },
      key: 'user_id',
      change: async () => {
        await withDatabase((db) => db.query('update public.game_balances set balance = balance + 1, updated_at = now() where user_id = $1', [a.id]));
        return a.id;
      },
      sees: { anon: null, member: balanceColumns, 'other member': null },
    },
    'public.notifications': {
      subscription: { table: 'notifications' },
      change: () => insertAsBackend(
        "insert into public.notifications (user_id, actor_id, type) values ($1, $2, 'FOLLOW') returning id", [a.id, b.id]),
      sees: { anon: null, member: notificationColumns, 'other member': null },
    },
  };

  it('has row-rule cases for every published table', async () => {
    const { rows } = await withDatabase((db) => db.query(
      "select schemaname || '.' || tablename as name from pg_publication_tables where pubname = 'supabase_realtime' order by 1"));
    const missing = rows.map((r) => r.name).filter((name) => !publishedTables[name]);
    assert.deepEqual(missing, [], 'a table on live channels needs its case in publishedTables');
  });

  for (const [name, table] of Object.entries(publishedTables)) {
    it(`${name}: each kind of subscriber gets the columns it may select of the rows it may read`, async () => {
      const subscribers = { anon, member: a, 'other member': b };
      const channels = {};
      for (const [kind, subscriber] of Object.entries(subscribers)) {
        const { filter, ...rest } = table.subscription;
        channels[kind] = subscribe(subscriber.client, { ...rest, filter: filter?.() });
      }
      await Promise.all(Object.values(channels).map((c) => c.ready()));
      const id = await table.change();
      const expected = Object.entries(table.sees).filter(([, columns]) => columns);
      await waitUntil(() => expected.every(([kind]) => channels[kind].received.length >= 1));
      await sleep(300);
      for (const [kind, columns] of Object.entries(table.sees)) {
        const { received } = channels[kind];
        if (!columns) {
          assert.deepEqual(received, [], `${kind} may not read the row`);
          continue;
        }
        assert.equal(received.length, 1, kind);
        const [change] = received;
        assert.deepEqual(Object.keys(change.new).sort(), [...columns].sort(), `${kind} gets its columns and no others`);
        assert.deepEqual(change.new, await selectAs(subscribers[kind].client, table.subscription.table, columns, id, table.key), kind);
        assert.ok(Object.keys(change.old).every((column) => columns.includes(column)), `${kind}: old record`);
      }
    });
  }

  it('refuses at subscribe time a filter on a column the subscriber may not read', async () => {
    const cases = [
      { name: 'anon on a hidden profile column', who: () => anon, table: 'users', filter: `workspace_path=eq.Documents/ZORVA`, refused: /workspace_path/ },
      { name: 'anon on the staff flag', who: () => anon, table: 'users', filter: 'is_admin=eq.true', refused: /is_admin/ },
      { name: 'anon on a table it may not read', who: () => anon, table: 'rt_probe', filter: `owner_id=eq.${a.id}`, refused: /owner_id/ },
      { name: 'a member on a missing column', who: () => a, table: 'rt_probe', filter: 'nothing=eq.1', refused: /nothing/ },
      { name: 'anon on a username', who: () => anon, table: 'users', filter: `username=eq.${a.username}`, refused: null },
      { name: 'a member on a hidden profile column', who: () => b, table: 'users', filter: `location=eq.Lisbon`, refused: null },
    ];
    for (const row of cases) {
      const channel = subscribe(row.who().client, { table: row.table, filter: row.filter });
      const error = await channel.refused();
      if (row.refused) assert.match(error?.message ?? 'subscribed', row.refused, row.name);
      else assert.equal(error, null, row.name);
      await row.who().client.removeChannel(channel.channel);
    }
  });

  it('sends a deleted notification only to the member whose row it was, with its id alone', async () => {
    const notice = (userId) => insertAsBackend(
      "insert into public.notifications (user_id, type, metadata) values ($1, 'LIKE', '{}') returning id", [userId]);
    const [ofA, ofB] = await Promise.all([notice(a.id), notice(b.id)]);
    const unfiltered = subscribe(b.client, { table: 'notifications', event: 'DELETE' });
    const ownFilter = subscribe(a.client, { table: 'notifications', event: 'DELETE', filter: `user_id=eq.${a.id}` });
    const pryingFilter = subscribe(b.client, { table: 'notifications', event: 'DELETE', filter: `user_id=eq.${a.id}` });
    await Promise.all([unfiltered.ready(), ownFilter.ready(), pryingFilter.ready()]);
    await withDatabase((db) => db.query('delete from public.notifications where id = $1', [ofA]));
    await withDatabase((db) => db.query('delete from public.notifications where id = $1', [ofB]));
    // Changes are delivered in commit order: once b's own delete is in, a's has been decided.
    await waitUntil(() => unfiltered.received.some((p) => p.old.id === ofB));
    await waitUntil(() => ownFilter.received.some((p) => p.old.id === ofA));
    assert.deepEqual(unfiltered.received.map((p) => p.old), [{ id: ofB }]);
    assert.deepEqual(ownFilter.received.map((p) => p.old), [{ id: ofA }]);
    assert.deepEqual(pryingFilter.received, []);
    await Promise.all([a.client.removeAllChannels(), b.client.removeAllChannels()]);
  });

  it('refuses a join past the bindings a connection or a member may hold', async () => {
    const c = await newMember();
    const d = await newMember();
    const connection = (member) => {
      const client = newClient();
      client.realtime.setAuth(member.session.access_token);
      return client;
    };
    const join = async (client, count) => {
      let channel = client.channel(`many:${crypto.randomUUID()}`);
      for (let i = 0; i < count; i += 1) {
        channel = channel.on('postgres_changes', { event: 'INSERT', schema: 'public', table: 'rt_probe' }, () => {});
      }
      let status = null;
      let failure = null;
      channel.subscribe((s, error) => {
        status = s;
        failure = error ?? failure;
      });
      await waitUntil(() => status === 'SUBSCRIBED' || status === 'CHANNEL_ERROR');
      return status === 'SUBSCRIBED' ? 'joined' : String(failure?.message ?? failure);
    };
    const [first, second, third, other] = [connection(c), connection(c), connection(c), connection(d)];
    const steps = [
      { name: 'more than a connection may hold', client: first, count: 101, answer: /Too many postgres_changes bindings on this connection/ },
      { name: 'as many as a connection may hold', client: first, count: 100, answer: /^joined$/ },
      { name: 'the member\'s second connection, up to the member\'s share', client: second, count: 100, answer: /^joined$/ },
      { name: 'one more for the same member, on a third connection', client: third, count: 1, answer: /Too many postgres_changes bindings for this member/ },
      { name: 'another member meanwhile', client: other, count: 1, answer: /^joined$/ },
    ];
    try {
      for (const step of steps) assert.match(await join(step.client, step.count), step.answer, step.name);
    } finally {
      await Promise.all([first, second, third, other].map((client) => client.removeAllChannels()));
    }
  });

  it('delivers no change through a filter on a hidden column of a wildcard binding, and a deleted key only to whom may select it', async () => {
    const c = await newMember();
    const oracle = subscribe(anon.client, { table: '*', filter: `workspace_path=eq.Documents/ZORVA/accounts/${c.id}` });
    const deletes = subscribe(anon.client, { table: 'users', event: 'DELETE' });
    const probeDeletes = subscribe(anon.client, { table: 'rt_probe', event: 'DELETE' });
    await Promise.all([oracle.ready(), deletes.ready(), probeDeletes.ready()]);

    await c.client.from('users').update({ location: 'Porto' }).eq('id', c.id);
    const probe = await serviceClient().from('rt_probe').insert({ owner_id: c.id, topic: 'to delete' }).select('id').single();
    await serviceClient().from('rt_probe').delete().eq('id', probe.data.id);
    await serviceClient().from('users').delete().eq('id', c.id);
    await waitUntil(() => deletes.received.length >= 1);
    await sleep(300);
    assert.deepEqual(oracle.received, [], 'the hidden column tells nothing');
    assert.deepEqual(probeDeletes.received, [], 'anon may not select the probe\'s key');
    assert.equal(deletes.received.length, 1);
    assert.deepEqual(deletes.received[0].old, { id: c.id });
  });
});
