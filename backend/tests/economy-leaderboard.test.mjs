import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import { after, before, describe, it } from 'node:test';
import { newMember, serviceClient, sql } from './helpers.mjs';
import { newLine, patchCatalogue, resetCatalogue } from './catalogue.mjs';

// The board as the stake records give it: profit over settled stakes, best first,
// equal profits by joining order.
const boardFromStakes = () => sql(`
  select u.id, coalesce(sum(case t.result when 'WIN' then t.payout - t.amount when 'LOSS' then -t.amount else 0 end), 0)::text as profit,
         coalesce(sum(t.amount), 0)::text as volume
    from public.users u
    left join public.game_transactions t on t.user_id = u.id and t.transaction_type in ('POLY_YES', 'POLY_NO')
   group by u.id, u.created_at
   order by coalesce(sum(case t.result when 'WIN' then t.payout - t.amount when 'LOSS' then -t.amount else 0 end), 0) desc,
            u.created_at, u.id`);

async function readWholeBoard(client) {
  const rows = [];
  for (let offset = 0; ; offset += 100) {
    const { data, error } = await client.rpc('get_global_desk_internal_rows', { p_offset: offset, p_limit: 100 });
    assert.equal(error, null);
    rows.push(...data);
    if (data.length < 100) return rows;
  }
}

describe('leaderboard at scale', () => {
  const tag = crypto.randomBytes(3).toString('hex');
  let target;

  before(async () => {
    await resetCatalogue();
  });

  after(async () => {
    await sql('delete from public.users where id like $1 or id = $2', [`lb_${tag}_%`, target?.id ?? '']);
    await resetCatalogue();
  });

  it('ranks a member 1,050th of 1,100 and reaches it page by page, with ties in joining order', async () => {
    target = await newMember();
    const line = await newLine();
    const stake = 2_000_000_000;
    await sql('update public.game_balances set balance = $2 where user_id = $1', [target.id, stake]);
    const staked = await target.client.rpc('atomic_stake_ingest', {
      p_market: { external_id: line.eventId }, p_side: 'YES', p_amount: stake, p_gamma_market_id: line.marketId,
    });
    assert.equal(staked.error, null);

    // 1,099 others, all joined before the target: 1,048 above it, one level with it
    // (joined earlier, so ahead), 50 below; every second pair shares a profit.
    const [{ ahead }] = await sql(`select count(*)::int as ahead from (
        select t.user_id from public.game_transactions t where t.transaction_type in ('POLY_YES', 'POLY_NO')
         group by t.user_id
        having sum(case t.result when 'WIN' then t.payout - t.amount when 'LOSS' then -t.amount else 0 end) >= 2000000000) x`);
    await sql(`insert into public.users (id, display_name, username, created_at)
               select 'lb_' || $1 || '_' || i, 'lb ' || i, 'lb' || $1 || '_' || i, now() - interval '1 hour' + i * interval '1 ms'
                 from generate_series(1, 1099) i`, [tag]);
    await sql(`insert into public.game_transactions (user_id, game_id, amount, transaction_type, reference_id, reference_key,
                                                     stake_entry_yes_price, settled_at, result, payout)
               select 'lb_' || $1 || '_' || i, private.poly_terminal_game_id(), 10, 'POLY_YES', e.id, $2, 0.5, now(), 'WIN',
                      10 + case when i <= 1048 then 3000000000 + (1048 - i) / 2 * 1000
                                when i = 1049 then $3::bigint
                                else 1000000000 + (1099 - i) end
                 from generate_series(1, 1099) i, public.market_events e where e.external_id = $4`,
              [tag, line.marketId, stake, line.eventId]);

    const service = serviceClient();
    await patchCatalogue({ op: 'resolved', market: line.marketId, winner: 'YES' });
    assert.equal((await service.rpc('settle_poly_stakes')).error, null);

    const expected = await boardFromStakes();
    const board = await readWholeBoard(target.client);
    assert.equal(board.length, expected.length);
    // The scheduled settlement may pay other members' stakes meanwhile; this test's members it never touches.
    const ours = (id) => id === target.id || id.startsWith(`lb_${tag}_`);
    assert.deepEqual(board.filter((r) => ours(r.user_id)).map((r) => [r.user_id, String(r.total_profit), String(r.volume)]),
      expected.filter((r) => ours(r.id)).map((r) => [r.id, r.profit, r.volume]));
    const rank = ahead + 1050;
    assert.equal(board[rank - 1].user_id, target.id);
    assert.equal(board[rank - 2].user_id, `lb_${tag}_1049`, 'the member level with it joined earlier');
    assert.deepEqual([Number(board[rank - 1].total_profit), Number(board[rank - 1].liquid_balance), Number(board[rank - 1].volume)],
      [stake, 2 * stake, stake]);

    const page = await target.client.rpc('get_global_desk_internal_rows', { p_offset: rank - 5, p_limit: 12 });
    assert.equal(page.data.length, 12);
    assert.equal(page.data[4].user_id, target.id);
    assert.deepEqual(Object.keys(page.data[0]).sort(), ['avatar_url', 'liquid_balance', 'total_profit', 'user_id', 'username', 'volume']);

    const standing = await target.client.rpc('get_global_desk_standing');
    assert.equal(standing.error, null);
    assert.deepEqual([standing.data.member_rank, standing.data.member_count, Number(standing.data.total_profit)],
      [rank, expected.length, stake]);
  });

  it('answers pages of at most 100 rows and no standing to a caller without a profile', async () => {
    const member = await newMember();
    const wide = await member.client.rpc('get_global_desk_internal_rows', { p_offset: 0, p_limit: 5000 });
    assert.equal(wide.data.length, 100);
    const bare = await newMember({ profile: false });
    const standing = await bare.client.rpc('get_global_desk_standing');
    assert.equal(standing.data.member_rank, null);
  });
});
