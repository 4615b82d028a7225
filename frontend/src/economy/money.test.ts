import { describe, expect, it, vi } from 'vitest';
import { formatZorvaAmount, formatZorvaDollars } from './currency';
import { netProfitOnWin, parseYesNo, payoutIfWin, settledWinner, ticketSide, userResultFor, ledgerStatus } from './settlement';
import { RANK_NAMES, RANK_THRESHOLDS, computeNetWorth, formatCompactUsd, rankForNetWorth } from './netWorth';

describe('money forms', () => {
  it.each([
    [12345, '$12,345', '12,345 ZORVA'],
    [12345.99, '$12,345', '12,345 ZORVA'],
    ['1000000', '$1,000,000', '1,000,000 ZORVA'],
    [' 42.7 ', '$42', '42 ZORVA'],
    [0, '$0', '0 ZORVA'],
    [-250.5, '$-251', '-251 ZORVA'],
    [Number.NaN, '—', '—'],
    [Number.POSITIVE_INFINITY, '—', '—'],
    ['abc', '—', '—'],
    ['', '—', '—'],
    [null, '—', '—'],
    [undefined, '—', '—'],
  ])('%j is %s and %s', (value, dollars, amount) => {
    expect(formatZorvaDollars(value)).toBe(dollars);
    expect(formatZorvaAmount(value)).toBe(amount);
  });

  it.each([
    [0, '$0'], [999, '$999'], [1000, '$1K'], [1500, '$1.5K'], [999_999, '$1000.0K'], [25_000, '$25K'],
    [1_500_000, '$1.5M'], [30_000_000, '$30M'], [1_000_000_000_000, '$1T'], [2_345_000_000, '$2.3B'],
    [-5, '$0'], ['abc', '$0'], [999.9, '$999'],
  ])('compact %j is %s', (value, text) => {
    expect(formatCompactUsd(value)).toBe(text);
  });
});

describe('settlement rules', () => {
  it.each([
    ['YES', 'YES'], [' yes ', 'YES'], ['true', 'YES'], ['No', 'NO'], ['FALSE', 'NO'], ['Yes / Up', 'YES'],
    ['no|x', 'NO'], ['yes–later', 'YES'], ['NO—x', 'NO'], ['yes,1', 'YES'], ['no: maybe', 'NO'],
    ['Up', null], ['yesterday', null], ['', null], ['   ', null], [null, null], [undefined, null],
  ])('parseYesNo(%j) is %j', (value, side) => {
    expect(parseYesNo(value)).toBe(side);
  });

  it('reads the ticket side from the type', () => {
    expect([ticketSide('POLY_YES'), ticketSide('POLY_NO'), ticketSide('OTHER')]).toEqual(['YES', 'NO', 'NO']);
  });

  const record = (over: Partial<Parameters<typeof ledgerStatus>[0]>) => ({
    transaction_type: 'POLY_YES',
    market_status: 'resolved' as const,
    winning_outcome: null,
    outcome_prices: [] as unknown[],
    user_result: 'PENDING' as const,
    ...over,
  });

  it.each([
    [{ outcome_prices: ['0.999', '0.001'] }, 'YES', 'WON'],
    [{ outcome_prices: ['0.01', '0.997'] }, 'NO', 'LOST'],
    [{ outcome_prices: ['0.6', '0.4'] }, 'YES', 'WON'],
    [{ outcome_prices: ['0.51', '0.49'] }, null, 'PENDING'],
    [{ outcome_prices: ['0.6', '0.3', '0.1'] }, null, 'PENDING'],
    [{ winning_outcome: 'No', outcome_prices: ['1', '0'] }, 'NO', 'LOST'],
    [{ outcome_prices: ['0.51', '0.49'], user_result: 'WIN' as const }, null, 'WON'],
    [{ outcome_prices: ['0.51', '0.49'], user_result: 'LOSS' as const }, null, 'LOST'],
    [{ market_status: 'active' as const, winning_outcome: 'YES', outcome_prices: ['1', '0'] }, null, 'PENDING'],
    [{ transaction_type: 'POLY_NO', outcome_prices: [0.02, 0.98] }, 'NO', 'WON'],
  ])('%j settles on %j and reads %s for the ticket', (over, winner, status) => {
    expect(settledWinner(record(over))).toBe(winner);
    expect(ledgerStatus(record(over))).toBe(status);
  });

  it.each([
    ['resolved', 'YES', 'YES', 'WIN'],
    ['resolved', 'NO', 'yes', 'LOSS'],
    ['resolved', 'YES', null, 'PENDING'],
    ['active', 'YES', 'YES', 'PENDING'],
  ] as const)('userResultFor(%s, %s, %j) is %s', (status, side, winner, result) => {
    expect(userResultFor(status, side, winner)).toBe(result);
  });

  it.each([
    [100, 'YES', 0.25, 300, 400],
    [100, 'NO', 0.25, 33, 133],
    [100, 'YES', '0.3', 233, 333],
    [100, 'YES', 0.5, 100, 200],
    [3, 'YES', 0.4, 5, 7],
    [100.9, 'YES', 0.25, 300, 400],
    [-5, 'YES', 0.25, 0, 0],
  ] as const)('a stake of %j on %s at %j nets %i and pays %i', (stake, side, entry, net, payout) => {
    expect(netProfitOnWin(stake, side, entry)).toBe(net);
    expect(payoutIfWin(stake, side, entry)).toBe(payout);
  });

  it.each([[0], [1], [null], ['abc'], [1.5]])('without a usable entry price %j a win is even money', (entry) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    expect(netProfitOnWin(100, 'YES', entry, 'tx-1')).toBe(100);
    expect(payoutIfWin(100, 'YES', entry)).toBeNull();
    expect(warn.mock.calls[0]).toEqual([
      '[polyTradeLedger] Bet History: stake_entry_yes_price missing — assuming even-money win (net = stake); re-stake or fix Pulse sync.',
      'tx-1',
    ]);
    warn.mockRestore();
  });
});

