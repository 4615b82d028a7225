// Stake benchmarks against the stand-in and the catalogue fixture (run by bench/backend/stakes):
// stake latency through the gateway against a plain rpc round trip; 50 concurrent stakes by one
// member; 50 members x 20 stakes; one settlement run over 1,000 open stakes on 50 markets.
// Balances are checked exactly after every load. Usage: bench/backend/stakes [--rounds N]
import { standin } from './support.mjs';

const roundsArg = process.argv.indexOf('--rounds');
const rounds = roundsArg > 0 ? Number(process.argv[roundsArg + 1]) : 200;
const { url, secrets, db, fixture, signUpMember } = standin('bench/backend/stakes');

const percentile = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
};
const ms = (value) => `${value.toFixed(2)} ms`;

await db.connect();
await db.query(`create or replace function public.bench_echo(p_value integer) returns integer language sql stable as $$ select p_value + 1 $$`);
await db.query("notify pgrst, 'reload schema'");

let memberCount = 0;
async function newMember(balance) {
  memberCount += 1;
  const member = await signUpMember(`bench_${process.pid}_${memberCount}`);
  // Currency enters only through the reward and the store; the benchmark funds its members directly.
  await db.query('update public.game_balances set balance = $2 where user_id = $1', [member.id, balance]);
  return member;
}

const balanceOf = async (member) => Number((await db.query('select balance from public.game_balances where user_id = $1', [member.id])).rows[0].balance);

async function stake(member, eventId, amount = 1) {
  const response = await fetch(`${url}/rest/v1/rpc/atomic_stake_ingest`, {
    method: 'POST', headers: member.headers,
    body: JSON.stringify({ p_market: { external_id: eventId, title: 'bench' }, p_side: 'YES', p_amount: amount, p_gamma_market_id: null }),
  });
  const text = await response.text();
  if (!response.ok) throw new Error(`stake: HTTP ${response.status} ${text}`);
  return JSON.parse(text);
}

// One client, one query at a time.
async function balancesOf(list) {
  const values = [];
  for (const member of list) values.push(await balanceOf(member));
  return values;
}

const timed = async (call) => {
  const started = performance.now();
  await call();
  return performance.now() - started;
};

try {
  await fixture('POST', 'reset');
  const events = [];
  for (let i = 0; i < 50; i += 1) events.push((await fixture('POST', 'patch', { op: 'newEvent' }))[0].event);
  const eventIds = events.map((event) => String(event.id));
  const marketIds = events.map((event) => String(event.markets[0].id));

  // 1. Latency of one stake against a plain rpc round trip, one after another.
  const solo = await newMember(1_000_000);
  for (let i = 0; i < 20; i += 1) await stake(solo, eventIds[0]);
  const echo = () => fetch(`${url}/rest/v1/rpc/bench_echo`, { method: 'POST', headers: solo.headers, body: '{"p_value":41}' }).then((r) => r.arrayBuffer());
  for (let i = 0; i < 20; i += 1) await echo();
  const stakeTimes = [];
  const rpcTimes = [];
  for (let i = 0; i < rounds; i += 1) {
    stakeTimes.push(await timed(() => stake(solo, eventIds[i % 50])));
    rpcTimes.push(await timed(echo));
  }
  const stakeMedian = percentile(stakeTimes, 50);
  const rpcMedian = percentile(rpcTimes, 50);
  console.log(`stake latency over ${rounds} stakes: median ${ms(stakeMedian)}, p95 ${ms(percentile(stakeTimes, 95))}`);
  console.log(`plain rpc round trip:           median ${ms(rpcMedian)}, p95 ${ms(percentile(rpcTimes, 95))}; ratio ${(stakeMedian / rpcMedian).toFixed(1)}`);
  const soloBalance = await balanceOf(solo);
  if (soloBalance !== 1_000_000 - 20 - rounds) throw new Error(`solo balance ${soloBalance}`);

  // 2. 50 concurrent stakes of 7 by one member holding 300: 42 fit, 8 are refused, nothing overdraws.
  const one = await newMember(300);
  const started = performance.now();
  const outcomes = await Promise.allSettled(Array.from({ length: 50 }, (_, i) => stake(one, eventIds[i % 50], 7)));
  const wall = performance.now() - started;
  const accepted = outcomes.filter((o) => o.status === 'fulfilled').length;
  const refused = outcomes.filter((o) => o.status === 'rejected' && /Insufficient ZORVA balance/.test(String(o.reason))).length;
  const left = await balanceOf(one);
  console.log(`50 concurrent stakes by one member: ${ms(wall)} in all; ${accepted} accepted, ${refused} refused; balance ${left} (exact: ${left === 300 - 7 * accepted && accepted === 42})`);
  if (left !== 300 - 7 * accepted || accepted !== 42 || refused !== 8) throw new Error('one member: wrong final balance');

  // 3. 50 members x 20 stakes, each member one after another, all members at once.
  const members = [];
  for (let i = 0; i < 50; i += 1) members.push(await newMember(10_000));
  const latencies = [];
  const crowdStarted = performance.now();
  await Promise.all(
    members.map(async (member, m) => {
      for (let j = 0; j < 20; j += 1) latencies.push(await timed(() => stake(member, eventIds[(m + j) % 50], 10 + j)));
    }),
  );
  const crowdWall = performance.now() - crowdStarted;
  const expected = 10_000 - Array.from({ length: 20 }, (_, j) => 10 + j).reduce((a, b) => a + b, 0);
  const balances = await balancesOf(members);
  const exact = balances.every((value) => value === expected);
  console.log(
    `50 members x 20 stakes: ${(1000 / (crowdWall / 1000)).toFixed(0)} stakes/s; latency median ${ms(percentile(latencies, 50))}, p95 ${ms(percentile(latencies, 95))}; balances exact: ${exact}`,
  );
  if (!exact) throw new Error(`balances ${JSON.stringify(balances.slice(0, 5))}, expected ${expected}`);

  // 4. One settlement run over the crowd's 1,000 open stakes (and the others) on 50 markets, resolved YES.
  const crowdOpen = 1000;
  const open = Number((await db.query(`select count(*) from public.game_transactions where transaction_type in ('POLY_YES','POLY_NO') and settled_at is null`)).rows[0].count);
  for (const marketId of marketIds) await fixture('POST', 'patch', { op: 'resolved', market: marketId, winner: 'YES' });
  const service = { apikey: secrets.serviceKey, authorization: `Bearer ${secrets.serviceKey}`, 'content-type': 'application/json' };
  const settleMs = await timed(async () => {
    const response = await fetch(`${url}/rest/v1/rpc/settle_poly_stakes`, { method: 'POST', headers: service, body: '{}' });
    if (!response.ok) throw new Error(`settle: HTTP ${response.status} ${await response.text()}`);
  });
  const still = Number((await db.query(`select count(*) from public.game_transactions where transaction_type in ('POLY_YES','POLY_NO') and settled_at is null`)).rows[0].count);
  // Every stake was on a line at 0.5: a win pays twice the stake.
  const paid = await balancesOf(members);
  const paidExact = paid.every((value) => value === 10_000 + Array.from({ length: 20 }, (_, j) => 10 + j).reduce((a, b) => a + b, 0));
  console.log(`settlement run over ${open} open stakes (the crowd's ${crowdOpen} and the earlier ones) on 50 markets: ${ms(settleMs)}; left open ${still}; payouts exact: ${paidExact}`);
  if (still !== 0 || !paidExact) throw new Error('settlement left stakes open or paid the wrong amounts');
} finally {
  await db.end();
}
