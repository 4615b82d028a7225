// Live channels under a burst (run by bench/backend/burst): members subscribed as the page subscribes
// them (their balance row, their new notifications, every change of the posts and of the comments,
// updates of the market mirror), a few to a connection, while staff posts (each with its notice to
// every member), comments posted, edited and deleted, balance changes and notifications come in at
// once. Each delivered change is timed from its commit to its arrival.
// --shape heavy: fewer subscribers, each bound to every change of the notifications and of a scratch
// table that only a row's owner may read (so that each of their changes is judged for every
// subscriber), under a denser burst of about 4.5 s: notices read, scratch rows made, edited and
// deleted, on top of the posts, their notices, comments, balances and mirror updates.
// Usage: bench/backend/burst [--shape page|heavy] [--members N] [--subscribers N] [--sockets N] [--rounds N]
import crypto from 'node:crypto';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { loadAverage, memberTokens, quantile, seconds, sleep, standin } from './support.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const require = createRequire(path.join(root, 'backend', 'package.json'));
const WebSocket = require('ws');
const pg = require('pg');

const text = (name, fallback) => {
  const at = process.argv.indexOf(name);
  return at > 0 ? process.argv[at + 1] : fallback;
};
const option = (name, fallback) => Number(text(name, fallback));
const shape = text('--shape', 'page');
if (!['page', 'heavy'].includes(shape)) throw new Error(`unknown shape ${shape}: page or heavy`);
const heavy = shape === 'heavy';
// Members of the community (each told of every post), members subscribed, connections, bursts.
const memberCount = option('--members', heavy ? 300 : 450);
const subscriberCount = option('--subscribers', heavy ? 51 : 60);
const socketCount = option('--sockets', 19);
const rounds = option('--rounds', 2);

const { url, anon, secrets, db } = standin('bench/backend/burst');
await db.connect();
const tokenOf = memberTokens(secrets);

const run = `burst_${process.pid}`;
const staffId = crypto.randomUUID();
await db.query("insert into public.users (id, username, display_name, is_admin) values ($1, $2, 'staff', true)", [staffId, `${run}_staff`]);
const { rows: madeMembers } = await db.query(
  `insert into public.users (id, username, display_name)
   select gen_random_uuid()::text, $1 || '_' || g, 'member ' || g from generate_series(1, $2) g returning id`, [run, memberCount]);
const members = madeMembers.map((r) => r.id);
const subscribers = members.slice(0, subscriberCount);
const { rows: [market] } = await db.query(
  "insert into public.market_events (external_id, title) values ($1, 'Burst market') returning id", [`${run}-market`]);
const { rows: [firstPost] } = await db.query(
  "insert into public.founder_updates (body, author_user_id) values ('Thread of the burst', $1) returning id", [staffId]);
if (heavy) {
  // The scratch table: a row is its owner's alone.
  await db.query(`
    create table if not exists public.bench_scratch (
      id bigint generated always as identity primary key,
      owner_id text not null,
      body text not null,
      n integer not null default 0
    );
    alter table public.bench_scratch enable row level security;
    drop policy if exists "owners read" on public.bench_scratch;
    create policy "owners read" on public.bench_scratch for select to authenticated using (owner_id = auth.uid()::text);
    grant select on public.bench_scratch to authenticated;
    do $$ begin
      if not exists (select 1 from pg_publication_tables where pubname = 'supabase_realtime' and tablename = 'bench_scratch') then
        alter publication supabase_realtime add table public.bench_scratch;
      end if;
    end $$;`);
}

