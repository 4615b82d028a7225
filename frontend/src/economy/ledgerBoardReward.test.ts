import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { answer, installFakeCatalogue } from '../markets/testing/fakeCatalogue';
import { hosted } from './testing/fakeHosted';

vi.mock('../backend/supabaseClient', async () => (await import('./testing/fakeHosted')).supabaseModule);

const { cleanLedgerMarketTitle, fetchPolyTradeLedger } = await import('./tradeLedger');
const { forgetPolyTerminalGameId } = await import('./stakes');
const { boardPosition, fetchGlobalDeskInternalRows, leaderboardPageItems, memberWindow, mergeLeaderboards, mergedBoardPage } = await import('./leaderboard');
const { claimLoyaltyDailyReward, fetchLoyaltyState, loyaltyCardState, loyaltyCountdownText, loyaltyGrantText } = await import('./loyalty');
type LoyaltyState = Awaited<ReturnType<typeof fetchLoyaltyState>>;

beforeEach(() => {
  hosted.reset();
  forgetPolyTerminalGameId();
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});

afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

describe('market title cleaning', () => {
  it.each([
    ['Will X happen? (123456789)', '123456789', 'Will X happen?'],
    ['Will X happen? 1234567', '', 'Will X happen?'],
    ['Will X happen? (1234567)', null, 'Will X happen?'],
    ['Market #98765 will close', '98765', 'Market will close'],
    ['Big 12345 news 12345', '12345', 'Big news'],
    ['Keeps 123 short ids', '123', 'Keeps 123 short ids'],
    ['Year 2026', '', 'Year 2026'],
    ['   ', '501', ''],
  ])('%j with id %j is %j', (title, id, cleaned) => {
    expect(cleanLedgerMarketTitle(title, id)).toBe(cleaned);
  });
});

