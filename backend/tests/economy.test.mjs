import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import { after, before, describe, it } from 'node:test';
import { newClient, newMember, serviceClient, sleep, sql, waitUntil } from './helpers.mjs';
import { addFault, catalogueUrl, clearFaults, clearRequests, newLine, patchCatalogue, recordedRequests, resetCatalogue } from './catalogue.mjs';

const CHECK_FAILED = 'Could not check this market with the catalogue. Try again in a moment.';

async function setBalance(userId, balance) {
  await sql('update public.game_balances set balance = $2 where user_id = $1', [userId, balance]);
}

async function balanceOf(userId) {
  const rows = await sql('select balance::int as balance from public.game_balances where user_id = $1', [userId]);
  return rows[0]?.balance ?? null;
}

async function stakesOf(userId) {
  return sql(`select transaction_type, amount::int as amount, reference_id::text as reference_id, reference_key,
                     stake_entry_yes_price, result, payout::int as payout, settled_at
                from public.game_transactions where user_id = $1 and transaction_type in ('POLY_YES', 'POLY_NO')
               order by created_at`, [userId]);
}

const stake = (member, args) => member.client.rpc('atomic_stake_ingest', {
  p_market: { external_id: args.eventId, title: 'anything' },
  p_side: args.side ?? 'YES',
  p_amount: args.amount ?? 100,
  p_gamma_market_id: args.line ?? null,
});

