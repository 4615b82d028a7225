// The economy with many members (run by bench/backend/economy-scale): the leaderboard's page reads at
// 10,000 members against a bare select of 12 rows, interleaved; and one scheduled settlement run over
// 10,000 open stakes on 1,000 resolved lines of the catalogue fixture, every payout checked exactly.
// Usage: bench/backend/economy-scale [--rounds N]
import { standin } from './support.mjs';

const roundsArg = process.argv.indexOf('--rounds');
const rounds = roundsArg > 0 ? Number(process.argv[roundsArg + 1]) : 200;
const { url, db, fixture, signUpMember } = standin('bench/backend/economy-scale');

const MEMBERS = 10_000;
const LINES = 1_000;
const STAKES_PER_LINE = 10;

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ms = (value) => `${value.toFixed(2)} ms`;
const timed = async (call) => {
  const started = performance.now();
  await call();
  return performance.now() - started;
};

await db.connect();

async function read(headers, pathAndQuery, body) {
  const response = await fetch(`${url}${pathAndQuery}`, body === undefined ? { headers } : { method: 'POST', headers, body: JSON.stringify(body) });
  const answer = await response.json();
  if (!response.ok) throw new Error(`${pathAndQuery}: HTTP ${response.status} ${JSON.stringify(answer)}`);
  return answer;
}

