import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { MarketEventRow } from '../markets';
import { hosted } from './testing/fakeHosted';

vi.mock('../backend/supabaseClient', async () => (await import('./testing/fakeHosted')).supabaseModule);

const { fetchUserBalance, subscribeToUserBalance } = await import('./gameBalances');
const {
  buildStakeMarketPayload, fetchPolyPortfolioExposure, fetchStakeTotalsByMarket, forgetPolyTerminalGameId, ingestPolyStake,
  resolvePolyTerminalGameId,
} = await import('./stakes');
const { fetchProfileBunkerNetWorth } = await import('./netWorth');
const index = await import('./index');

const market: MarketEventRow = {
  id: 'mirror-1',
  external_id: '90001',
  title: 'Will it rain?',
  description: 'Rules',
  slug: 'rain',
  yes_clob_token_id: 'tok',
  outcomes: ['Yes', 'No'],
  outcome_prices: ['0.6', '0.4'],
  outcome_lines: [{
    gammaMarketId: '501', label: 'Rain', groupItemTitle: null, outcomes: ['Yes', 'No'], outcome_prices: ['0.6', '0.4'],
    yesPct: 60, volume: 10, imageUrl: null, image: null, icon: null, yes_token_id: null,
  }],
  image_url: null,
  volume: 10,
  end_date: null,
  start_date: '2026-01-01T00:00:00.000Z',
  category: 'Weather',
  tag_slugs: ['weather'],
  is_live: true,
  is_active: true,
  created_at: 'c',
  updated_at: 'u',
};

beforeEach(() => {
  hosted.reset();
  forgetPolyTerminalGameId();
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});

afterEach(() => {
  vi.restoreAllMocks();
});

describe('balance', () => {
  it.each([
    [{ balance: 10.7, total_earned: '20', total_spent: null }, { balance: 10, total_earned: 20, total_spent: 0 }],
    [null, null],
  ])('reads the member\'s row %j', async (row, expected) => {
    hosted.onQuery = () => ({ data: row, error: null });
    expect(await fetchUserBalance(' m1 ')).toEqual(expected);
    expect(hosted.queries[0]).toMatchObject({
      table: 'game_balances', columns: 'balance, total_earned, total_spent', filters: [['eq', 'user_id', 'm1']], single: true,
    });
  });

  it('answers none for a blank id, no backend or a failed read', async () => {
    expect(await fetchUserBalance('  ')).toBeNull();
    hosted.onQuery = () => ({ data: null, error: { message: 'boom' } });
    expect(await fetchUserBalance('m1')).toBeNull();
    expect(console.error).toHaveBeenCalledWith('[gameBalances] fetchUserBalance', 'boom');
    hosted.configured = false;
    expect(await fetchUserBalance('m1')).toBeNull();
    expect(hosted.queries).toHaveLength(1);
  });

  it('keeps the root\'s number form: 0 without a row', async () => {
    hosted.onQuery = () => ({ data: null, error: null });
    expect(await index.fetchUserBalance('m1')).toBe(0);
  });

  it('opens one channel per subscriber on the member\'s row and reports each change kind', async () => {
    const kinds: string[] = [];
    const closeFirst = subscribeToUserBalance('m1', (kind) => kinds.push(kind));
    subscribeToUserBalance('m1', () => {
      throw new Error('handler fault');
    });
    const [first, second] = hosted.channels;
    expect(first.name).toMatch(/^game-balances:m1:[0-9a-f-]{36}$/);
    expect(second.name).not.toBe(first.name);
    expect(first.binding).toEqual({ event: '*', schema: 'public', table: 'game_balances', filter: 'user_id=eq.m1' });
    for (const eventType of ['INSERT', 'UPDATE', 'DELETE', undefined]) first.handler({ eventType });
    expect(kinds).toEqual(['INSERT', 'UPDATE', 'DELETE', 'UPDATE']);
    second.handler({ eventType: 'UPDATE' });
    expect(console.error).toHaveBeenCalledWith('[gameBalances] realtime handler', expect.any(Error));
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    for (const status of ['SUBSCRIBED', 'CHANNEL_ERROR', 'TIMED_OUT']) first.status(status);
    expect(warn.mock.calls).toEqual([
      ['[gameBalances] realtime channel', 'CHANNEL_ERROR'],
      ['[gameBalances] realtime channel', 'TIMED_OUT'],
    ]);
    expect(console.error).not.toHaveBeenCalledWith('[gameBalances] realtime channel', expect.anything());
    closeFirst();
    expect(hosted.removed).toEqual([first.name]);
  });

  it('opens nothing for a blank member', () => {
    subscribeToUserBalance('', () => undefined)();
    expect(hosted.channels).toEqual([]);
  });
});