describe('stake records', () => {
  const transactions = [
    { id: 1, amount: '100', transaction_type: 'POLY_YES', reference_id: 'm1', reference_key: '501', created_at: 't2', stake_entry_yes_price: '0.25' },
    { id: 2, amount: 50, transaction_type: 'POLY_NO', reference_id: 'm2', reference_key: '777', created_at: 't1', stake_entry_yes_price: null },
    { id: 3, amount: 'x', transaction_type: 'POLY_NO', reference_id: null, reference_key: 'abc', created_at: null, stake_entry_yes_price: 0.4 },
  ];

  function serve(gameId: string | null, { mirrorsFail = false } = {}) {
    hosted.onQuery = (q) => {
      if (q.table === 'games') return { data: gameId ? { id: gameId } : null, error: null };
      if (q.table === 'market_events') {
        if (mirrorsFail) return { data: null, error: { message: 'no' } };
        return { data: [
          { id: 'm1', title: 'Mirror one', outcomes: ['Yes', 'No'], outcome_lines: [{ gammaMarketId: '501' }] },
          { id: 'm2', title: 'Mirror two (7770001)', outcomes: ['A', 'B'], outcome_lines: [] },
        ], error: null };
      }
      return { data: transactions, error: null };
    };
  }

  it('joins each transaction with its mirror row and the catalogue\'s market', async () => {
    serve('g1');
    const catalogue = installFakeCatalogue((request) => {
      if (request.path === '/markets/501') {
        return { id: '501', question: 'Will it rain? (501)', outcomePrices: '["1","0"]', status: 'resolved',
          updatedAt: '2026-12-01T10:00:00Z', endDate: '2026-12-01T00:00:00Z', startDate: '2026-11-01T00:00:00Z' };
      }
      return answer(404, {});
    });
    const rows = await fetchPolyTradeLedger(100, 'u1');
    const ledgerRead = hosted.queries.find((q) => q.table === 'game_transactions')!;
    expect(ledgerRead.columns).toBe('id, amount, transaction_type, reference_id, reference_key, created_at, stake_entry_yes_price');
    expect(ledgerRead.filters).toEqual(expect.arrayContaining([
      ['in', 'transaction_type', ['POLY_YES', 'POLY_NO']], ['eq', 'user_id', 'u1'], ['eq', 'game_id', 'g1'],
    ]));
    expect([ledgerRead.order, ledgerRead.limit]).toEqual([['created_at', false], 100]);
    expect(hosted.queries.find((q) => q.table === 'market_events')!.filters).toEqual([['in', 'id', ['m1', 'm2']]]);
    expect(catalogue.requests.map((r) => r.path).sort()).toEqual(['/markets/501', '/markets/777']);

    expect(rows[0]).toEqual({
      id: '1', amount: 100, transaction_type: 'POLY_YES', reference_id: 'm1', reference_key: '501', created_at: 't2',
      market_title: 'Will it rain? (501)', stake_entry_yes_price: 0.25, market_status: 'resolved', winning_outcome: 'YES',
      outcome_prices: ['1', '0'], user_result: 'WIN', resolved_at: '2026-12-01T10:00:00.000Z',
      mirror_outcomes: ['Yes', 'No'], mirror_outcome_lines: [{ gammaMarketId: '501' }],
      gamma_market_end_date: '2026-12-01T00:00:00.000Z', gamma_market_start_date: '2026-11-01T00:00:00.000Z',
    });
    // The catalogue cannot answer 777: pending, with the mirror's cleaned title.
    expect(rows[1]).toMatchObject({
      amount: 50, market_title: 'Mirror two', market_status: 'active', winning_outcome: null, user_result: 'PENDING',
      outcome_prices: [], resolved_at: null, stake_entry_yes_price: null,
    });
    expect(rows[2]).toMatchObject({ amount: 0, reference_id: null, market_title: null, created_at: '', mirror_outcomes: [] });
  });

  it('reads all of the member\'s stakes when the game row is missing, and degrades without mirrors', async () => {
    serve(null, { mirrorsFail: true });
    installFakeCatalogue(() => answer(500, {}));
    const rows = await fetchPolyTradeLedger(500, 'u1');
    const ledgerRead = hosted.queries.find((q) => q.table === 'game_transactions')!;
    expect(ledgerRead.filters.some((f) => f[1] === 'game_id')).toBe(false);
    expect(ledgerRead.limit).toBe(200);
    expect(rows.map((r) => [r.market_title, r.market_status])).toEqual([[null, 'active'], [null, 'active'], [null, 'active']]);
  });

  it('throws the transaction read\'s failure', async () => {
    hosted.onQuery = (q) => (q.table === 'games' ? { data: null, error: null } : { data: null, error: { message: 'denied' } });
    await expect(fetchPolyTradeLedger(100, 'u1')).rejects.toThrow('denied');
    expect(console.error).toHaveBeenCalledWith('[polyFinance] trade ledger', 'denied');
  });
});

