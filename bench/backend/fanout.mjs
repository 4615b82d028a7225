// Live channels at scale (run by bench/backend/fanout): members subscribed as the page subscribes
// them (every change of the posts, and their own new notifications), then a staff post, and how far
// behind it puts the change stream. Just after the post, a probe member's balance changes and a
// notification of the probe is made and deleted 50 ms later: the first shows the stream's lag, the
// second whether a row that lived within the lag still reaches its subscriber as an INSERT.
// Usage: bench/backend/fanout [--members 1000,10000] [--posts N] [--wait SECONDS]
import crypto from 'node:crypto';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { loadAverage, memberTokens, quantile, seconds, sleep, standin } from './support.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const require = createRequire(path.join(root, 'backend', 'package.json'));
const WebSocket = require('ws');

const option = (name, fallback) => {
  const at = process.argv.indexOf(name);
  return at > 0 ? process.argv[at + 1] : fallback;
};
const sizes = option('--members', '1000,10000').split(',').map(Number).sort((a, b) => a - b);
const posts = Number(option('--posts', '2'));
// How long to wait for every member's event before reporting that some never came.
const waitMs = Number(option('--wait', '600')) * 1000;
// Members per connection: a page holds one connection, but the gateway's work per change is per
// channel, and 10,000 connections would need as many descriptors on both sides.
const perSocket = 50;

const { url, anon, secrets, db } = standin('bench/backend/fanout');
await db.connect();
const tokenOf = memberTokens(secrets);

const run = `fan_${process.pid}`;
const staffId = crypto.randomUUID();
await db.query("insert into public.users (id, username, display_name, is_admin) values ($1, $2, 'staff', true)", [staffId, `${run}_staff`]);
const probeId = crypto.randomUUID();
await db.query("insert into public.users (id, username, display_name) values ($1, $2, 'probe')", [probeId, `${run}_probe`]);

// Arrivals: each post's INSERT and notification per member (by post id), and what the probe got.
const seen = { post: new Map(), notice: new Map(), probe: [] };
const arrivalsOf = (map, id) => {
  if (!map.has(id)) map.set(id, new Map());
  return map.get(id);
};

