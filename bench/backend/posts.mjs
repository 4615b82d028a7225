// A staff post at 10,000 members (run by bench/backend/posts): the post's insert against a plain
// insert of the same row into a copy of the table without its triggers, in interleaved pairs, and
// the time until every member's notification of a post exists. Usage: bench/backend/posts [--rounds N]
import crypto from 'node:crypto';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const require = createRequire(path.join(root, 'backend', 'package.json'));
const pg = require('pg');

const roundsArg = process.argv.indexOf('--rounds');
const rounds = roundsArg > 0 ? Number(process.argv[roundsArg + 1]) : 30;
const settingsFile = process.env.ZORVA_SETTINGS_ENV;
if (!settingsFile) throw new Error('ZORVA_SETTINGS_ENV is not set: run through bench/backend/posts');
const dataDir = path.dirname(settingsFile);
const state = JSON.parse(fs.readFileSync(path.join(dataDir, 'state.json'), 'utf8'));
const secrets = JSON.parse(fs.readFileSync(path.join(dataDir, 'secrets.json'), 'utf8'));

const MEMBERS = 10_000;
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ms = (value) => `${value.toFixed(2)} ms`;

const connect = async () => {
  const client = new pg.Client({ host: state.socketDir, port: state.pgPort, user: 'postgres', password: secrets.superuserPassword, database: 'postgres' });
  await client.connect();
  return client;
};
const db = await connect();
const run = `bench_${process.pid}`;

// Members without accounts: the fan-out reads only their profile rows.
await db.query(
  `insert into public.users (id, username, display_name)
   select gen_random_uuid()::text, $1 || '_' || g, 'member ' || g from generate_series(1, $2) g`,
  [run, MEMBERS - 1],
);
const staffId = crypto.randomUUID();
await db.query("insert into public.users (id, username, display_name, is_admin) values ($1, $2, 'staff', true)", [staffId, `${run}_staff`]);
const members = Number((await db.query('select count(*) from public.users')).rows[0].count);
// The same table, its key, rules and reference included, without the triggers.
await db.query(`
  drop table if exists public.bench_plain_posts;
  create table public.bench_plain_posts (like public.founder_updates including all);
  alter table public.bench_plain_posts add foreign key (author_user_id) references public.users (id) on delete cascade;
  alter table public.bench_plain_posts enable row level security;
  grant select, insert (body, author_user_id) on public.bench_plain_posts to authenticated;
  create policy "members read every post" on public.bench_plain_posts for select to authenticated using (true);
  create policy "staff publish as themselves" on public.bench_plain_posts
    for insert to authenticated with check (public.is_staff() and author_user_id = auth.uid()::text);`);

// As the poster's request runs it: the staff member's role and claims, in one transaction.
async function asStaff(text) {
  await db.query('begin');
  await db.query("select set_config('role', 'authenticated', true), set_config('request.jwt.claims', $1, true)",
    [JSON.stringify({ sub: staffId, role: 'authenticated' })]);
  const { rows } = await db.query(text, ['Post body with a few words in it', staffId]);
  await db.query('commit');
  return rows[0].id;
}
const post = () => asStaff('insert into public.founder_updates (body, author_user_id) values ($1, $2) returning id');
const plain = () => asStaff('insert into public.bench_plain_posts (body, author_user_id) values ($1, $2) returning id');

const watcher = await connect();
async function madeWithin(postId, started) {
  for (;;) {
    const { rows } = await watcher.query(
      "select count(*)::int as n from public.notifications where type = 'UPDATE_POST' and metadata ->> 'founder_update_id' = $1",
      [postId],
    );
    if (rows[0].n >= members - 1) return performance.now() - started;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}
const drained = async () => {
  for (;;) {
    const { rows } = await watcher.query('select count(*)::int as n from private.post_notices');
    if (rows[0].n === 0) return;
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
};

// A warm-up post waits for the drain job's first run (on a fresh stand-in, the next minute).
let started = performance.now();
const firstWait = await madeWithin(await post(), started);
await drained();

const times = [[], []];
const ratios = [];
for (let round = 0; round < rounds; round += 1) {
  const pair = [];
  for (const [side, insert] of [post, plain].entries()) {
    const t = performance.now();
    await insert();
    pair[side] = performance.now() - t;
    times[side].push(pair[side]);
  }
  ratios.push(pair[0] / pair[1]);
  // Each post's rows are made before the next pair, so the pairs measure the insert alone.
  await drained();
}

const spans = [];
for (let i = 0; i < 5; i += 1) {
  started = performance.now();
  spans.push(await madeWithin(await post(), started));
  await drained();
}
const made = Number((await db.query(
  `select count(*) from public.founder_updates f
    where f.author_user_id = $1
      and (select count(*) from public.notifications n
            where n.type = 'UPDATE_POST' and n.metadata ->> 'founder_update_id' = f.id::text) <> $2`, [staffId, members - 1])).rows[0].count);

console.log('| case | figure |\n|---|---|');
console.log(`| staff post insert at ${members.toLocaleString('en')} members (median of ${rounds}) | ${ms(median(times[0]))} |`);
console.log(`| plain insert of the same row, table without triggers | ${ms(median(times[1]))} |`);
console.log(`| ratio (median of interleaved pairs) | ${median(ratios).toFixed(2)} |`);
console.log(`| post to every member's row (5 posts) | median ${ms(median(spans))}, worst ${ms(Math.max(...spans))} |`);
console.log(`| first post on a fresh stand-in (waits for the job's first run) | ${ms(firstWait)} |`);
console.log(`| posts missing a member's row | ${made} |`);

// The members stay: bench/backend/posts runs on a stand-in of its own, removed afterwards.
await db.query('drop table public.bench_plain_posts');
await Promise.all([db.end(), watcher.end()]);