describe('leaderboard', () => {
  it('maps member rows, skipping blank ids', async () => {
    hosted.onRpc = () => ({ data: [
      { user_id: ' u1 ', username: ' ace ', avatar_url: ' https://a/p.png ', total_profit: '300', liquid_balance: 1300.9, volume: '100' },
      { user_id: 'u2', username: '', avatar_url: '  ', total_profit: -40.5, liquid_balance: null, volume: null },
      { user_id: 'u3', username: 'x', avatar_url: null, total_profit: 'abc', liquid_balance: '', volume: 5 },
      { user_id: '  ', username: 'ghost', total_profit: 1e9 },
    ], error: null });
    expect(await fetchGlobalDeskInternalRows()).toEqual([
      { kind: 'zorva', sortKey: 'zorva:u1', username: 'ace', avatarUrl: 'https://a/p.png', totalProfitZorva: 300, liquidBalanceZorva: 1300, volumeZorva: 100 },
      { kind: 'zorva', sortKey: 'zorva:u2', username: 'Player', avatarUrl: null, totalProfitZorva: -41, liquidBalanceZorva: -41, volumeZorva: 0 },
      { kind: 'zorva', sortKey: 'zorva:u3', username: 'x', avatarUrl: null, totalProfitZorva: 0, liquidBalanceZorva: 0, volumeZorva: 5 },
    ]);
  });

  it('reads the ranks asked for', async () => {
    hosted.onRpc = () => ({ data: [], error: null });
    await fetchGlobalDeskInternalRows(1038, 62);
    expect(hosted.rpcs).toEqual([{ name: 'get_global_desk_internal_rows', args: { p_offset: 1038, p_limit: 62 } }]);
  });

  it.each([
    [{ data: null, error: { message: 'denied' } }],
    [{ data: { not: 'a list' }, error: null }],
  ])('answers no members for %j', async (reply) => {
    hosted.onRpc = () => reply;
    expect(await fetchGlobalDeskInternalRows()).toEqual([]);
  });

  describe('a page of the merged board from its window of members', () => {
    const poly = (name: string, profit: number) => ({ kind: 'polymarket' as const, sortKey: `poly:${name}`, username: name, avatarUrl: null, totalProfitZorva: profit, volumeZorva: 0 });
    const member = (name: string, profit: number) => ({ ...poly(name, profit), kind: 'zorva' as const, sortKey: `zorva:${name}`, liquidBalanceZorva: 0 });
    const boards: [string, number[], number[]][] = [
      ['traders above every member', [900, 800, 700], Array.from({ length: 40 }, (_, i) => 100 - i)],
      ['traders below every member', [-5, -9], Array.from({ length: 30 }, (_, i) => 500 - i)],
      ['traders among members, with ties', [300, 250, 250, 100, 40, 0], Array.from({ length: 60 }, (_, i) => 320 - 5 * Math.floor(i / 3))],
      ['no members', [50, 40], []],
      ['fifty traders spread over the members', Array.from({ length: 50 }, (_, i) => 2000 - 37 * i), Array.from({ length: 200 }, (_, i) => 2100 - 10 * i)],
    ];
    it.each(boards)('%s', (_name, traderProfits, memberProfits) => {
      const traders = traderProfits.map((p, i) => poly(`t${i}`, p));
      const members = memberProfits.map((p, i) => member(`m${i}`, p));
      const whole = mergeLeaderboards(traders, members);
      const pages = Math.ceil(whole.length / 12);
      for (let page = 0; page < pages; page += 1) {
        const { offset, limit } = memberWindow(page, traders.length);
        const cards = mergedBoardPage(traders, members.slice(offset, offset + limit), offset, page);
        expect(cards).toEqual(whole.slice(page * 12, page * 12 + 12).map((entry, i) => ({ entry, position: page * 12 + i + 1 })));
      }
      members.forEach((m, i) => {
        const position = boardPosition(traders, { memberCount: members.length, memberRank: i + 1, totalProfit: m.totalProfitZorva });
        expect(whole[position! - 1]).toBe(m);
      });
    });
  });

  it('merges by profit, public traders first among equals', () => {
    const poly = (name: string, profit: number) => ({ kind: 'polymarket' as const, sortKey: `poly:${name}`, username: name, avatarUrl: null, totalProfitZorva: profit, volumeZorva: 0 });
    const member = (name: string, profit: number) => ({ ...poly(name, profit), kind: 'zorva' as const, sortKey: `zorva:${name}`, liquidBalanceZorva: 0 });
    const merged = mergeLeaderboards([poly('p1', 500), poly('p2', 100), poly('p3', 100)], [member('m1', 100), member('m2', 900), member('m3', -5)]);
    expect(merged.map((e) => e.username)).toEqual(['m2', 'p1', 'p2', 'p3', 'm1', 'm3']);
  });

  it.each([
    [1, 0, [1]],
    [12, 5, [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12]],
    [20, 9, [1, 'ellipsis', 8, 9, 10, 11, 12, 'ellipsis', 20]],
    [20, 0, [1, 2, 3, 'ellipsis', 20]],
    [20, 19, [1, 'ellipsis', 18, 19, 20]],
    [13, 3, [1, 2, 3, 4, 5, 6, 'ellipsis', 13]],
    [13, 4, [1, 'ellipsis', 3, 4, 5, 6, 7, 'ellipsis', 13]],
    [0, 0, [1]],
  ])('%i pages at index %i give %j', (count, index, items) => {
    expect(leaderboardPageItems(count, index)).toEqual(items);
  });
});