try {
  await fixture('POST', 'reset');
  await fixture('POST', 'generate', { count: LINES, marketsPerEvent: 1 });
  const events = (await fixture('GET', 'events')).filter((e) => Number(e.id) >= 200000 && Number(e.id) < 300000);
  if (events.length !== LINES) throw new Error(`generated ${events.length} events`);
  await db.query('select private.mirror_event(e) from jsonb_array_elements($1::jsonb) e', [JSON.stringify(events)]);

  // 1. The board at 10,000 members, each with a settled stake's profit (ties every seventh member).
  await db.query(`insert into public.users (id, display_name, username, created_at)
                  select 'board_' || i, 'board ' || i, 'board_' || i, now() - interval '1 day' + i * interval '1 ms'
                    from generate_series(1, $1::int) i`, [MEMBERS]);
  await db.query(`insert into public.game_transactions (user_id, game_id, amount, transaction_type, reference_id, reference_key,
                                                        stake_entry_yes_price, settled_at, result, payout)
                  select 'board_' || i, private.poly_terminal_game_id(), 10, 'POLY_YES', e.id, $2, 0.5, now(), 'WIN',
                         10 + (i * 7919) % 100000 / 7 * 7
                    from generate_series(1, $1::int) i, public.market_events e where e.external_id = $3`,
                 [MEMBERS, String(events[0].markets[0].id), String(events[0].id)]);
  await db.query('vacuum analyze private.desk_standings, public.users, public.game_balances');
  const viewer = await signUpMember(`bench_${process.pid}`);
  const members = Number((await db.query('select count(*) from private.desk_standings')).rows[0].count);

  const bare = () => read(viewer.headers, '/rest/v1/users?select=id,username,avatar_url&order=id&limit=12');
  const firstPage = () => read(viewer.headers, '/rest/v1/rpc/get_global_desk_internal_rows', { p_offset: 0, p_limit: 12 });
  // The last page with 50 public traders before it: 62 member rows from rank 9,940.
  const deepPage = () => read(viewer.headers, '/rest/v1/rpc/get_global_desk_internal_rows', { p_offset: members - 61, p_limit: 62 });
  const standing = () => read(viewer.headers, '/rest/v1/rpc/get_global_desk_standing', {});
  const cases = { bare, firstPage, deepPage, standing, pageLoad: () => Promise.all([standing(), firstPage()]) };
  for (const call of Object.values(cases)) for (let i = 0; i < 20; i += 1) await call();
  if ((await firstPage()).length !== 12 || (await deepPage()).length !== 61) throw new Error('page sizes');
  const times = Object.fromEntries(Object.keys(cases).map((name) => [name, []]));
  for (let i = 0; i < rounds; i += 1) for (const [name, call] of Object.entries(cases)) times[name].push(await timed(call));
  const base = median(times.bare);
  console.log(`leaderboard at ${members} members, ${rounds} interleaved rounds (medians):`);
  console.log(`  bare select of 12 rows:                ${ms(base)}`);
  for (const name of ['firstPage', 'deepPage', 'standing', 'pageLoad']) {
    console.log(`  ${name.padEnd(38)} ${ms(median(times[name]))}  ratio ${(median(times[name]) / base).toFixed(2)}`);
  }

  // 2. 10,000 open stakes on 1,000 lines: 1,000 stakers, ten lines each, sides alternating,
  //    entered at the line's catalogue price; half the lines resolve YES, half NO.
  await db.query(`insert into public.users (id, display_name, username)
                  select 'staker_' || i, 'staker ' || i, 'staker_' || i from generate_series(1, 1000) i`);
  await db.query(`update public.game_balances set balance = 0 where user_id like 'staker_%'`);
  const lines = events.map((e) => {
    const market = e.markets[0];
    const prices = typeof market.outcomePrices === 'string' ? JSON.parse(market.outcomePrices) : market.outcomePrices;
    return { eventId: String(e.id), marketId: String(market.id), entry: Number(prices[0]) };
  });
  const stakes = [];
  for (let s = 0; s < LINES * STAKES_PER_LINE; s += 1) {
    const line = lines[Math.floor(s / STAKES_PER_LINE)];
    stakes.push({ user: `staker_${1 + (s % 1000)}`, line, amount: 1 + ((s * 7919) % 250_000), side: s % 3 === 0 ? 'NO' : 'YES' });
  }
  await db.query(`insert into public.game_transactions (user_id, game_id, amount, transaction_type, reference_id, reference_key, stake_entry_yes_price)
                  select x.u, private.poly_terminal_game_id(), x.a, x.t, e.id, x.k, x.p
                    from jsonb_to_recordset($1::jsonb) as x(u text, a bigint, t text, k text, ev text, p double precision)
                    join public.market_events e on e.external_id = x.ev`,
                 [JSON.stringify(stakes.map((s) => ({ u: s.user, a: s.amount, t: s.side === 'YES' ? 'POLY_YES' : 'POLY_NO', k: s.line.marketId, ev: s.line.eventId, p: s.line.entry })))]);
  const winners = new Map(lines.map((l, i) => [l.marketId, i % 2 ? 'NO' : 'YES']));
  await fixture('POST', 'patch', lines.map((l) => ({ op: 'resolved', market: l.marketId, winner: winners.get(l.marketId) })));
  const open = Number((await db.query(`select count(*) from public.game_transactions where transaction_type in ('POLY_YES','POLY_NO') and settled_at is null`)).rows[0].count);

  const settleMs = await timed(() => db.query('call private.settle_poly_stakes()'));

  // What the page reckons a won stake pays: stake + max(0, round-half-up(stake / side price - stake)).
  const expected = new Map();
  const owed = new Map();
  const paidOf = (s) => {
    const price = s.side === 'YES' ? s.line.entry : 1 - s.line.entry;
    return s.amount + Math.max(0, Math.floor(s.amount / price - s.amount + 0.5));
  };
  for (const s of stakes) {
    const won = s.side === winners.get(s.line.marketId);
    const payout = won ? paidOf(s) : 0;
    const key = `${s.user}|${s.line.marketId}|${s.amount}|${s.side}`;
    expected.set(key, [won ? 'WIN' : 'LOSS', payout]);
    owed.set(s.user, (owed.get(s.user) ?? 0) + payout);
  }
  const settled = (await db.query(`select user_id, reference_key, amount::bigint::text as amount, transaction_type, result, payout::text as payout
                                      from public.game_transactions where user_id like 'staker_%' and transaction_type in ('POLY_YES','POLY_NO')`)).rows;
  let exact = settled.length === stakes.length;
  for (const row of settled) {
    const want = expected.get(`${row.user_id}|${row.reference_key}|${row.amount}|${row.transaction_type === 'POLY_YES' ? 'YES' : 'NO'}`);
    if (!want || want[0] !== row.result || String(want[1]) !== row.payout) exact = false;
  }
  const balances = (await db.query(`select user_id, balance::text from public.game_balances where user_id like 'staker_%'`)).rows;
  const balancesExact = balances.length === 1000 && balances.every((b) => b.balance === String(owed.get(b.user_id) ?? 0));
  const still = Number((await db.query(`select count(*) from public.game_transactions where transaction_type in ('POLY_YES','POLY_NO') and settled_at is null`)).rows[0].count);
  console.log(`scheduled settlement run over ${open} open stakes on ${LINES} resolved lines: ${(settleMs / 1000).toFixed(2)} s; left open ${still}; ` +
    `payouts exact: ${exact}; balances exact: ${balancesExact}`);
  if (still !== 0 || !exact || !balancesExact) throw new Error('settlement left stakes open or paid the wrong amounts');
} finally {
  await db.end();
}