// Arrivals: the lag of each delivered change, and the deliveries per table.
let lags = [];
let perTable = {};
function openSocket() {
  const ws = new WebSocket(`${url.replace(/^http/, 'ws')}/realtime/v1/websocket?apikey=${anon}&vsn=1.0.0`);
  const pending = new Map();
  ws.on('message', (data) => {
    const message = JSON.parse(data.toString());
    if (message.event === 'phx_reply') pending.get(message.ref)?.(message.payload);
    else if (message.event === 'postgres_changes') {
      const change = message.payload.data;
      lags.push(Date.now() - Date.parse(change.commit_timestamp));
      perTable[change.table] = (perTable[change.table] || 0) + 1;
    }
  });
  const heartbeat = setInterval(() => ws.send(JSON.stringify({ topic: 'phoenix', event: 'heartbeat', payload: {}, ref: 'hb' })), 20000);
  ws.on('close', () => clearInterval(heartbeat));
  let ref = 0;
  const join = (topic, bindings, token) => new Promise((resolve, reject) => {
    ref += 1;
    pending.set(String(ref), (payload) => (payload.status === 'ok' ? resolve() : reject(new Error(JSON.stringify(payload)))));
    ws.send(JSON.stringify({ topic, event: 'phx_join', ref: String(ref), join_ref: String(ref), payload: { config: { postgres_changes: bindings }, access_token: token } }));
  });
  return new Promise((resolve, reject) => {
    ws.once('open', () => resolve({ ws, join }));
    ws.once('error', reject);
  });
}

// The page's channels of one member.
async function subscribe(socket, id) {
  const token = await tokenOf(id);
  const on = (table, event, filter) => ({ event, schema: 'public', table, ...(filter ? { filter } : {}) });
  await socket.join(`realtime:game-balances:${id}:${crypto.randomUUID()}`, [on('game_balances', '*', `user_id=eq.${id}`)], token);
  // The heavy shape binds every change of the notifications without a filter: their rule leaves
  // each member its own, so each change is judged for every subscriber.
  await socket.join(`realtime:notifications:${id}:${crypto.randomUUID()}`,
    [heavy ? on('notifications', '*') : on('notifications', 'INSERT', `user_id=eq.${id}`)], token);
  if (heavy) await socket.join(`realtime:scratch:${crypto.randomUUID()}`, [on('bench_scratch', '*')], token);
  await socket.join(`realtime:founder_updates:${crypto.randomUUID()}`, [on('founder_updates', '*')], token);
  await socket.join(`realtime:update_comments:${crypto.randomUUID()}`, [on('update_comments', '*')], token);
  await socket.join(`realtime:market_events_trade_ledger_${id}`, [on('market_events', 'UPDATE', `id=eq.${market.id}`)], token);
}

const sockets = await Promise.all(Array.from({ length: socketCount }, openSocket));
await Promise.all(subscribers.map((id, i) => subscribe(sockets[i % socketCount], id)));
const bindings = subscribers.length * (heavy ? 6 : 5);

// Writers of their own, as the page's calls would come in from many members at once.
const writers = await Promise.all(Array.from({ length: heavy ? 9 : 6 }, async () => {
  const client = new pg.Client({ host: db.host, port: db.port, user: db.user, password: db.password, database: db.database });
  await client.connect();
  return client;
}));
async function as(client, id, text, values) {
  await client.query('begin');
  await client.query("select set_config('role', 'authenticated', true), set_config('request.jwt.claims', $1, true)",
    [JSON.stringify({ sub: id, role: 'authenticated' })]);
  const { rows } = await client.query(text, values);
  await client.query('commit');
  return rows[0];
}

