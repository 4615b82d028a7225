import crypto from 'node:crypto';
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import WebSocket from 'ws';
import { newClient, newMember, serviceClient, settings, signToken, sleep, waitUntil, withDatabase } from './helpers.mjs';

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

// A connection that speaks the channel protocol by hand, from a loopback address of its own: what
// the server sends on it, and its joins' answers.
async function rawSocket({ localAddress = '127.0.0.1' } = {}) {
  const url = `${settings.SUPABASE_URL.replace(/^http/, 'ws')}/realtime/v1/websocket?apikey=${settings.SUPABASE_ANON_KEY}&vsn=1.0.0`;
  const ws = new WebSocket(url, { localAddress });
  const messages = [];
  const answers = new Map();
  ws.on('message', (data) => {
    const message = JSON.parse(data.toString());
    messages.push(message);
    if (message.event === 'phx_reply') answers.get(message.ref)?.(message.payload);
  });
  await new Promise((resolve, reject) => {
    ws.once('open', resolve);
    ws.once('error', reject);
  });
  let ref = 0;
  return {
    messages,
    close: () => ws.close(),
    // Answers 'joined', or the refusal's reason.
    join(topic, bindings, token) {
      ref += 1;
      const asked = String(ref);
      return new Promise((resolve) => {
        answers.set(asked, (payload) => resolve(payload.status === 'ok' ? 'joined' : payload.response.reason));
        ws.send(JSON.stringify({ topic, event: 'phx_join', ref: asked, join_ref: asked, payload: { config: { postgres_changes: bindings }, access_token: token } }));
      });
    },
  };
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
      // The backend's own writes (a notice job's notifications, say) may reach a subscriber meanwhile:
      // what names another row by its key is not this case's; anything else is.
      const key = table.key ?? 'id';
      const ofRow = (kind) => channels[kind].received.filter((p) => {
        const named = p.new?.[key] ?? p.old?.[key];
        return named === undefined || String(named) === String(id);
      });
      await waitUntil(() => expected.every(([kind]) => ofRow(kind).length >= 1));
      await sleep(300);
      for (const [kind, columns] of Object.entries(table.sees)) {
        const received = ofRow(kind);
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

  it('judges each version of a row by its own values and delivers every readable one once, in commit order', async () => {
    // A table of drafts: readable by its owner, by every member once published, and by the readers,
    // whom the policy finds in another table by the subscriber's claims.
    const c = await newMember();
    c.client.realtime.setAuth(c.session.access_token);
    await withDatabase((db) => db.query(`
      create table public.rt_readers (reader_id text primary key);
      grant select on public.rt_readers to authenticated;
      insert into public.rt_readers values ('${c.id}');
      create table public.rt_drafts (
        id bigint generated always as identity primary key,
        owner_id text not null,
        published boolean not null default false,
        body text not null
      );
      alter table public.rt_drafts replica identity full;
      alter table public.rt_drafts enable row level security;
      create policy "owners and readers of published drafts" on public.rt_drafts for select to authenticated
        using (published or owner_id = auth.uid()::text
               or exists (select 1 from public.rt_readers r where r.reader_id = auth.uid()::text));
      grant select on public.rt_drafts to authenticated;
      alter publication supabase_realtime add table public.rt_drafts;`));
    const slot = `rt_test_${crypto.randomBytes(4).toString('hex')}`;
    const audit = await new Promise((resolve) => {
      // The database's own record of the changes: a slot of the test's, held by one session.
      let release;
      const held = withDatabase(async (db) => {
        await db.query("select set_config('output_plugin_libraries', 'wal2json', false)").catch(() => {});
        await db.query("select pg_create_logical_replication_slot($1, 'wal2json', true)", [slot]);
        await new Promise((done) => {
          release = done;
          resolve({
            read: async () => (await db.query(
              "select data from pg_logical_slot_get_changes($1, null, null, 'format-version', '2', 'include-pk', 'true')", [slot]))
              .rows.map((r) => JSON.parse(r.data)),
            end: () => release(),
          });
        });
      });
      held.catch(() => {});
    });
    const tables = { rt_drafts: ['owner_id', 'published', 'body'], notifications: ['user_id', 'type'], update_comments: ['user_id', 'body'] };
    try {
      const subscribers = { member: a, 'other member': b, reader: c, anon };
      const received = Object.fromEntries(Object.keys(subscribers).map((kind) => [kind, []]));
      const channels = [];
      for (const [kind, subscriber] of Object.entries(subscribers)) {
        for (const table of Object.keys(tables)) {
          const channel = subscriber.client.channel(`${table}:${crypto.randomUUID()}`)
            .on('postgres_changes', { event: '*', schema: 'public', table }, (payload) => received[kind].push(payload));
          let status = null;
          channel.subscribe((s) => { status = s; });
          channels.push({ subscriber, channel, ready: () => waitUntil(() => status === 'SUBSCRIBED') });
        }
      }
      await Promise.all(channels.map((c) => c.ready()));
      const post = await insertAsBackend("insert into public.founder_updates (body, author_user_id) values ('Thread', $1) returning id", [b.id]);
      await audit.read();

      const ids = { rt_drafts: new Set(), notifications: new Set(), update_comments: new Set() };
      await Promise.all([
        // A draft made readable a moment after it was written, edited, taken back and deleted.
        withDatabase(async (db) => {
          const { rows: [draft] } = await db.query(
            "insert into public.rt_drafts (owner_id, body) values ($1, 'private first version') returning id", [a.id]);
          ids.rt_drafts.add(String(draft.id));
          await db.query('update public.rt_drafts set published = true where id = $1', [draft.id]);
          await db.query("update public.rt_drafts set body = 'published text' where id = $1", [draft.id]);
          await db.query('update public.rt_drafts set published = false where id = $1', [draft.id]);
          await db.query('delete from public.rt_drafts where id = $1', [draft.id]);
        }),
        // A notification moved from one member to the other, then deleted.
        withDatabase(async (db) => {
          const { rows: [notice] } = await db.query(
            "insert into public.notifications (user_id, type, metadata) values ($1, 'FOLLOW', '{}') returning id", [a.id]);
          ids.notifications.add(notice.id);
          await db.query('update public.notifications set user_id = $2 where id = $1', [notice.id, b.id]);
          await db.query('delete from public.notifications where id = $1', [notice.id]);
        }),
        // Comments posted, edited and deleted within milliseconds, through the API.
        ...[a, b].map(async (member) => {
          for (let i = 0; i < 3; i += 1) {
            const made = await member.client.from('update_comments')
              .insert({ founder_update_id: post, user_id: member.id, body: `comment ${i}` }).select('id').single();
            assert.equal(made.error, null, JSON.stringify(made.error));
            ids.update_comments.add(made.data.id);
            await member.client.from('update_comments').update({ body: `edited ${i}` }).eq('id', made.data.id);
            if (i !== 1) await member.client.from('update_comments').delete().eq('id', made.data.id);
          }
        }),
      ]);
      // Changes come in commit order: once a last row has reached both members, everything before it is decided.
      const last = await withDatabase(async (db) => (await db.query(
        "insert into public.rt_drafts (owner_id, published, body) values ($1, true, 'last') returning id", [a.id])).rows[0].id);
      ids.rt_drafts.add(String(last));
      const lastIn = (kind) => received[kind].some((p) => p.table === 'rt_drafts' && String(p.new?.id) === last);
      await waitUntil(() => lastIn('member') && lastIn('other member') && lastIn('reader'), 15000);
      await sleep(300);

      // What each may read of each change, by the table's rule applied to that version.
      const readers = {
        rt_drafts: (row, who) => who !== anon && (row.published || row.owner_id === who.id || who === c),
        notifications: (row, who) => who !== anon && row.user_id === who.id,
        update_comments: (row, who) => who !== anon,
      };
      const valuesOf = (cells) => Object.fromEntries((cells || []).map((c) => [c.name, c.value]));
      const changes = (await audit.read())
        .filter((e) => ['I', 'U', 'D'].includes(e.action) && e.schema === 'public' && ids[e.table])
        .map((e) => ({ table: e.table, type: { I: 'INSERT', U: 'UPDATE', D: 'DELETE' }[e.action], row: e.action === 'D' ? valuesOf(e.identity) : valuesOf(e.columns) }))
        .filter((c) => ids[c.table].has(String(c.row.id)));
      const pick = (table, row) => Object.fromEntries(tables[table].map((name) => [name, row[name]]));
      for (const [kind, who] of Object.entries(subscribers)) {
        const expected = changes.filter((c) => readers[c.table](c.row, who))
          .map((c) => ({ table: c.table, type: c.type, id: String(c.row.id), ...(c.type === 'DELETE' ? {} : pick(c.table, c.row)) }));
        const got = received[kind].filter((p) => ids[p.table].has(String(p.new?.id ?? p.old?.id)))
          .map((p) => ({ table: p.table, type: p.eventType, id: String(p.new?.id ?? p.old?.id), ...(p.eventType === 'DELETE' ? {} : pick(p.table, p.new)) }));
        assert.deepEqual(got, expected, `${kind}: every version it may read, once, in commit order`);
      }
      // The notification's update reached its new reader with the key alone of its old version.
      const moved = received['other member'].find((p) => p.table === 'notifications' && p.eventType === 'UPDATE');
      assert.deepEqual(moved.old, { id: moved.new.id });
      await Promise.all(channels.map(({ subscriber, channel }) => subscriber.client.removeChannel(channel)));
    } finally {
      audit.end();
      await withDatabase((db) => db.query('drop table if exists public.rt_drafts; drop table if exists public.rt_readers'));
    }
  });

  it('judges a policy by its expression whatever its literals hold, and runs nothing they say', async () => {
    // Each literal would end, or try to end, a function body the gateway quotes.
    const literals = [
      '$judge$',
      '$judge$; end $judge$; create table public.rt_injected (); select $judge$',
      "it''s $$ $f$ $judge_0$ $body$",
    ];
    const tables = literals.map((_, i) => `rt_quoted_${i}`);
    await withDatabase((db) => db.query(tables.map((table, i) => `
      create table public.${table} (id bigint generated always as identity primary key, owner_id text not null, note text not null);
      alter table public.${table} enable row level security;
      create policy "owners read" on public.${table} for select to authenticated
        using (owner_id = auth.uid()::text and note <> '${literals[i]}');
      grant select on public.${table} to authenticated;
      alter publication supabase_realtime add table public.${table};`).join('\n')));
    try {
      for (const [i, table] of tables.entries()) {
        const owner = subscribe(a.client, { table });
        const other = subscribe(b.client, { table });
        await Promise.all([owner.ready(), other.ready()]);
        await withDatabase((db) => db.query(
          `insert into public.${table} (owner_id, note) values ($1, 'admitted'), ($2, 'of another'), ($1, $3)`,
          [a.id, b.id, literals[i].replace(/''/g, "'")]));
        // Commit order: once a's last row of the table is in, the others are decided.
        const last = await insertAsBackend(`insert into public.${table} (owner_id, note) values ($1, 'last') returning id`, [a.id]);
        await waitUntil(() => owner.received.some((p) => String(p.new.id) === String(last)) && other.received.length, 10000).catch(() => {});
        assert.deepEqual(owner.received.map((p) => p.new.note), ['admitted', 'last'], `${literals[i]}: the owner gets its admitted rows`);
        assert.deepEqual(other.received.map((p) => p.new.note), ['of another'], `${literals[i]}: the other member its own alone`);
        await Promise.all([a.client.removeChannel(owner.channel), b.client.removeChannel(other.channel)]);
      }
      const [{ injected }] = await withDatabase(async (db) => (await db.query(
        "select to_regclass('public.rt_injected') is not null as injected")).rows);
      assert.equal(injected, false, 'no statement of a policy\'s literal ran');
    } finally {
      await withDatabase((db) => db.query(tables.map((table) => `drop table if exists public.${table};`).join('\n')
        + 'drop table if exists public.rt_injected;'));
    }
  });

  it('tells each subscriber of a batch that could not be judged, or delivers it once it can be', async () => {
    // The policy reads a table the test holds locked: the gateway's reading of the rule and its
    // judgement wait on the lock, and the test cancels them, as a statement timeout would end them.
    await withDatabase((db) => db.query(`
      create table public.rt_gate (open boolean not null);
      insert into public.rt_gate values (true);
      grant select on public.rt_gate to authenticated;
      create table public.rt_gated (id bigint generated always as identity primary key, owner_id text not null);
      alter table public.rt_gated enable row level security;
      create policy "owners read past the gate" on public.rt_gated for select to authenticated
        using (owner_id = auth.uid()::text and exists (select 1 from public.rt_gate where open));
      grant select on public.rt_gated to authenticated;
      alter publication supabase_realtime add table public.rt_gated;`));
    const cancelWaiting = () => withDatabase(async (db) => (await db.query(
      `select pg_cancel_backend(l.pid) from pg_locks l join pg_stat_activity s on s.pid = l.pid
        where l.relation = 'public.rt_gate'::regclass and not l.granted and s.application_name not ilike '%postgrest%'`)).rowCount);
    const cases = [
      // One wait cancelled, then the lock let go: the batch is judged again and delivered.
      { name: 'cancelled once', cancellations: 1 },
      // Every try cancelled: each subscriber is told, and none is sent the change.
      { name: 'cancelled at every try', cancellations: Infinity },
    ];
    try {
      for (const row of cases) {
        const sockets = { owner: await rawSocket(), other: await rawSocket() };
        const topics = { owner: `realtime:gated:${crypto.randomUUID()}`, other: `realtime:gated:${crypto.randomUUID()}` };
        const tokens = { owner: a.session.access_token, other: b.session.access_token };
        let lock;
        const locked = new Promise((resolve) => { lock = resolve; });
        let release;
        const held = withDatabase(async (db) => {
          await db.query('begin');
          await db.query('lock table public.rt_gate in access exclusive mode');
          lock();
          await new Promise((resolve) => { release = resolve; });
          await db.query('commit');
        });
        try {
          for (const kind of Object.keys(sockets)) {
            assert.equal(await sockets[kind].join(topics[kind], [{ event: '*', schema: 'public', table: 'rt_gated' }], tokens[kind]), 'joined');
          }
          await locked;
          const id = String(await insertAsBackend('insert into public.rt_gated (owner_id) values ($1) returning id', [a.id]));
          const on = (kind) => sockets[kind].messages.filter((m) => m.topic === topics[kind]);
          const delivered = (kind) => on(kind).filter((m) => m.event === 'postgres_changes' && String(m.payload.data.record.id) === id);
          const told = (kind) => on(kind).some((m) => m.event === 'system' && m.payload.status === 'error')
            && on(kind).some((m) => m.event === 'phx_close');
          let cancelled = 0;
          await waitUntil(async () => {
            if (delivered('owner').length || told('owner')) return true;
            if (cancelled < row.cancellations) cancelled += await cancelWaiting();
            if (cancelled >= row.cancellations) release();
            return false;
          }, 15000).catch(() => {});
          release();
          assert.ok(cancelled >= 1, `${row.name}: a judgement was cancelled`);
          assert.ok(delivered('owner').length === 1 || told('owner'), `${row.name}: the owner gets the change once, or is told`);
          if (row.cancellations === Infinity) {
            assert.deepEqual(delivered('owner'), [], `${row.name}: the owner is told instead`);
            assert.ok(told('other'), `${row.name}: so is the other subscriber`);
            const [error] = on('owner').filter((m) => m.event === 'system' && m.payload.status === 'error');
            assert.match(error.payload.message, /could not be delivered/);
          } else {
            assert.equal(delivered('owner').length, 1, `${row.name}: judged again and delivered`);
          }
          assert.deepEqual(delivered('other'), [], `${row.name}: the other member may not read it`);
        } finally {
          release?.();
          await held;
          for (const socket of Object.values(sockets)) socket.close();
        }
      }
    } finally {
      await withDatabase((db) => db.query('drop table if exists public.rt_gated; drop table if exists public.rt_gate'));
    }
  });

  it('holds up only the connections a waiting batch may send on, and keeps each one\'s commit order', async () => {
    await withDatabase((db) => db.query(`
      create table public.rt_gate (open boolean not null);
      insert into public.rt_gate values (true);
      grant select on public.rt_gate to authenticated;
      create table public.rt_gated (id bigint generated always as identity primary key, owner_id text not null, body text not null);
      alter table public.rt_gated enable row level security;
      create policy "owners read past the gate" on public.rt_gated for select to authenticated
        using (owner_id = auth.uid()::text and exists (select 1 from public.rt_gate where open));
      grant select on public.rt_gated to authenticated;
      alter publication supabase_realtime add table public.rt_gated;`));
    const gated = subscribe(a.client, { table: 'rt_gated' });
    const probe = subscribe(b.client, { table: 'rt_probe', filter: `owner_id=eq.${b.id}`, event: 'INSERT' });
    await Promise.all([gated.ready(), probe.ready()]);
    let lock;
    const locked = new Promise((resolve) => { lock = resolve; });
    let release;
    const held = withDatabase(async (db) => {
      await db.query('begin');
      await db.query('lock table public.rt_gate in access exclusive mode');
      lock();
      await new Promise((resolve) => { release = resolve; });
      await db.query('commit');
    });
    try {
      await locked;
      // The gated row's batch waits on the lock while b's rows come in, one transaction each.
      await insertAsBackend("insert into public.rt_gated (owner_id, body) values ($1, 'first') returning id", [a.id]);
      for (let i = 0; i < 12; i += 1) {
        await insertAsBackend("insert into public.rt_probe (owner_id, topic) values ($1, 'past the wait ' || $2) returning id", [b.id, i]);
      }
      await insertAsBackend("insert into public.rt_gated (owner_id, body) values ($1, 'second') returning id", [a.id]);
      await waitUntil(() => probe.received.length >= 12, 10000).catch(() => {});
      assert.deepEqual(probe.received.map((p) => p.new.topic), Array.from({ length: 12 }, (_, i) => `past the wait ${i}`),
        'b\'s changes are not held up by a batch that is not theirs');
      assert.deepEqual(gated.received, [], 'the gated rows wait');
      release();
      await waitUntil(() => gated.received.length >= 2, 10000);
      await sleep(300);
      assert.deepEqual(gated.received.map((p) => p.new.body), ['first', 'second']);
    } finally {
      release?.();
      await held;
      await Promise.all([a.client.removeChannel(gated.channel), b.client.removeChannel(probe.channel)]);
      await withDatabase((db) => db.query('drop table if exists public.rt_gated; drop table if exists public.rt_gate'));
    }
  });

  it('bounds the bindings of callers without a member by client address and in all', async () => {
    const token = settings.SUPABASE_ANON_KEY;
    const hundred = Array.from({ length: 100 }, () => ({ event: 'INSERT', schema: 'public', table: 'market_events' }));
    const sockets = [];
    const open = async (localAddress) => {
      const socket = await rawSocket({ localAddress });
      sockets.push(socket);
      return socket;
    };
    try {
      // One address: two connections up to the address's share, then one binding more.
      const [first, second, third] = [await open('127.0.0.2'), await open('127.0.0.2'), await open('127.0.0.2')];
      assert.equal(await first.join('realtime:one', hundred, token), 'joined');
      assert.equal(await second.join('realtime:two', hundred, token), 'joined');
      assert.match(await third.join('realtime:three', hundred.slice(0, 1), token), /Too many postgres_changes bindings without a signed-in member from this address/);
      const member = await signToken({ sub: a.id, role: 'authenticated', aud: 'authenticated' }, 600);
      assert.equal(await third.join('realtime:member', hundred.slice(0, 1), member), 'joined', 'a member from the same address');
      // Other addresses, until the share of all anonymous callers is taken.
      let refusal = null;
      let joined = 200;
      for (let n = 3; n < 40 && !refusal; n += 1) {
        for (const topic of ['realtime:one', 'realtime:two']) {
          const answer = await (await open(`127.0.0.${n}`)).join(topic, hundred, token);
          if (answer === 'joined') joined += 100;
          else {
            refusal = answer;
            break;
          }
        }
      }
      assert.match(refusal ?? 'never refused', /Too many postgres_changes bindings without a signed-in member \(at most \d+ in all\)/);
      const total = Number(/at most (\d+)/.exec(refusal)[1]);
      // Other anonymous channels of this suite hold a few bindings too.
      assert.ok(joined <= total && joined > total - 200, `${joined} joined of ${total}`);
      // Once those leave, an anonymous caller joins again.
      for (const socket of sockets.splice(0)) socket.close();
      const later = await open('127.0.0.200');
      await waitUntil(async () => (await later.join(`realtime:again:${crypto.randomUUID()}`, hundred.slice(0, 1), token)) === 'joined');
    } finally {
      for (const socket of sockets) socket.close();
    }
  });

  it('ends a channel with a system error when its token expires', async () => {
    const socket = await rawSocket();
    try {
      const token = await signToken({ sub: a.id, role: 'authenticated', aud: 'authenticated' }, 2);
      const topic = `realtime:expiring:${crypto.randomUUID()}`;
      assert.equal(await socket.join(topic, [{ event: '*', schema: 'public', table: 'rt_probe', filter: `owner_id=eq.${a.id}` }], token), 'joined');
      await waitUntil(() => socket.messages.some((m) => m.topic === topic && m.event === 'phx_close'), 8000);
      const [error, close] = socket.messages.filter((m) => m.topic === topic && (m.event === 'phx_close' || m.payload?.status === 'error'));
      assert.equal(error.event, 'system');
      assert.equal(error.payload.extension, 'system');
      assert.match(error.payload.message, /^Token has expired \d+ seconds ago$/);
      assert.equal(close.event, 'phx_close');
      // Nothing comes on it afterwards.
      await serviceClient().from('rt_probe').insert({ owner_id: a.id, topic: 'after expiry' });
      await sleep(400);
      assert.deepEqual(socket.messages.filter((m) => m.topic === topic && m.event === 'postgres_changes'), []);
    } finally {
      socket.close();
    }
  });
});