describe('stakes', () => {
  it('sends the payload keys in order with reduced lines and no mirror id', () => {
    const payload = buildStakeMarketPayload(market);
    expect(Object.keys(payload)).toEqual([
      'external_id', 'title', 'description', 'slug', 'outcomes', 'outcome_prices', 'outcome_lines', 'image_url', 'volume',
      'end_date', 'category', 'is_active',
    ]);
    expect(Object.keys(payload.outcome_lines[0])).toEqual([
      'gammaMarketId', 'label', 'question', 'groupItemTitle', 'outcomes', 'outcome_prices', 'yesPct', 'volume', 'imageUrl',
      'image', 'icon', 'yes_token_id',
    ]);
    expect(payload.outcome_lines[0].question).toBeNull();
  });

  it.each([
    [0, 'Stake must be at least 1.'],
    [-5, 'Stake must be at least 1.'],
    ['abc', 'Stake must be at least 1.'],
    ['', 'Stake must be at least 1.'],
    [0.5, 'Stake must be at least 1.'],
  ])('refuses an amount of %j without a call', async (amount, message) => {
    await expect(ingestPolyStake({ market, side: 'YES', amount })).rejects.toThrow(message);
    expect(hosted.rpcs).toEqual([]);
  });

  it('refuses a blank external id and an unconfigured backend without a call', async () => {
    await expect(ingestPolyStake({ market: { ...market, external_id: '   ' }, side: 'YES', amount: 5 })).rejects.toThrow(
      'Market external_id is required.');
    hosted.configured = false;
    await expect(ingestPolyStake({ market, side: 'YES', amount: 5 })).rejects.toThrow('Supabase is not configured.');
    expect(hosted.rpcs).toEqual([]);
  });

  it.each([
    [{ balance: 88 }, ' 501 ', 88, '501'],
    [{ balance: '42' }, '  ', 42, null],
    [{}, null, 0, null],
    [null, undefined, 0, null],
  ])('answers %j as the balance, the line trimmed', async (answer, line, balance, sentLine) => {
    hosted.onRpc = () => ({ data: answer, error: null });
    expect(await ingestPolyStake({ market, side: 'NO', amount: 12.9, gammaMarketId: line })).toEqual({ balance });
    expect(hosted.rpcs[0]).toEqual({
      name: 'atomic_stake_ingest',
      args: { p_market: buildStakeMarketPayload(market), p_side: 'NO', p_amount: 12, p_gamma_market_id: sentLine },
    });
  });

  it('passes the backend\'s refusal unchanged', async () => {
    hosted.onRpc = () => ({ data: null, error: { message: 'Insufficient ZORVA balance.' } });
    await expect(ingestPolyStake({ market, side: 'YES', amount: 5 })).rejects.toThrow('Insufficient ZORVA balance.');
  });

  it('remembers the stake game id, even when the lookup fails', async () => {
    hosted.onQuery = () => ({ data: { id: 'g1' }, error: null });
    expect(await resolvePolyTerminalGameId()).toBe('g1');
    expect(await resolvePolyTerminalGameId()).toBe('g1');
    expect(hosted.queries).toHaveLength(1);
    expect(hosted.queries[0]).toMatchObject({ table: 'games', filters: [['eq', 'slug', 'poly_terminal']] });
    forgetPolyTerminalGameId();
    hosted.onQuery = () => ({ data: null, error: { message: 'down' } });
    expect(await resolvePolyTerminalGameId()).toBeNull();
    hosted.onQuery = () => ({ data: { id: 'g1' }, error: null });
    expect(await resolvePolyTerminalGameId()).toBeNull();
    expect(console.error).toHaveBeenCalledWith('[polyFinance] resolve poly_terminal game id', 'down');
  });

  it('sums stakes per mirror id in chunks of 400, skipping a failed chunk', async () => {
    const ids = Array.from({ length: 801 }, (_, i) => `e${i}`);
    hosted.onQuery = (q) => {
      if (q.table === 'games') return { data: { id: 'g1' }, error: null };
      const chunk = q.filters.find((f) => f[1] === 'reference_id')![2] as string[];
      if (chunk.includes('e400')) return { data: null, error: { message: 'chunk' } };
      return { data: [
        { reference_id: 'e0', amount: 100 }, { reference_id: 'e0', amount: '-50' }, { reference_id: 'e800', amount: 'x' },
        { reference_id: 'e1', amount: '7' }, { reference_id: 'elsewhere', amount: 5 },
      ], error: null };
    };
    const totals = await fetchStakeTotalsByMarket([...ids, ' e0 ', '', 'e400'], 'm1');
    expect(Object.keys(totals)).toHaveLength(801);
    expect([totals.e0, totals.e1, totals.e400, totals.e800]).toEqual([300, 14, 0, 0]);
    const reads = hosted.queries.filter((q) => q.table === 'game_transactions');
    expect(reads.map((q) => (q.filters.find((f) => f[1] === 'reference_id')![2] as string[]).length)).toEqual([400, 400, 1]);
    expect(reads[0].filters).toEqual(expect.arrayContaining([
      ['in', 'transaction_type', ['POLY_YES', 'POLY_NO']], ['eq', 'user_id', 'm1'], ['eq', 'game_id', 'g1'],
    ]));
    expect(console.error).toHaveBeenCalledWith('[polyFinance] stake totals by market', 'chunk');
  });

  it('makes no read for an empty list', async () => {
    expect(await fetchStakeTotalsByMarket([], 'm1')).toEqual({});
    expect(hosted.queries).toEqual([]);
  });

  it.each([
    [{ data: 250, error: null }, 250],
    [{ data: '120', error: null }, 120],
    [{ data: 12.7, error: null }, 12],
    [{ data: -5, error: null }, 0],
    [{ data: 'abc', error: null }, 0],
    [{ data: null, error: { message: 'x' } }, 0],
  ])('reads exposure %j as %i, sending no member id', async (answer, value) => {
    hosted.onRpc = () => answer;
    expect(await fetchPolyPortfolioExposure()).toBe(value);
    expect(await index.fetchPolyPortfolioExposure()).toBe(value);
    expect(hosted.rpcs.every((r) => r.name === 'get_poly_portfolio_exposure' && r.args === undefined)).toBe(true);
  });
});

describe('member net worth', () => {
  it.each([
    [1500.9, 1500], [-3, 0], ['2500', 2500], ['12abc', 12], ['abc', null], [null, null], [{ a: 1 }, null],
  ])('reads %j as %j', async (data, value) => {
    hosted.onRpc = () => ({ data, error: null });
    expect(await fetchProfileBunkerNetWorth('m2')).toBe(value);
    expect(hosted.rpcs[0]).toEqual({ name: 'get_user_bunker_net_worth', args: { p_user_id: 'm2' } });
  });

  it('answers none for a blank id or an error', async () => {
    expect(await fetchProfileBunkerNetWorth(' ')).toBeNull();
    hosted.onRpc = () => ({ data: null, error: { message: 'x' } });
    expect(await fetchProfileBunkerNetWorth('m2')).toBeNull();
    expect(console.error).toHaveBeenCalledWith('[gameBalances] fetchProfileBunkerNetWorth', 'x');
  });
});