// One burst: a staff post every quarter second, comments posted, edited and deleted at once, balance changes of the
// subscribers, follow notifications for them and mirror updates, for about three seconds.
async function burst() {
  const until = Date.now() + (heavy ? 4500 : 3000);
  let written = 0;
  const postIds = [];
  // Each writer paced: a step every `every` ms.
  const loop = async (client, every, step) => {
    while (Date.now() < until) {
      const began = Date.now();
      written += await step(client);
      await sleep(Math.max(0, every - (Date.now() - began)));
    }
  };
  const comment = async (client) => {
    const who = subscribers[crypto.randomInt(subscribers.length)];
    const made = await as(client, who, 'insert into public.update_comments (founder_update_id, user_id, body) values ($1, $2, $3) returning id',
      [firstPost.id, who, 'A comment of the burst']);
    await as(client, who, 'update public.update_comments set body = $2 where id = $1', [made.id, 'An edited comment']);
    if (crypto.randomInt(2)) {
      await as(client, who, 'delete from public.update_comments where id = $1', [made.id]);
      return 3;
    }
    return 2;
  };
  const balances = async (client) => {
    const some = subscribers.filter(() => crypto.randomInt(4) === 0);
    await client.query('update public.game_balances set balance = balance + 1 where user_id = any($1)', [some]);
    return some.length;
  };
  const notices = async (client) => {
    const some = subscribers.filter(() => crypto.randomInt(6) === 0);
    await client.query("insert into public.notifications (user_id, type, metadata) select unnest($1::text[]), 'FOLLOW', '{}'", [some]);
    return some.length;
  };
  const mirror = async (client) => {
    await client.query('update public.market_events set volume = coalesce(volume, 0) + 1 where id = $1', [market.id]);
    return 1;
  };
  const pick = (share) => subscribers.filter(() => crypto.randomInt(share) === 0);
  // Notices of subscribers marked read, a few at a time.
  const markRead = async (client) => {
    const { rowCount } = await client.query(
      `update public.notifications set read = true where id in (
         select id from public.notifications where user_id = any($1) and not read limit 10)`, [pick(5)]);
    return rowCount;
  };
  // Scratch rows of subscribers made, edited and deleted.
  const scratchInserts = async (client) => {
    const { rowCount } = await client.query(
      "insert into public.bench_scratch (owner_id, body) select unnest($1::text[]), 'scratch'", [pick(8)]);
    return rowCount;
  };
  const scratchUpdates = async (client) => {
    const { rowCount } = await client.query(
      'update public.bench_scratch set n = n + 1 where id in (select id from public.bench_scratch order by random() limit 4)');
    return rowCount;
  };
  const scratchDeletes = async (client) => {
    const { rowCount } = await client.query(
      'delete from public.bench_scratch where id in (select id from public.bench_scratch order by id limit 4)');
    return rowCount;
  };
  const posts = (async () => {
    while (Date.now() < until) {
      const { id } = await as(writers[0], staffId, 'insert into public.founder_updates (body, author_user_id) values ($1, $2) returning id', ['A post of the burst', staffId]);
      postIds.push(String(id));
      written += 1;
      // Its notices at once, as the notice job makes them (in steps of 5,000), rather than at the
      // job's next look.
      await writers[0].query("call private.run_post_notices(interval '0 seconds')");
      await sleep(heavy ? 500 : 250);
    }
  })();
  const started = Date.now();
  if (heavy) {
    await Promise.all([posts, loop(writers[1], 125, comment), loop(writers[2], 100, balances), loop(writers[3], 150, notices),
      loop(writers[4], 30, mirror), loop(writers[5], 50, markRead), loop(writers[6], 20, scratchInserts),
      loop(writers[7], 40, scratchUpdates), loop(writers[8], 200, scratchDeletes)]);
  } else {
    await Promise.all([posts, loop(writers[1], 15, comment), loop(writers[2], 15, comment), loop(writers[3], 50, balances),
      loop(writers[4], 100, notices), loop(writers[5], 30, mirror)]);
  }
  return { written, postIds, took: Date.now() - started };
}

console.log(`${subscribers.length} members subscribed (${bindings} bindings over ${socketCount} connections), ${memberCount.toLocaleString('en')} members told of each post`);
console.log('| round | changes written in the burst | deliveries | lag median | p90 | p99 | max | load average |');
console.log('|---|---|---|---|---|---|---|---|');
for (let round = 1; round <= rounds; round += 1) {
  await sleep(1000);
  lags = [];
  perTable = {};
  const before = loadAverage();
  const { written, postIds, took } = await burst();
  // Until the stream is quiet.
  let last = -1;
  while (lags.length !== last) {
    last = lags.length;
    await sleep(5000);
  }
  // The notices the posts made, with what the burst wrote itself.
  const { rows: [notices] } = await db.query(
    "select count(*)::int as n from public.notifications where metadata ->> 'founder_update_id' = any($1)", [postIds]);
  const changes = written + notices.n;
  console.log(`| ${round} | ${changes.toLocaleString('en')} in ${seconds(took)} (with the notices) | ${lags.length.toLocaleString('en')} | `
    + `${seconds(quantile(lags, 0.5))} | ${seconds(quantile(lags, 0.9))} | ${seconds(quantile(lags, 0.99))} | ${seconds(lags.reduce((a, b) => Math.max(a, b), 0))} | ${before} → ${loadAverage()} |`);
  console.log(`  deliveries by table: ${JSON.stringify(perTable)}`);
}

for (const socket of sockets) socket.ws.close();
await Promise.all(writers.map((client) => client.end()));
await db.end();
process.exit(0);
