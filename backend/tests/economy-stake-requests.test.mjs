import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import { before, describe, it } from 'node:test';
import { newMember, sql } from './helpers.mjs';
import { newLine, resetCatalogue } from './catalogue.mjs';

const setBalance = (id, balance) => sql('update public.game_balances set balance = $2 where user_id = $1', [id, balance]);
const balanceOf = async (id) => (await sql('select balance::int from public.game_balances where user_id = $1', [id]))[0].balance;
const stakeCount = async (id) => (await sql(`select count(*)::int as n from public.game_transactions
                                               where user_id = $1 and transaction_type in ('POLY_YES', 'POLY_NO')`, [id]))[0].n;

describe('keyed stake requests', () => {
  let line;

  before(async () => {
    await resetCatalogue();
    line = await newLine();
  });

  const stake = (member, amount, key, terms = {}) => member.client.rpc('atomic_stake_ingest', {
    p_market: { external_id: terms.eventId ?? line.eventId }, p_side: terms.side ?? 'YES', p_amount: amount,
    p_gamma_market_id: terms.marketId === undefined ? line.marketId : terms.marketId, p_request_key: key,
  });

  it('answers a repeated key with the first answer and debits once, also when the repeats overlap', async () => {
    const member = await newMember();
    await setBalance(member.id, 1000);
    const key = crypto.randomUUID();
    const first = await stake(member, 100, key);
    assert.equal(first.error, null);
    assert.deepEqual(first.data, { balance: 900 });
    const repeats = await Promise.all([stake(member, 100, key), stake(member, 100, key), stake(member, 100, key)]);
    for (const repeat of repeats) assert.deepEqual([repeat.error, repeat.data], [null, { balance: 900 }]);

    const overlapKey = crypto.randomUUID();
    const overlapping = await Promise.all(Array.from({ length: 5 }, () => stake(member, 50, overlapKey)));
    for (const answer of overlapping) assert.deepEqual([answer.error, answer.data], [null, { balance: 850 }]);
    assert.deepEqual([await balanceOf(member.id), await stakeCount(member.id)], [850, 2]);

    // Each attempt's own key stakes again, as does a stake without a key.
    assert.deepEqual((await stake(member, 10, crypto.randomUUID())).data, { balance: 840 });
    assert.deepEqual((await stake(member, 10, null)).data, { balance: 830 });
  });

  it('keeps no answer for a refused stake, so a retry with the key may succeed', async () => {
    const member = await newMember();
    await setBalance(member.id, 20);
    const key = crypto.randomUUID();
    assert.ok((await stake(member, 50, key)).error);
    await setBalance(member.id, 60);
    assert.deepEqual((await stake(member, 50, key)).data, { balance: 10 });
    assert.equal(await stakeCount(member.id), 1);
  });

  it('refuses a repeated key with other terms, staking nothing, and still answers the identical repeat', async () => {
    const member = await newMember();
    await setBalance(member.id, 1000);
    const other = await newLine();
    const key = crypto.randomUUID();
    assert.deepEqual((await stake(member, 100, key)).data, { balance: 900 });
    const cases = [
      { name: 'other amount', amount: 200 },
      { name: 'other side', amount: 100, terms: { side: 'NO' } },
      { name: 'other event', amount: 100, terms: other },
      { name: 'no line named', amount: 100, terms: { marketId: null } },
    ];
    for (const c of cases) {
      const answer = await stake(member, c.amount, key, c.terms);
      assert.equal(answer.data, null, c.name);
      assert.match(answer.error?.message ?? '', /already made with other terms/, c.name);
    }
    assert.deepEqual((await stake(member, 100, key)).data, { balance: 900 }, 'the identical repeat');
    assert.deepEqual([await balanceOf(member.id), await stakeCount(member.id)], [900, 1]);
  });

  it('keeps keys per member and refuses a malformed key', async () => {
    const [one, two] = await Promise.all([newMember(), newMember()]);
    await Promise.all([setBalance(one.id, 100), setBalance(two.id, 100)]);
    const key = crypto.randomUUID();
    assert.deepEqual((await stake(one, 30, key)).data, { balance: 70 });
    assert.deepEqual((await stake(two, 40, key)).data, { balance: 60 });
    const bad = await stake(one, 30, 'no spaces!');
    assert.match(bad.error?.message ?? '', /Invalid stake request key/);
    assert.equal(await balanceOf(one.id), 70);
  });
});