describe('game economy', () => {
  let a;
  let b;
  let anon;
  let service;

  before(async () => {
    await resetCatalogue();
    [a, b] = await Promise.all([newMember(), newMember()]);
    anon = newClient();
    service = serviceClient();
  });

  after(async () => {
    await Promise.all([a.client.removeAllChannels(), b.client.removeAllChannels()]);
    await clearFaults();
    await resetCatalogue();
  });

  it('gives every new profile a balance row at zero and the stake game a row', async () => {
    const own = await a.client.from('game_balances').select('user_id, balance, total_earned, total_spent').eq('user_id', a.id).single();
    assert.equal(own.error, null);
    assert.deepEqual(own.data, { user_id: a.id, balance: 0, total_earned: 0, total_spent: 0 });
    const games = await anon.from('games').select('slug');
    assert.deepEqual(games.data, [{ slug: 'poly_terminal' }]);
  });

  describe('stakes', () => {
    it('takes the mirror and the price from the catalogue, whatever p_market says', async () => {
      await setBalance(a.id, 1000);
      const { data, error } = await a.client.rpc('atomic_stake_ingest', {
        p_market: {
          external_id: ' 90001 ', title: 'Forged title', outcomes: ['A', 'B'], outcome_prices: ['0.01', '0.99'],
          outcome_lines: [{ gammaMarketId: '501', outcome_prices: ['0.01', '0.99'] }], is_active: true,
        },
        p_side: 'NO',
        p_amount: 250,
        p_gamma_market_id: '501',
      });
      assert.equal(error, null);
      assert.deepEqual(data, { balance: 750 });
      const [row] = await stakesOf(a.id);
      assert.equal(row.transaction_type, 'POLY_NO');
      assert.equal(row.amount, 250);
      assert.equal(row.reference_key, '501');
      assert.equal(row.stake_entry_yes_price, 0.62);
      const mirror = await a.client.from('market_events').select('id, title, outcome_prices').eq('external_id', '90001').single();
      assert.equal(mirror.data.id, row.reference_id);
      assert.equal(mirror.data.title, 'Will the Fed cut interest rates in January?');
      assert.deepEqual(mirror.data.outcome_prices, ['0.62', '0.38']);
    });

    it('prices the stake at the catalogue\'s price of that moment', async () => {
      const { eventId, marketId } = await newLine();
      await setBalance(a.id, 100);
      await patchCatalogue({ op: 'prices', market: marketId, prices: ['0.2', '0.8'] });
      assert.equal((await stake(a, { eventId, amount: 10 })).error, null);
      const rows = await stakesOf(a.id);
      assert.equal(rows.at(-1).stake_entry_yes_price, 0.2);
    });

    it('stakes the displayed market when no line is chosen', async () => {
      await setBalance(a.id, 100);
      const { error } = await stake(a, { eventId: '90002', amount: 5 });
      assert.equal(error, null);
      const rows = await stakesOf(a.id);
      // The top candidate (512) has no prices: the displayed line is the next by volume.
      assert.equal(rows.at(-1).reference_key, '511');
      assert.equal(rows.at(-1).stake_entry_yes_price, 0.31);
    });

    it('refuses with the exact text and leaves the balance and the ledger as they were', async () => {
      await setBalance(a.id, 500);
      const before = (await stakesOf(a.id)).length;
      const cases = [
        [{ eventId: '90001', side: 'yes' }, 'Side must be YES or NO.'],
        [{ eventId: '90001', side: 'MAYBE' }, 'Side must be YES or NO.'],
        [{ eventId: '90001', amount: 0 }, 'Stake must be at least 1.'],
        [{ eventId: '90001', amount: -5 }, 'Stake must be at least 1.'],
        [{ eventId: '   ' }, 'Market external_id is required.'],
        [{ eventId: '90001 OR 1=1' }, 'Market not found in the catalogue.'],
        [{ eventId: '99999999' }, 'Market not found in the catalogue.'],
        [{ eventId: '90010' }, 'Market not found in the catalogue.'],
        [{ eventId: '90004' }, 'This market is closed for stakes.'],
        [{ eventId: '90002', line: '514' }, 'This outcome is not open for stakes.'],
        [{ eventId: '90002', line: '512' }, 'This outcome is not open for stakes.'],
        [{ eventId: '90002', line: '501' }, 'This outcome is not open for stakes.'],
        [{ eventId: '90002', line: '../x' }, 'This outcome is not open for stakes.'],
        [{ eventId: '90001', amount: 501 }, 'Insufficient ZORVA balance.'],
      ];
      for (const [args, message] of cases) {
        const { data, error } = await stake(a, args);
        assert.equal(error?.message, message, JSON.stringify(args));
        assert.equal(data, null);
      }
      const anonymous = await anon.rpc('atomic_stake_ingest', {
        p_market: { external_id: '90001' }, p_side: 'YES', p_amount: 1, p_gamma_market_id: null,
      });
      assert.equal(anonymous.error?.message, 'Not signed in.');
      assert.equal(await balanceOf(a.id), 500);
      assert.equal((await stakesOf(a.id)).length, before);
    });

    it('refuses when the catalogue cannot be checked', async () => {
      await setBalance(a.id, 500);
      for (const fault of [{ status: 503 }, { status: 429 }]) {
        await addFault({ path: '/events', ...fault, times: 1 });
        const { error } = await stake(a, { eventId: '90001' });
        assert.equal(error?.message, CHECK_FAILED);
      }
      await clearFaults();
      assert.equal(await balanceOf(a.id), 500);
    });

    it('never overdraws under concurrent stakes by one member', async () => {
      const { eventId } = await newLine();
      await setBalance(b.id, 1000);
      const answers = await Promise.all(Array.from({ length: 15 }, () => stake(b, { eventId, amount: 100 })));
      const placed = answers.filter((r) => r.error === null);
      assert.equal(placed.length, 10);
      for (const refused of answers.filter((r) => r.error)) assert.equal(refused.error.message, 'Insufficient ZORVA balance.');
      assert.deepEqual(placed.map((r) => r.data.balance).sort((x, y) => x - y), [0, 100, 200, 300, 400, 500, 600, 700, 800, 900]);
      assert.equal(await balanceOf(b.id), 0);
      assert.equal((await stakesOf(b.id)).filter((s) => s.reference_key !== null).length, 10);
      const exposure = await b.client.rpc('get_poly_portfolio_exposure');
      assert.equal(Number(exposure.data), 1000);
    });
  });

  describe('row rules', () => {
    it('lets members read only their own balance and movements, and write none', async () => {
      await setBalance(a.id, 10);
      const own = await a.client.from('game_transactions').select('user_id');
      assert.ok(own.data.length > 0);
      assert.ok(own.data.every((r) => r.user_id === a.id));
      const theirs = await a.client.from('game_balances').select('user_id').eq('user_id', b.id);
      assert.deepEqual(theirs.data, []);
      for (const client of [anon]) {
        for (const table of ['game_balances', 'game_transactions']) {
          const read = await client.from(table).select('*');
          assert.ok(read.error || read.data.length === 0, `${table} anonymous`);
        }
      }
      const writes = [
        () => a.client.from('game_balances').update({ balance: 1e9 }).eq('user_id', a.id),
        () => a.client.from('game_balances').insert({ user_id: crypto.randomUUID(), balance: 5 }),
        () => a.client.from('game_balances').delete().eq('user_id', a.id),
        () => a.client.from('game_transactions').insert({ user_id: a.id, amount: 5, transaction_type: 'LOYALTY_REWARD' }),
        () => a.client.from('game_transactions').update({ amount: 1 }).eq('user_id', a.id),
        () => a.client.from('game_transactions').delete().eq('user_id', a.id),
        () => a.client.from('market_events').update({ title: 'x' }).eq('external_id', '90001'),
        () => a.client.from('market_events').insert({ external_id: '1', title: 'x' }),
        () => a.client.from('poly_terminal_event_comments').insert({ user_id: a.id, gamma_event_external_id: '1', body: 'x' }),
        () => a.client.from('games').insert({ slug: 'x', name: 'x' }),
        () => anon.from('game_balances').update({ balance: 1 }).eq('user_id', a.id),
        () => service.from('game_balances').update({ balance: 1e9 }).eq('user_id', a.id),
      ];
      for (const write of writes) {
        const { error } = await write();
        assert.ok(error, write.toString());
      }
      assert.equal(await balanceOf(a.id), 10);
      const hidden = await a.client.schema('private').from('loyalty_state').select('*');
      assert.ok(hidden.error);
    });

    it('shows each caller exactly the rows it may read', async () => {
      await a.client.rpc('post_poly_terminal_event_comment', { p_gamma_event_external_id: '90001', p_body: 'visible to members' });
      const owners = async (client, table) => {
        const { data, error } = await client.from(table).select('user_id');
        return error ? null : [...new Set(data.map((r) => r.user_id))];
      };
      const cases = [
        [() => owners(a.client, 'game_balances'), [a.id]],
        [() => owners(b.client, 'game_balances'), [b.id]],
        [() => owners(anon, 'game_balances'), null],
        [() => owners(a.client, 'game_transactions'), [a.id]],
        [() => owners(b.client, 'game_transactions'), [b.id]],
        [() => owners(anon, 'game_transactions'), null],
        [async () => (await owners(b.client, 'poly_terminal_event_comments')).includes(a.id), true],
        [() => owners(anon, 'poly_terminal_event_comments'), null],
      ];
      for (const [read, expected] of cases) assert.deepEqual(await read(), expected, read.toString());
      // Any member's net worth is public to members; the exposure is always the caller's own.
      const [aWorth, bWorth] = await Promise.all([
        b.client.rpc('get_user_bunker_net_worth', { p_user_id: a.id }),
        a.client.rpc('get_user_bunker_net_worth', { p_user_id: a.id }),
      ]);
      assert.equal(aWorth.error, null);
      assert.equal(Number(aWorth.data), Number(bWorth.data));
      const [exposureA, exposureB] = await Promise.all([a.client.rpc('get_poly_portfolio_exposure'), b.client.rpc('get_poly_portfolio_exposure')]);
      const open = async (id) => (await stakesOf(id)).filter((t) => t.settled_at === null).reduce((sum, t) => sum + t.amount, 0);
      assert.deepEqual([Number(exposureA.data), Number(exposureB.data)], [await open(a.id), await open(b.id)]);
      const unknown = await a.client.rpc('get_user_bunker_net_worth', { p_user_id: 'nobody' });
      assert.equal(unknown.data, null);
    });

    it('answers every procedure to anonymous callers with a refusal or nothing of anyone', async () => {
      const calls = [
        ['get_poly_portfolio_exposure', {}],
        ['get_user_bunker_net_worth', { p_user_id: a.id }],
        ['get_global_desk_internal_rows', {}],
        ['settle_poly_stakes', {}],
      ];
      for (const [name, args] of calls) {
        const { error } = await anon.rpc(name, args);
        assert.ok(error, name);
      }
      const comment = await anon.rpc('post_poly_terminal_event_comment', { p_gamma_event_external_id: '90001', p_body: 'hi' });
      assert.equal(comment.error?.message, 'Not signed in.');
      for (const name of ['get_zorva_loyalty_state', 'claim_zorva_loyalty_daily_reward']) {
        const { data } = await anon.rpc(name);
        assert.equal(data.ok, false);
        assert.equal(data.error, 'not_authenticated');
      }
      const member = await a.client.rpc('settle_poly_stakes');
      assert.ok(member.error, 'members do not run settlement');
    });
  });

  describe('balance channel', () => {
    function listen(member, filterId) {
      const received = [];
      let status = null;
      member.client.realtime.setAuth(member.session.access_token);
      const channel = member.client
        .channel(`game-balances:${filterId}:${crypto.randomUUID()}`)
        .on('postgres_changes', { event: '*', schema: 'public', table: 'game_balances', filter: `user_id=eq.${filterId}` },
          (payload) => received.push(payload))
        .subscribe((s) => { status = s; });
      return { channel, received, ready: () => waitUntil(() => status === 'SUBSCRIBED') };
    }

    it('delivers the member\'s own changes to each of their channels and nothing to another member', async () => {
      const first = listen(a, a.id);
      const second = listen(a, a.id);
      const prying = listen(b, a.id);
      await Promise.all([first.ready(), second.ready(), prying.ready()]);
      await setBalance(a.id, 5000);
      const { eventId } = await newLine();
      assert.equal((await stake(a, { eventId, amount: 7 })).error, null);
      await waitUntil(() => first.received.some((p) => p.new?.balance === 4993) && second.received.some((p) => p.new?.balance === 4993));
      await a.client.removeChannel(first.channel);
      await setBalance(a.id, 4000);
      await waitUntil(() => second.received.some((p) => p.new?.balance === 4000));
      await sleep(300);
      assert.deepEqual(prying.received, []);
    });
  });

  describe('settlement', () => {
    it('pays winners stake plus net profit once, leaves losers, and updates exposure, net worth and the board', async () => {
      const [c, d] = await Promise.all([newMember(), newMember()]);
      const { eventId, marketId } = await newLine();
      await patchCatalogue({ op: 'prices', market: marketId, prices: ['0.25', '0.75'] });
      await Promise.all([setBalance(c.id, 1000), setBalance(d.id, 1000)]);
      assert.equal((await stake(c, { eventId, amount: 100, side: 'YES', line: marketId })).error, null);
      assert.equal((await stake(d, { eventId, amount: 100, side: 'NO', line: marketId })).error, null);
      assert.equal((await stake(d, { eventId, amount: 300, side: 'NO', line: marketId })).error, null);

      const netWorth = async (id) => Number((await a.client.rpc('get_user_bunker_net_worth', { p_user_id: id })).data);
      assert.equal(await netWorth(d.id), 1000);
      assert.equal(Number((await d.client.rpc('get_poly_portfolio_exposure')).data), 400);

      // Unresolved: nothing settles.
      await service.rpc('settle_poly_stakes');
      assert.ok((await stakesOf(c.id)).every((s) => s.settled_at === null));

      await patchCatalogue({ op: 'resolved', market: marketId, winner: 'YES' });
      const runs = await Promise.all([service.rpc('settle_poly_stakes'), service.rpc('settle_poly_stakes'), service.rpc('settle_poly_stakes')]);
      for (const run of runs) assert.equal(run.error, null);
      await service.rpc('settle_poly_stakes');

      // YES at 0.25: 100 / 0.25 - 100 = 300 net, paid 400.
      assert.equal(await balanceOf(c.id), 900 + 400);
      assert.equal(await balanceOf(d.id), 600);
      const [won] = await stakesOf(c.id);
      assert.equal(won.result, 'WIN');
      assert.equal(won.payout, 400);
      assert.ok((await stakesOf(d.id)).every((s) => s.result === 'LOSS' && s.payout === 0));
      const payouts = await sql(`select count(*)::int as n from public.game_transactions where user_id = $1 and transaction_type = 'POLY_PAYOUT'`, [c.id]);
      assert.equal(payouts[0].n, 1);

      assert.equal(Number((await d.client.rpc('get_poly_portfolio_exposure')).data), 0);
      assert.equal(await netWorth(c.id), 1300);
      assert.equal(await netWorth(d.id), 600);
      // Each member's row of the board, read at the member's own rank (a loss ranks below every
      // member without stakes, however many there are).
      const board = {};
      for (const member of [c, d]) {
        const { data: standing } = await member.client.rpc('get_global_desk_standing');
        const { data } = await a.client.rpc('get_global_desk_internal_rows', { p_offset: standing.member_rank - 1, p_limit: 1 });
        board[member.id] = data.find((r) => r.user_id === member.id);
      }
      const rowOf = (id) => board[id];
      assert.deepEqual(
        { profit: Number(rowOf(c.id).total_profit), liquid: Number(rowOf(c.id).liquid_balance), volume: Number(rowOf(c.id).volume) },
        { profit: 300, liquid: 1300, volume: 100 });
      assert.deepEqual(
        { profit: Number(rowOf(d.id).total_profit), liquid: Number(rowOf(d.id).liquid_balance), volume: Number(rowOf(d.id).volume) },
        { profit: -400, liquid: 600, volume: 400 });
      assert.deepEqual(Object.keys(rowOf(c.id)).sort(), ['avatar_url', 'liquid_balance', 'total_profit', 'user_id', 'username', 'volume']);

      const mirror = await a.client.from('market_events').select('is_active, outcome_prices').eq('external_id', eventId).single();
      assert.equal(mirror.data.is_active, false);
      assert.deepEqual(mirror.data.outcome_prices, ['1', '0']);
    });

    it('runs every minute, and the mirror refresher reads rows with open stakes first', async () => {
      const jobs = await sql(`select jobname, schedule, command from cron.job where jobname in ('settle-poly-stakes', 'refresh-market-mirror') order by jobname`);
      assert.deepEqual(jobs.map((j) => [j.jobname, j.schedule]), [['refresh-market-mirror', '* * * * *'], ['settle-poly-stakes', '* * * * *']]);
      assert.match(jobs[1].command, /private\.settle_poly_stakes\(\)/);

      const c = await newMember();
      const { eventId } = await newLine();
      await setBalance(c.id, 10);
      assert.equal((await stake(c, { eventId, amount: 10 })).error, null);
      // An unstaked row read long ago would otherwise come first.
      assert.equal((await service.rpc('mirror_market_event', { p_external_id: '90003' })).error, null);
      await sql(`update private.market_event_reads r set read_at = case
                   when e.external_id = '90003' then now() - interval '1 day' else now() end
                   from public.market_events e where e.id = r.market_event_id`);
      await clearRequests();
      assert.equal((await service.rpc('refresh_market_mirror')).error, null);
      const reads = (await recordedRequests('/events')).map((r) => new URLSearchParams(r.query).get('id'));
      const staked = (await sql(`select distinct e.external_id from public.market_events e join public.game_transactions t
                                   on t.reference_id = e.id where t.settled_at is null and e.is_active
                                  and t.transaction_type in ('POLY_YES', 'POLY_NO')`)).map((r) => r.external_id);
      assert.ok(staked.includes(eventId));
      assert.deepEqual(new Set(reads.slice(0, staked.length)), new Set(staked));
      assert.ok(reads.indexOf('90003') >= staked.length);
    });

    it('leaves a resolved line without a winner open', async () => {
      const c = await newMember();
      const { eventId, marketId } = await newLine();
      await setBalance(c.id, 100);
      assert.equal((await stake(c, { eventId, amount: 50, line: marketId })).error, null);
      // Resolved with a close pair: no winner by the price rule.
      await patchCatalogue({ op: 'resolved', market: marketId, winner: 'YES' });
      await patchCatalogue({ op: 'prices', market: marketId, prices: ['0.51', '0.49'] });
      await service.rpc('settle_poly_stakes');
      const [open] = await stakesOf(c.id);
      assert.equal(open.settled_at, null);
      assert.equal(await balanceOf(c.id), 50);
      assert.equal(Number((await c.client.rpc('get_poly_portfolio_exposure')).data), 50);
    });
    it('settles nothing while the catalogue fails, and pays on the next run', async () => {
      const c = await newMember();
      const { eventId, marketId } = await newLine();
      await setBalance(c.id, 100);
      assert.equal((await stake(c, { eventId, amount: 40, side: 'NO', line: marketId })).error, null);
      // The fault stands until cleared and comes before the resolution: the scheduled run may
      // read the catalogue at any moment too, and must neither pay nor take the only failure.
      await addFault({ path: '/markets/*', status: 503 });
      await patchCatalogue({ op: 'resolved', market: marketId, winner: 'NO' });
      const failed = await service.rpc('settle_poly_stakes');
      assert.equal(failed.data.stopped, true);
      assert.equal((await stakesOf(c.id))[0].settled_at, null);
      await clearFaults();
      await service.rpc('settle_poly_stakes');
      const [paid] = await stakesOf(c.id);
      // NO at an entry of 0.5: 40 / 0.5 - 40 = 40 net.
      assert.deepEqual([paid.result, paid.payout], ['WIN', 80]);
      assert.equal(await balanceOf(c.id), 60 + 80);
    });
  });

  describe('comments', () => {
    it('stores the trimmed text for the caller at the server\'s time and enforces the length', async () => {
      const event = `7${Date.now()}`;
      await sql("insert into public.market_events (external_id, title) values ($1, 'Comment probe')", [event]);
      const cases = [
        ['   ', 'Comment must be 1–2000 characters.'],
        ['x'.repeat(2001), 'Comment must be 1–2000 characters.'],
        ['😀'.repeat(1001), 'Comment must be 1–2000 characters.'],
      ];
      for (const [body, message] of cases) {
        const { error } = await a.client.rpc('post_poly_terminal_event_comment', { p_gamma_event_external_id: event, p_body: body });
        assert.equal(error?.message, message);
      }
      const missing = await a.client.rpc('post_poly_terminal_event_comment', { p_gamma_event_external_id: '  ', p_body: 'hi' });
      assert.equal(missing.error?.message, 'Missing event.');
      for (const body of ['  first  ', '😀'.repeat(1000)]) {
        const { error } = await a.client.rpc('post_poly_terminal_event_comment', { p_gamma_event_external_id: ` ${event} `, p_body: body });
        assert.equal(error, null);
      }
      const { data } = await b.client
        .from('poly_terminal_event_comments')
        .select('body, created_at, user_id, users(username)')
        .eq('gamma_event_external_id', event)
        .order('created_at');
      assert.equal(data.length, 2);
      assert.equal(data[0].body, 'first');
      assert.equal(data[0].user_id, a.id);
      assert.equal(data[0].users.username, a.username);
      assert.ok(Math.abs(new Date(data[0].created_at).getTime() - Date.now()) < 60_000);
      const anonymous = await anon.from('poly_terminal_event_comments').select('id').eq('gamma_event_external_id', event);
      assert.ok(anonymous.error || anonymous.data.length === 0);
    });

    it('takes a comment on any event the catalogue knows, mirroring it, and refuses the ones it does not', async () => {
      // 90009 is a fixture event nobody stakes on: not in the mirror until a comment names it.
      const commentsOn = async (event) =>
        (await sql('select count(*)::int as n from public.poly_terminal_event_comments where gamma_event_external_id = $1', [event]))[0].n;
      const mirrored = async (event) => (await sql('select count(*)::int as n from public.market_events where external_id = $1', [event]))[0].n;
      await sql("delete from public.poly_terminal_event_comments where gamma_event_external_id = '90009'");
      await sql("delete from public.market_events where external_id = '90009'");
      const setOrigin = (origin) => sql("update private.settings set value = $1 where key = 'catalogue_origin'", [origin]);
      const couldNotCheck = 'Could not check this market with the catalogue. Try again in a moment.';
      const cases = [
        { name: 'unreachable catalogue', event: '90009', origin: 'http://127.0.0.1:9', error: couldNotCheck },
        { name: 'catalogue answering 503', event: '90009', fault: { path: '/events', status: 503, times: 1 }, error: couldNotCheck },
        { name: 'an id the catalogue does not know', event: `8${Date.now()}`, error: 'Market not found in the catalogue.' },
        { name: 'an id longer than any catalogue id', event: '9'.repeat(5000), error: 'Market not found in the catalogue.' },
        { name: 'a catalogue event nobody has staked on', event: '90009', error: null },
        { name: 'the same event, now mirrored', event: '90009', error: null },
      ];
      for (const c of cases) {
        const before = await commentsOn(c.event);
        if (c.fault) await addFault(c.fault);
        if (c.origin) await setOrigin(c.origin);
        let answer;
        try {
          answer = await a.client.rpc('post_poly_terminal_event_comment', { p_gamma_event_external_id: c.event, p_body: `on ${c.name}` });
        } finally {
          if (c.origin) await setOrigin(catalogueUrl);
          await clearFaults();
        }
        assert.equal(answer.error?.message ?? null, c.error, c.name);
        assert.equal(await commentsOn(c.event), before + (c.error ? 0 : 1), `${c.name}: comments stored`);
        assert.equal(await mirrored(c.event), c.error ? 0 : 1, `${c.name}: mirror row`);
      }
    });
  });

  describe('staff console figures', () => {
    it('fills the money and ranking keys from the economy tables', async () => {
      const staff = await newMember();
      const whale = await newMember();
      await sql('update public.users set is_admin = true where id = $1', [staff.id]);
      await setBalance(whale.id, 2_000_000_000);
      await sql(`insert into private.payments (payment_id, user_id, amount, status, created_at) values
                   ($1, $2, 10000, 'credited', now()),
                   ($3, $2, 50000, 'credited', now() - interval '3 days'),
                   ($4, null, 99999, 'unattributed', now()),
                   ($5, $2, 7000, 'credited', now() - interval '10 days')`,
        [`pay_${whale.id}_1`, whale.id, `pay_${whale.id}_2`, `pay_${whale.id}_3`, `pay_${whale.id}_4`]);
      const { data, error } = await staff.client.rpc('admin_command_center_snapshot');
      assert.equal(error, null);
      const [totals] = await sql(`select coalesce(sum(total_earned), 0)::bigint as earned, floor(avg(balance))::bigint as avg,
                                         (select coalesce(sum(amount), 0) from private.payments where status = 'credited')::bigint as paid
                                    from public.game_balances`);
      assert.equal(Number(data.total_zorva_distributed), Number(totals.earned));
      assert.equal(Number(data.avg_zorva_per_user), Number(totals.avg));
      assert.equal(Number(data.whop_credits_all_time), Number(totals.paid));
      assert.ok(Number(data.whop_credits_today) >= 10000 && Number(data.whop_credits_week) >= 60000);
      assert.ok(Number(data.packs_sold_week) >= 2 && Number(data.whop_prev_7d) >= 7000);
      assert.equal(data.whop_chart.length, 14);
      assert.ok(data.recent_purchases.some((p) => p.username === whale.username && Number(p.credits) === 10000));
      assert.ok(data.recent_purchases.every((p) => p.username), 'unattributed payments name nobody');
      assert.deepEqual(data.top_whales[0], { username: whale.username, rank_label: 'BILLIONAIRE', net_display: '$2,000,000,000' });
      assert.ok(data.top10_leaderboard.length <= 10);
      assert.deepEqual(data.top10_leaderboard.map((r) => r.rank), data.top10_leaderboard.map((_, i) => i + 1));
      await sql('delete from private.payments where user_id = $1', [whale.id]);
      await sql(`delete from private.payments where payment_id = $1`, [`pay_${whale.id}_3`]);
      await setBalance(whale.id, 0);
    });
  });

  describe('staff console top ten', () => {
    it('shows beside each member the net worth its rank name is taken from', async () => {
      const staff = await newMember();
      const leader = await newMember();
      await sql('update public.users set is_admin = true where id = $1', [staff.id]);
      await setBalance(leader.id, 3_000_000_000);
      const won = await newLine();
      const open = await newLine();
      assert.equal((await stake(leader, { ...won, amount: 1_000_000 })).error, null);
      assert.equal((await stake(leader, { ...open, amount: 1_000_000_000 })).error, null);
      // The first stake won far more than anyone else's profit, so the member heads the list; the
      // second is still open, so the net worth stands apart from the balance.
      await sql(`update public.game_transactions set settled_at = now(), result = 'WIN', payout = 1000000000000
                  where user_id = $1 and amount = 1000000`, [leader.id]);
      const { data, error } = await staff.client.rpc('admin_command_center_snapshot');
      assert.equal(error, null);
      const row = data.top10_leaderboard.find((entry) => entry.username === leader.username);
      const [expected] = await sql(`select private.rank_name(n) as rank_label, private.dollars(n) as net_display
                                      from (select balance + private.open_stake_total(user_id) as n
                                              from public.game_balances where user_id = $1) w`, [leader.id]);
      assert.deepEqual(row, { rank: 1, username: leader.username, ...expected });
      assert.equal(expected.net_display, '$2,999,000,000');
      await sql('delete from public.game_transactions where user_id = $1', [leader.id]);
      await setBalance(leader.id, 0);
    });
  });

  describe('loyalty reward', () => {
    const moveLastClaimBack = (id, hours) =>
      sql(`update private.loyalty_state set last_claim_at = last_claim_at - make_interval(hours => $2) where user_id = $1`, [id, hours]);

    it('credits the slots in order, keeps the 24-hour gate and starts a new cycle after twelve', async () => {
      const c = await newMember();
      const state = await c.client.rpc('get_zorva_loyalty_state');
      assert.equal(state.data.ok, true);
      assert.equal(state.data.claimed_count, 0);
      assert.equal(state.data.can_claim, true);
      assert.equal(state.data.next_claim_at, null);
      const amounts = state.data.amounts.map(Number);
      assert.deepEqual(amounts, [1000, 2000, 3000, 5000, 7500, 10000, 15000, 20000, 30000, 50000, 75000, 100000]);

      let total = 0;
      for (let slot = 1; slot <= 13; slot += 1) {
        const claim = await c.client.rpc('claim_zorva_loyalty_daily_reward');
        const expectedSlot = slot > 12 ? 1 : slot;
        assert.equal(claim.data.ok, true);
        assert.equal(claim.data.slot, expectedSlot);
        assert.equal(Number(claim.data.amount), amounts[expectedSlot - 1]);
        assert.equal(claim.data.claimed_count_after, expectedSlot);
        total += amounts[expectedSlot - 1];
        assert.equal(await balanceOf(c.id), total);

        const again = await c.client.rpc('claim_zorva_loyalty_daily_reward');
        assert.equal(again.data.ok, false);
        assert.equal(again.data.error, 'cooldown');
        assert.equal(new Date(again.data.next_claim_at).getTime(), new Date(claim.data.next_claim_at).getTime());
        const waiting = await c.client.rpc('get_zorva_loyalty_state');
        assert.equal(waiting.data.can_claim, false);
        assert.ok(waiting.data.seconds_until_claim > 86_000 && waiting.data.seconds_until_claim <= 86_400);

        await moveLastClaimBack(c.id, 23);
        assert.equal((await c.client.rpc('claim_zorva_loyalty_daily_reward')).data.error, 'cooldown');
        await moveLastClaimBack(c.id, 1);
      }
      const rewards = await sql(`select count(*)::int as n from public.game_transactions where user_id = $1 and transaction_type = 'LOYALTY_REWARD'`, [c.id]);
      assert.equal(rewards[0].n, 13);
    });

    it('lets one of several concurrent claims win', async () => {
      const c = await newMember();
      const claims = await Promise.all(Array.from({ length: 8 }, () => c.client.rpc('claim_zorva_loyalty_daily_reward')));
      assert.equal(claims.filter((r) => r.data?.ok === true).length, 1);
      assert.ok(claims.filter((r) => r.data?.ok !== true).every((r) => r.data.error === 'cooldown'));
      assert.equal(await balanceOf(c.id), 1000);
    });

    it('refuses a member without a balance row', async () => {
      const c = await newMember();
      await sql('delete from public.game_balances where user_id = $1', [c.id]);
      const claim = await c.client.rpc('claim_zorva_loyalty_daily_reward');
      assert.equal(claim.data.ok, false);
      assert.equal(claim.data.error, 'missing_game_balance_row');
    });
  });
});
