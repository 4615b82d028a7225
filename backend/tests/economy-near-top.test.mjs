// Balances and running totals at the edge of the 64-bit range: every movement either lands in
// full, with its records saying what the balance received, or is refused with its reason.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { newMember, serviceClient, sql } from './helpers.mjs';
import { newLine, patchCatalogue, resetCatalogue } from './catalogue.mjs';
import { createCheckout, notify, paymentNotice, plan } from './payments.mjs';

const TOP = 2n ** 63n - 1n;

async function moneyOf(member) {
  const [row] = await sql(`select balance::text, total_earned::text, total_spent::text
                             from public.game_balances where user_id = $1`, [member.id]);
  return { balance: BigInt(row.balance), earned: BigInt(row.total_earned), spent: BigInt(row.total_spent) };
}

// Sets what is given; the totals are written as text so that any stored type takes them.
const setMoney = (member, { balance = null, earned = null, spent = null }) =>
  sql(`update public.game_balances
          set balance = coalesce($2::numeric, balance), total_earned = coalesce($3::numeric, total_earned),
              total_spent = coalesce($4::numeric, total_spent)
        where user_id = $1`, [member.id, balance?.toString() ?? null, earned?.toString() ?? null, spent?.toString() ?? null]);

const movements = async (member, type) => (await sql(
  `select amount::text from public.game_transactions where user_id = $1 and transaction_type = $2 order by created_at`,
  [member.id, type])).map((r) => BigInt(r.amount));

// A new catalogue event, mirrored.
async function freshLine() {
  const line = await newLine();
  const mirrored = await serviceClient().rpc('mirror_market_event', { p_external_id: line.eventId });
  assert.ok(mirrored.data, JSON.stringify(mirrored.error));
  return line;
}

const stake = (member, line, amount) => member.client.rpc('atomic_stake_ingest', {
  p_market: { external_id: line.eventId }, p_side: 'YES', p_amount: Number(amount), p_gamma_market_id: line.marketId,
});

// An open stake as stored, without touching the balance.
const storedStake = (member, line, amount, entry = 0.5) => sql(
  `insert into public.game_transactions
     (user_id, game_id, amount, transaction_type, reference_id, reference_key, stake_entry_yes_price, created_at)
   select $1, private.poly_terminal_game_id(), $2::bigint, 'POLY_YES', e.id, $3, $4, clock_timestamp()
     from public.market_events e where e.external_id = $5`,
  [member.id, amount.toString(), line.marketId, entry, line.eventId]);