describe('net worth and ranks', () => {
  it.each([
    [100, 50, 150], ['100', '50.9', 150], [null, 50, 50], [Number.NaN, undefined, 0], [-500, 100, 0], [10.9, 0.9, 10],
  ])('computeNetWorth(%j, %j) is %i', (balance, exposure, worth) => {
    expect(computeNetWorth(balance, exposure)).toBe(worth);
  });

  it('has ten ranks in order', () => {
    expect(RANK_THRESHOLDS).toHaveLength(10);
    expect(RANK_NAMES[0]).toBe('SOLDIER');
    expect(RANK_NAMES[9]).toBe('TRILLIONAIRE');
    expect([...RANK_THRESHOLDS].every((t, i, all) => i === 0 || t > all[i - 1])).toBe(true);
  });

  it.each([
    [0, 1, 'SOLDIER', 'ENFORCER', 0, 0, 25_000],
    [-10, 1, 'SOLDIER', 'ENFORCER', 0, 0, 25_000],
    [12_500, 1, 'SOLDIER', 'ENFORCER', 50, 0, 25_000],
    [24_999, 1, 'SOLDIER', 'ENFORCER', 99.996, 0, 25_000],
    [25_000, 2, 'ENFORCER', 'OPERATIVE', 0, 25_000, 100_000],
    [62_500, 2, 'ENFORCER', 'OPERATIVE', 50, 25_000, 100_000],
    [999_999_999, 8, 'TYCOON', 'BILLIONAIRE', 99.99999988888889, 100_000_000, 1_000_000_000],
    [1_000_000_000_000, 10, 'TRILLIONAIRE', null, 100, 1_000_000_000_000, null],
    [5e15, 10, 'TRILLIONAIRE', null, 100, 1_000_000_000_000, null],
  ])('net worth %j is level %i', (worth, level, rank, nextRank, progress, current, next) => {
    const info = rankForNetWorth(worth);
    expect({ ...info, progressPct: Number(info.progressPct.toFixed(6)) }).toEqual({
      level, rank, nextRank, progressPct: Number(progress.toFixed(6)), currentThreshold: current, nextThreshold: next,
    });
  });
});