function openSocket() {
  const ws = new WebSocket(`${url.replace(/^http/, 'ws')}/realtime/v1/websocket?apikey=${anon}&vsn=1.0.0`);
  const pending = new Map();
  ws.on('message', (data) => {
    const message = JSON.parse(data.toString());
    if (message.event === 'phx_reply') pending.get(message.ref)?.(message.payload);
    else if (message.event === 'postgres_changes') {
      const at = performance.now();
      const change = message.payload.data;
      const member = message.topic.slice(message.topic.lastIndexOf(':') + 1);
      if (member === probeId) seen.probe.push({ at, change });
      else if (change.table === 'founder_updates' && change.type === 'INSERT') arrivalsOf(seen.post, change.record.id).set(member, at);
      else if (change.table === 'notifications') {
        // A jsonb value comes as its text.
        const metadata = typeof change.record.metadata === 'string' ? JSON.parse(change.record.metadata) : change.record.metadata;
        if (metadata?.founder_update_id) arrivalsOf(seen.notice, metadata.founder_update_id).set(member, at);
      }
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

// The page's channels of one member: every change of the posts, and its own new notifications.
async function subscribe(socket, id, extra = []) {
  const token = await tokenOf(id);
  await socket.join(`realtime:posts:${id}`, [{ event: '*', schema: 'public', table: 'founder_updates' }], token);
  await socket.join(`realtime:notices:${id}`, [
    { event: 'INSERT', schema: 'public', table: 'notifications', filter: `user_id=eq.${id}` }, ...extra], token);
}

const probeSocket = await openSocket();
await subscribe(probeSocket, probeId, [{ event: 'UPDATE', schema: 'public', table: 'game_balances', filter: `user_id=eq.${probeId}` }]);

async function asStaff(text, values) {
  await db.query('begin');
  await db.query("select set_config('role', 'authenticated', true), set_config('request.jwt.claims', $1, true)",
    [JSON.stringify({ sub: staffId, role: 'authenticated' })]);
  const { rows } = await db.query(text, values);
  await db.query('commit');
  return rows[0];
}

async function waitFor(check, limitMs) {
  const deadline = performance.now() + limitMs;
  while (!check() && performance.now() < deadline) await sleep(20);
  return check();
}

// One post: the time from its commit to each member's INSERT and notification, and the probe's.
async function onePost(members) {
  seen.probe.length = 0;
  const { id } = await asStaff('insert into public.founder_updates (body, author_user_id) values ($1, $2) returning id', ['A post for everyone', staffId]);
  const posted = performance.now();
  const postArrivals = arrivalsOf(seen.post, id);
  const noticeArrivals = arrivalsOf(seen.notice, id);
  await db.query('update public.game_balances set balance = balance + 1 where user_id = $1', [probeId]);
  const changed = performance.now();
  const { rows: [made] } = await db.query(
    "insert into public.notifications (user_id, type, metadata) values ($1, 'FOLLOW', '{}') returning id", [probeId]);
  const noticed = performance.now();
  await sleep(50);
  await db.query('delete from public.notifications where id = $1', [made.id]);
  const everyone = await waitFor(() => postArrivals.size >= members, waitMs);
  const notices = await waitFor(() => noticeArrivals.size >= members, waitMs);
  await waitFor(() => seen.probe.some((p) => p.change.table === 'game_balances'), 60000);
  const arrivals = [...postArrivals.values()].map((at) => at - posted);
  const noticeTimes = [...noticeArrivals.values()].map((at) => at - posted);
  const balance = seen.probe.find((p) => p.change.table === 'game_balances');
  const transient = seen.probe.find((p) => p.change.table === 'notifications' && p.change.record.id === made.id);
  return {
    everyone, notices,
    postMedian: quantile(arrivals, 0.5), postLast: Math.max(...arrivals),
    noticeMedian: quantile(noticeTimes, 0.5), noticeLast: Math.max(...noticeTimes),
    balance: balance ? balance.at - changed : null,
    transient: transient ? transient.at - noticed : null,
  };
}

// Members without accounts (the channels need only a token and a profile row), in SQL.
const memberIds = [];
const sockets = [];
console.log(`| members | post to every member (median / last) | every member's notification (median / last) | a change just after the post | row made and deleted within 50 ms | load average |`);
console.log('|---|---|---|---|---|---|');
let warmed = false;
for (const size of sizes) {
  const more = size - memberIds.length;
  const { rows } = await db.query(
    `insert into public.users (id, username, display_name)
     select gen_random_uuid()::text, $1 || '_' || (g + $3), 'member ' || (g + $3) from generate_series(1, $2) g returning id`,
    [run, more, memberIds.length]);
  const fresh = rows.map((r) => r.id);
  memberIds.push(...fresh);
  for (let i = 0; i < fresh.length; i += perSocket) {
    const socket = await openSocket();
    sockets.push(socket);
    await Promise.all(fresh.slice(i, i + perSocket).map((id) => subscribe(socket, id)));
  }
  // The first post on a fresh stand-in waits for the notice job's first run.
  if (!warmed) {
    await onePost(memberIds.length);
    warmed = true;
  }
  for (let round = 0; round < posts; round += 1) {
    const before = loadAverage();
    const r = await onePost(memberIds.length);
    const missing = `${r.everyone ? '' : ' (not every member got it)'}`;
    console.log(`| ${size.toLocaleString('en')} | ${seconds(r.postMedian)} / ${seconds(r.postLast)}${missing} | `
      + `${seconds(r.noticeMedian)} / ${seconds(r.noticeLast)}${r.notices ? '' : ' (not every member got it)'} | `
      + `${r.balance === null ? 'not delivered' : seconds(r.balance)} | ${r.transient === null ? 'INSERT not delivered' : `INSERT after ${seconds(r.transient)}`} | ${before} → ${loadAverage()} |`);
  }
}

for (const socket of [probeSocket, ...sockets]) socket.ws.close();
await db.end();
process.exit(0);