describe('money near the 64-bit top', () => {
  const members = [];
  const member = async () => {
    const m = await newMember();
    members.push(m);
    return m;
  };

  before(resetCatalogue);

  after(async () => {
    // Nobody else's figures (the staff console's lists) may meet these balances.
    await sql('delete from public.users where id = any($1)', [members.map((m) => m.id)]);
    await resetCatalogue();
  });

  it('records a won stake as what the balance received when the balance cannot take it whole', async () => {
    const [whale, beside] = [await member(), await member()];
    const line = await freshLine();
    await setMoney(beside, { balance: 1000n });
    assert.equal((await stake(beside, line, 100)).error, null);
    // Stakes at 0.5 win twice their amount: 8·10^17 and 200 are due, 3·10^17 fit.
    await storedStake(whale, line, 4n * 10n ** 17n);
    await storedStake(whale, line, 100n);
    const room = 3n * 10n ** 17n;
    await setMoney(whale, { balance: TOP - room, earned: TOP - 10n });
    const before = await moneyOf(whale);

    await patchCatalogue({ op: 'resolved', market: line.marketId, winner: 'YES' });
    const run = await serviceClient().rpc('settle_poly_stakes');
    assert.equal(run.error, null);
    assert.equal(run.data.failed_lines, 0);

    const after = await moneyOf(whale);
    const stakes = await sql(`select amount::text, result, payout::text from public.game_transactions
                               where user_id = $1 and transaction_type = 'POLY_YES' order by created_at`, [whale.id]);
    assert.deepEqual(stakes.map((s) => [s.amount, s.result, s.payout]),
      [['400000000000000000', 'WIN', room.toString()], ['100', 'WIN', '0']]);
    assert.deepEqual(await movements(whale, 'POLY_PAYOUT'), [room]);
    assert.equal(after.balance, TOP);
    assert.equal(after.balance - before.balance, room);
    assert.equal(after.earned - before.earned, room, 'the running total takes the credit whole, past the 64-bit top');
    assert.equal((await moneyOf(beside)).balance, 900n + 200n);
  });

  it('takes stakes whose running total passes the top, and refuses one whose win the balance cannot take', async () => {
    const [spender, full] = [await member(), await member()];
    const line = await freshLine();
    await setMoney(spender, { balance: 1000n, spent: TOP - 10n });
    const taken = await stake(spender, line, 100);
    assert.equal(taken.error, null);
    assert.deepEqual(await moneyOf(spender), { balance: 900n, earned: 0n, spent: TOP + 90n });

    await setMoney(full, { balance: TOP - 100n });
    const cases = [
      // After the debit the balance has 10^17 + 100 of room; the win is 2·10^17.
      { amount: 10n ** 17n, refused: /balance cannot take this stake's win/ },
      // Room 150, win 100.
      { amount: 50n, refused: null },
    ];
    for (const c of cases) {
      const before = await moneyOf(full);
      const answer = await stake(full, line, c.amount);
      if (c.refused) {
        assert.match(answer.error?.message ?? '', c.refused, String(c.amount));
        assert.deepEqual(await moneyOf(full), before, String(c.amount));
      } else {
        assert.equal(answer.error, null, String(c.amount));
        assert.equal((await moneyOf(full)).balance, before.balance - c.amount);
      }
    }
    assert.deepEqual(await movements(full, 'POLY_YES'), [50n]);

    // A price so small that the win passes any float: refused as too large a win, not an error.
    await patchCatalogue({ op: 'prices', market: line.marketId, prices: ['1e-300', '1'] });
    await setMoney(spender, { balance: 10n ** 10n });
    const tiny = await stake(spender, line, 10n ** 9n);
    assert.match(tiny.error?.message ?? '', /could win more than a balance can hold/);
    assert.equal((await moneyOf(spender)).balance, 10n ** 10n);
  });

  it('records every paid pack: credited whole, or refused with its reason when the balance cannot take it', async () => {
    const [earner, full] = [await member(), await member()];
    await setMoney(earner, { earned: TOP - 5n });
    await setMoney(full, { balance: TOP - 5n });
    const pack = 100000n;
    const cases = [
      { who: earner, status: 'credited', reason: null, credited: pack },
      { who: full, status: 'refused', reason: 'balance_full', credited: 0n },
    ];
    for (const c of cases) {
      const before = await moneyOf(c.who);
      const checkout = (await createCheckout(c.who.client, { plan_id: plan(10) })).body;
      const notice = paymentNotice({ sessionId: checkout.session_id });
      const answer = await notify(notice);
      assert.deepEqual([answer.status, answer.body?.status], [200, c.status], c.status);
      const [row] = await sql('select user_id, amount::text, status, reason from private.payments where payment_id = $1', [notice.data.id]);
      assert.deepEqual(row, { user_id: c.who.id, amount: pack.toString(), status: c.status, reason: c.reason }, c.status);
      const after = await moneyOf(c.who);
      assert.equal(after.balance - before.balance, c.credited, c.status);
      assert.equal(after.earned - before.earned, c.credited, c.status);
      assert.deepEqual(await movements(c.who, 'ZORVA_PURCHASE'), c.credited ? [c.credited] : [], c.status);
      // The provider's repeat of the notice changes nothing.
      assert.deepEqual([(await notify(notice)).body?.status, await moneyOf(c.who)], ['duplicate', after], c.status);
    }
  });

  it('answers net worth, exposure, the staff console and the loyalty reward near the top', async () => {
    const [rich, staker, earner, staff] = [await member(), await member(), await member(), await member()];
    await sql('update public.users set is_admin = true where id = $1', [staff.id]);
    const line = await freshLine();
    await setMoney(rich, { balance: TOP - 10n });
    await storedStake(rich, line, 1000n);
    await storedStake(staker, line, TOP - 1n);
    await storedStake(staker, line, TOP - 1n);

    const worth = await staff.client.rpc('get_user_bunker_net_worth', { p_user_id: rich.id });
    assert.equal(worth.error, null);
    assert.equal(worth.data, Number(TOP + 990n));

    const exposure = await staker.client.rpc('get_poly_portfolio_exposure');
    assert.equal(exposure.error, null);
    assert.equal(exposure.data, Number(2n * (TOP - 1n)));

    const snapshot = await staff.client.rpc('admin_command_center_snapshot');
    assert.equal(snapshot.error, null);
    const whale = snapshot.data.top_whales.find((w) => w.username === staker.username);
    assert.deepEqual(whale, { username: staker.username, rank_label: 'TRILLIONAIRE', net_display: '$18,446,744,073,709,551,612' });
    assert.equal(snapshot.data.top_whales.find((w) => w.username === rich.username)?.net_display, '$9,223,372,036,854,776,797');

    await setMoney(earner, { earned: TOP - 10n });
    const claimed = await earner.client.rpc('claim_zorva_loyalty_daily_reward');
    assert.equal(claimed.data?.ok, true, JSON.stringify(claimed));
    assert.deepEqual(await moneyOf(earner), { balance: 1000n, earned: TOP + 990n, spent: 0n });

    const refused = await rich.client.rpc('claim_zorva_loyalty_daily_reward');
    assert.equal(refused.data?.ok, false, JSON.stringify(refused));
    assert.match(refused.data.error, /balance cannot take this reward/);
    assert.equal((await moneyOf(rich)).balance, TOP - 10n);
    assert.deepEqual(await movements(rich, 'LOYALTY_REWARD'), []);
    const state = await rich.client.rpc('get_zorva_loyalty_state');
    assert.deepEqual([state.data.claimed_count, state.data.can_claim], [0, true], 'a refused claim uses no slot');
  });
});