describe('loyalty reward', () => {
  const amounts = [1000, 2000, 3000, 5000, 7500, 10000, 15000, 20000, 30000, 50000, 75000, 100000];

  it.each([
    [{ ok: true, claimed_count: 3.7, amounts: amounts.map(String), next_claim_at: '2026-12-17T00:00:00Z', can_claim: true, seconds_until_claim: 12.9 },
      { ok: true, claimedCount: 3, amounts, nextClaimAt: '2026-12-17T00:00:00Z', canClaim: true, secondsUntilClaim: 12 }],
    [{ ok: true, claimed_count: 40, amounts: [1, 'x', 3, null, 5], next_claim_at: 5, can_claim: 'true', seconds_until_claim: -4 },
      { ok: true, claimedCount: 12, amounts: [1, 0, 3, 0, 5, 0, 0, 0, 0, 0, 0, 0], nextClaimAt: null, canClaim: false, secondsUntilClaim: 0 }],
    [{ ok: true, amounts: 'none' },
      { ok: true, claimedCount: 0, amounts: Array(12).fill(0), nextClaimAt: null, canClaim: false, secondsUntilClaim: null }],
    [{ ok: false, error: 'not_authenticated' }, { ok: false, error: 'not_authenticated' }],
    [{ ok: 'yes' }, { ok: false, error: 'unknown' }],
    ['nonsense', { ok: false, error: 'unknown' }],
  ])('reads the state %j', async (data, state) => {
    hosted.onRpc = () => ({ data, error: null });
    expect(await fetchLoyaltyState()).toEqual(state);
  });

  it('reads failures of the calls and the claim answers', async () => {
    hosted.onRpc = () => ({ data: null, error: { message: 'offline' } });
    expect(await fetchLoyaltyState()).toEqual({ ok: false, error: 'offline' });
    expect(console.error).toHaveBeenCalledWith('[zorvaLoyaltyReward] get_zorva_loyalty_state', 'offline');
    expect(await claimLoyaltyDailyReward()).toEqual({ ok: false, error: 'offline', nextClaimAt: null });
    hosted.onRpc = () => ({ data: { ok: false, error: 'cooldown', next_claim_at: 'later' }, error: null });
    expect(await claimLoyaltyDailyReward()).toEqual({ ok: false, error: 'cooldown', nextClaimAt: 'later' });
    hosted.onRpc = () => ({ data: { ok: true, slot: 4, amount: '5000', claimed_count_after: 4, next_claim_at: 'n' }, error: null });
    expect(await claimLoyaltyDailyReward()).toEqual({ ok: true, slot: 4, amount: 5000, claimedCountAfter: 4, nextClaimAt: 'n' });
    hosted.configured = false;
    expect(await fetchLoyaltyState()).toEqual({ ok: false, error: 'not_configured' });
  });

  const state = (claimedCount: number, canClaim: boolean): LoyaltyState =>
    ({ ok: true, claimedCount, amounts, nextClaimAt: null, canClaim, secondsUntilClaim: null });

  it.each([
    [null, ['loading', 'loading', 'loading']],
    [state(3, true), ['claimed', 'claimed', 'claimed', 'active', 'locked', 'locked', 'locked', 'locked', 'locked', 'locked', 'locked', 'locked']],
    [state(3, false), ['claimed', 'claimed', 'claimed', 'countdown', 'locked', 'locked', 'locked', 'locked', 'locked', 'locked', 'locked', 'locked']],
    [state(0, true), ['active', 'locked']],
    [state(12, true), ['active', ...Array(11).fill('locked_claimed_dim')]],
    [state(12, false), ['countdown', ...Array(11).fill('locked_claimed_dim')]],
  ])('cards of %j', (value, cards) => {
    expect(cards.map((_, i) => loyaltyCardState(value, i))).toEqual(cards);
  });

  const now = Date.parse('2026-12-16T12:00:00Z');
  it.each([
    [new Date(now + 90 * 60_000).toISOString(), '1:30:00'],
    [new Date(now + (23 * 3600 + 59 * 60 + 7) * 1000 + 999).toISOString(), '23:59:07'],
    [new Date(now + 26 * 3600_000).toISOString(), '26:00:00'],
    [new Date(now - 5000).toISOString(), '0:00:00'],
    ['not a time', '0:00:00'],
    [null, '0:00:00'],
  ])('counts down to %j as %s', (next, text) => {
    expect(loyaltyCountdownText(next, now)).toBe(text);
  });

  it.each([[1000, '+1,000 ZORVA'], [7500.9, '+7,500 ZORVA'], [100000, '+100,000 ZORVA']])('grants %j as %s', (amount, text) => {
    expect(loyaltyGrantText(amount)).toBe(text);
  });
});
