import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { newMember, serviceClient, sql } from './helpers.mjs';
import { addFault, catalogueEvents, clearFaults, generateEvents, newLine, patchCatalogue, resetCatalogue } from './catalogue.mjs';

const setBalance = (id, balance) => sql('update public.game_balances set balance = $2 where user_id = $1', [id, String(balance)]);
const balanceOf = async (id) => BigInt((await sql('select balance::text from public.game_balances where user_id = $1', [id]))[0].balance);
// Catalogue ids repeat after a fixture reset, so a line's stakes are read per member.
const stakesOf = (member, line) => sql(`select amount::text, result, payout::text, settled_at from public.game_transactions
                                         where user_id = $1 and reference_key = $2 and transaction_type in ('POLY_YES', 'POLY_NO')
                                         order by created_at`, [member.id, line.marketId]);

async function freshLine(prices) {
  const line = await newLine();
  if (prices) await patchCatalogue({ op: 'prices', market: line.marketId, prices });
  return line;
}

const stake = (member, line, amount, side = 'YES') => member.client.rpc('atomic_stake_ingest', {
  p_market: { external_id: line.eventId }, p_side: side, p_amount: amount, p_gamma_market_id: line.marketId,
});

// A stake written as an older backend accepted it, with the balance debited.
async function storedStake(member, line, amount, entry, side = 'YES') {
  await sql(`insert into public.game_transactions
               (user_id, game_id, amount, transaction_type, reference_id, reference_key, stake_entry_yes_price)
             select $1, private.poly_terminal_game_id(), $2::bigint, $3, e.id, $4, $5
               from public.market_events e where e.external_id = $6`,
            [member.id, String(amount), side === 'YES' ? 'POLY_YES' : 'POLY_NO', line.marketId, entry, line.eventId]);
}

describe('settlement', () => {
  let service;

  before(async () => {
    await resetCatalogue();
    service = serviceClient();
  });

  after(async () => {
    await clearFaults();
    await sql('drop trigger if exists test_refuse_credit on public.game_balances');
    await sql('drop function if exists public.test_refuse_credit()');
    await resetCatalogue();
  });

  it('pays ordinary stakes beside one whose win exceeds the 64-bit range, and runs again cleanly', async () => {
    const [whale, beside, elsewhere] = await Promise.all([newMember(), newMember(), newMember()]);
    const tiny = await freshLine();
    const other = await freshLine();
    await Promise.all([setBalance(beside.id, 1000), setBalance(elsewhere.id, 1000)]);
    assert.equal((await stake(beside, tiny, 100)).error, null);
    assert.equal((await stake(elsewhere, other, 40, 'NO')).error, null);

    // At 1e-7 a top pack would win 10^19: refused before anything is debited.
    await patchCatalogue({ op: 'prices', market: tiny.marketId, prices: ['0.0000001', '0.9999999'] });
    await setBalance(whale.id, 10n ** 12n);
    const refused = await stake(whale, tiny, 10 ** 12);
    assert.match(refused.error?.message ?? '', /could win more than a balance can hold/);
    assert.equal(await balanceOf(whale.id), 10n ** 12n);
    assert.equal((await stake(whale, tiny, 1000)).error, null, 'a stake whose win fits is taken at the same price');

    // The same stake as stored before the bound existed.
    await storedStake(whale, tiny, 10n ** 12n, 1e-7);
    await setBalance(whale.id, 0);

    await patchCatalogue([{ op: 'resolved', market: tiny.marketId, winner: 'YES' }, { op: 'resolved', market: other.marketId, winner: 'NO' }]);
    const first = await service.rpc('settle_poly_stakes');
    assert.equal(first.error, null);
    // YES at 0.5: 100 / 0.5 = 200; NO at 0.5: 40 / 0.5 = 80.
    assert.equal(await balanceOf(beside.id), 900n + 200n);
    assert.equal(await balanceOf(elsewhere.id), 960n + 80n);
    // The stored stake pays the most one stake may pay; the small one its exact win.
    const whaleStakes = await stakesOf(whale, tiny);
    assert.deepEqual(whaleStakes.map((s) => [s.amount, s.result, s.payout]), [
      ['1000', 'WIN', '10000000000'],
      ['1000000000000', 'WIN', '1000000000000000000'],
    ]);
    assert.equal(await balanceOf(whale.id), 10n ** 18n + 10n ** 10n);

    const second = await service.rpc('settle_poly_stakes');
    assert.equal(second.error, null);
    assert.equal(await balanceOf(beside.id), 1100n);
    await sql('delete from public.users where id = $1', [whale.id]);
  });

  it('keeps a line that cannot be paid open and logged, pays the others, and pays it once it can be', async () => {
    const [stuck, fine] = await Promise.all([newMember(), newMember()]);
    const [stuckLine, fineLine] = [await freshLine(), await freshLine()];
    await Promise.all([setBalance(stuck.id, 100), setBalance(fine.id, 100)]);
    assert.equal((await stake(stuck, stuckLine, 50)).error, null);
    assert.equal((await stake(fine, fineLine, 50)).error, null);
    await sql(`create function public.test_refuse_credit() returns trigger language plpgsql as $$
               begin raise exception 'credit refused for the test'; end $$`);
    await sql(`create trigger test_refuse_credit before update on public.game_balances
               for each row when (new.user_id = '${stuck.id}') execute function public.test_refuse_credit()`);
    await patchCatalogue([{ op: 'resolved', market: stuckLine.marketId, winner: 'YES' }, { op: 'resolved', market: fineLine.marketId, winner: 'YES' }]);

    const run = await service.rpc('settle_poly_stakes');
    assert.equal(run.error, null);
    assert.equal(run.data.failed_lines, 1);
    assert.equal(await balanceOf(fine.id), 50n + 100n);
    assert.equal((await stakesOf(stuck, stuckLine))[0].settled_at, null);
    assert.equal(await balanceOf(stuck.id), 50n);
    const [logged] = await sql('select failure from private.settlement_lines where reference_key = $1', [stuckLine.marketId]);
    assert.match(logged.failure, /credit refused for the test/);

    await sql('drop trigger test_refuse_credit on public.game_balances');
    assert.equal((await service.rpc('settle_poly_stakes')).error, null);
    assert.equal(await balanceOf(stuck.id), 50n + 100n);
    assert.equal((await stakesOf(stuck, stuckLine))[0].result, 'WIN');
  });

  it('records a line whose read fails every time and settles the lines behind it', async () => {
    const [stuck, fine] = await Promise.all([newMember(), newMember()]);
    const stuckLine = await freshLine();
    const fineLine = await freshLine();
    await Promise.all([setBalance(stuck.id, 100), setBalance(fine.id, 100)]);
    // The failing line was staked on first, so it is read first.
    assert.equal((await stake(stuck, stuckLine, 50)).error, null);
    assert.equal((await stake(fine, fineLine, 50)).error, null);
    await addFault({ path: `/markets/${stuckLine.marketId}`, status: 503 });
    await patchCatalogue([{ op: 'resolved', market: stuckLine.marketId, winner: 'YES' }, { op: 'resolved', market: fineLine.marketId, winner: 'YES' }]);

    for (let run = 0; run < 2 && (await stakesOf(fine, fineLine))[0].settled_at === null; run += 1) {
      assert.equal((await service.rpc('settle_poly_stakes')).error, null);
    }
    assert.deepEqual((await stakesOf(fine, fineLine)).map((s) => [s.result, s.payout]), [['WIN', '100']]);
    assert.equal(await balanceOf(fine.id), 150n);
    assert.equal((await stakesOf(stuck, stuckLine))[0].settled_at, null);
    const [recorded] = await sql('select checked_at, winner, failure from private.settlement_lines where reference_key = $1', [stuckLine.marketId]);
    assert.ok(recorded?.checked_at, 'the failed read is recorded on its line');
    assert.equal(recorded.winner, null);
    assert.match(recorded.failure, /HTTP 503/);

    // Every line failing is the catalogue being down: the run ends after a few reads.
    await addFault({ path: '/markets/*', status: 503 });
    const down = await service.rpc('settle_poly_stakes');
    assert.equal(down.error, null);
    assert.equal(down.data.stopped, true);
    assert.ok(down.data.requests <= 3, `read ${down.data.requests} lines of a catalogue that is down`);

    await clearFaults();
    assert.equal((await service.rpc('settle_poly_stakes')).error, null);
    assert.deepEqual((await stakesOf(stuck, stuckLine)).map((s) => s.result), ['WIN']);
    assert.equal(await balanceOf(stuck.id), 150n);
  });

  it('stores a volume beyond double precision as missing and settles the event', async () => {
    const member = await newMember();
    const line = await freshLine();
    await setBalance(member.id, 100);
    assert.equal((await stake(member, line, 10)).error, null);
    await patchCatalogue({ op: 'resolved', market: line.marketId, winner: 'NO' });
    const event = (await catalogueEvents()).find((e) => String(e.id) === line.eventId);
    // JSON can say 1e400; JavaScript cannot, so the answer is written as text.
    const raw = JSON.stringify([{ ...event, volume: '__HUGE__', markets: event.markets.map((m) => ({ ...m, volumeNum: '__HUGE__' })) }])
      .replaceAll('"__HUGE__"', '1e400');
    await addFault({ path: '/events', status: 200, body: raw });
    try {
      const run = await service.rpc('settle_poly_stakes');
      assert.equal(run.error, null);
    } finally {
      await clearFaults();
    }
    assert.deepEqual((await stakesOf(member, line)).map((s) => s.result), ['LOSS']);
    const [row] = await sql(`select volume, outcome_lines -> 0 -> 'volume' as line_volume, is_active
                               from public.market_events where external_id = $1`, [line.eventId]);
    assert.deepEqual(row, { volume: null, line_volume: null, is_active: false });
  });

  it('settles a backlog of 250 resolved lines in one scheduled run, every payout exact', async () => {
    const member = await newMember();
    await generateEvents(250, 1);
    const generated = (await catalogueEvents()).filter((e) => Number(e.id) >= 200000 && Number(e.id) < 300000);
    assert.equal(generated.length, 250);
    await sql('select private.mirror_event(e) from jsonb_array_elements($1::jsonb) e', [JSON.stringify(generated)]);
    const lines = generated.map((e, i) => ({ eventId: String(e.id), marketId: String(e.markets[0].id), side: i % 2 ? 'NO' : 'YES' }));
    // Entry 0.25: YES wins 10 / 0.25 = 40; NO wins round(10 / 0.75) = 13.
    for (const line of lines) await storedStake(member, line, 10, 0.25, line.side);
    await patchCatalogue(lines.map((l, i) => ({ op: 'resolved', market: l.marketId, winner: i % 4 < 2 ? 'YES' : 'NO' })));
    await setBalance(member.id, 0);

    await sql('call private.settle_poly_stakes()');
    const rows = await sql(`select reference_key, result, payout::int as payout from public.game_transactions
                             where user_id = $1 and transaction_type in ('POLY_YES', 'POLY_NO')`, [member.id]);
    const expected = new Map(lines.map((l, i) => {
      const won = (l.side === 'YES') === (i % 4 < 2);
      return [l.marketId, won ? ['WIN', l.side === 'YES' ? 40 : 13] : ['LOSS', 0]];
    }));
    assert.equal(rows.length, 250);
    for (const row of rows) assert.deepEqual([row.result, row.payout], expected.get(row.reference_key), row.reference_key);
    const total = [...expected.values()].reduce((sum, [, payout]) => sum + payout, 0);
    assert.equal(await balanceOf(member.id), BigInt(total));
  });
});
