import { act, fireEvent, render, renderHook, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeCatalogue } from '../markets/testing/fakeCatalogue';
import { hosted, liveChannels } from './testing/fakeHosted';
import type { PolyTradeLedgerRow } from './tradeLedger';

vi.mock('../backend/supabaseClient', async () => (await import('./testing/fakeHosted')).supabaseModule);

const { BetHistorySheet } = await import('./BetHistorySheet');
const { useTradeLedger, LEDGER_PAGE_SIZE } = await import('./useTradeLedger');
const { forgetPolyTerminalGameId } = await import('./stakes');
const { ledgerStakeTarget, nearEnd } = await import('./ledgerRows');
const { useLateMirrorIds } = await import('./useLateMirrorIds');
const { marketRow } = await import('../markets/testing/marketRow');

const record = (i: number, over: Partial<PolyTradeLedgerRow> = {}): PolyTradeLedgerRow => ({
  id: `t${i}`,
  amount: 100,
  transaction_type: 'POLY_YES',
  reference_id: `m${i}`,
  reference_key: `${1000 + i}`,
  created_at: '2026-01-31T09:05:00Z',
  market_title: `Market ${i}`,
  stake_entry_yes_price: 0.5,
  market_status: 'active',
  winning_outcome: null,
  outcome_prices: [],
  user_result: 'PENDING',
  resolved_at: null,
  mirror_outcomes: [],
  mirror_outcome_lines: [],
  gamma_market_end_date: null,
  gamma_market_start_date: null,
  ...over,
});

function ledgerOf(rows: PolyTradeLedgerRow[], page = 1) {
  return {
    rows,
    loading: false,
    balance: 1200,
    page,
    pageCount: Math.max(1, Math.ceil(rows.length / LEDGER_PAGE_SIZE)),
    setPage: vi.fn(),
    endDates: new Map<string, string>(),
  };
}

function renderSheet(ledger: ReturnType<typeof ledgerOf>, over: Record<string, unknown> = {}) {
  const props = { userId: 'u1', ledger, loadedMarkets: [], onOpenStake: vi.fn(), onClose: vi.fn(), onHighlightConsumed: vi.fn(), ...over };
  return { ...render(<BetHistorySheet {...props} />), props };
}

beforeEach(() => {
  hosted.reset();
  forgetPolyTerminalGameId();
  installFakeCatalogue(() => []);
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

describe('bet history sheet', () => {
  it.each([
    ['won at 0.5', { market_status: 'resolved', winning_outcome: 'YES' }, '+$100.00', 'Net profit $100 on stake $100', 'WON'],
    ['won without an entry price', { market_status: 'resolved', winning_outcome: 'YES', stake_entry_yes_price: null }, '+$100.00', 'Net profit $100 on stake $100', 'WON'],
    ['lost', { market_status: 'resolved', winning_outcome: 'NO' }, '-$100.00', 'Lost full stake ($100)', 'LOST'],
    ['pending', {}, '—', 'No profit until market settles', 'PENDING'],
  ] as const)('a stake of 100 %s shows %s', (_name, over, profit, title, status) => {
    renderSheet(ledgerOf([record(1, over as Partial<PolyTradeLedgerRow>)]));
    const cell = screen.getByTitle(title);
    expect(cell).toHaveTextContent(profit);
    expect(screen.getByText(status, { selector: '.dashboard-empire-ledger__status-tag' })).toBeInTheDocument();
  });

  it('sums the rows: wins, losses and the profit of won minus the stake of lost', () => {
    renderSheet(
      ledgerOf([
        record(1, { market_status: 'resolved', winning_outcome: 'YES', stake_entry_yes_price: 0.25 }),
        record(2, { market_status: 'resolved', winning_outcome: 'YES', amount: 50 }),
        record(3),
      ]),
    );
    const value = (label: string) => screen.getByText(label).nextElementSibling;
    expect(value('Total Trades')).toHaveTextContent('3');
    expect(value('Active Trades')).toHaveTextContent('1');
    expect(value('Total Wins')).toHaveTextContent('2');
    expect(value('Total Losses')).toHaveTextContent('0');
    // 100 at 0.25 nets 300; 50 at 0.5 nets 50.
    expect(value('Total Profit')).toHaveTextContent('+$350.00');
    expect(value('Total Profit')).toHaveClass('dashboard-empire-ledger__pnl--win');
  });

  it('shows a pager only past ten rows', () => {
    const ten = Array.from({ length: 10 }, (_, i) => record(i));
    const { rerender, props } = renderSheet(ledgerOf(ten));
    expect(screen.queryByRole('navigation', { name: 'Bet history pages' })).toBeNull();
    const eleven = [...ten, record(10)];
    rerender(<BetHistorySheet {...props} ledger={ledgerOf(eleven, 2)} />);
    expect(screen.getByRole('button', { name: 'Page 2' })).toHaveClass('dashboard-empire-ledger__pager-num--active');
    expect(screen.getByRole('button', { name: 'Next page' })).toBeDisabled();
    expect(document.querySelectorAll('.dashboard-trade-ledger__row')).toHaveLength(1);
  });

  it('opens the page of the highlighted market and flashes its row for 2,000 ms', async () => {
    vi.useFakeTimers();
    const rows = Array.from({ length: 20 }, (_, i) => record(i));
    const ledger = ledgerOf(rows);
    const { rerender, props } = renderSheet(ledger, { highlightEventId: 'm14', focusNonce: 1 });
    expect(ledger.setPage).toHaveBeenLastCalledWith(2);
    rerender(<BetHistorySheet {...props} ledger={{ ...ledger, page: 2 }} highlightEventId="m14" focusNonce={1} />);
    act(() => vi.advanceTimersByTime(20));
    const row = document.querySelector('[data-ledger-event-id="m14"]')!;
    expect(row).toHaveClass('dashboard-trade-ledger__row--flash');
    // The frame came about 16 ms in; the flash lasts 2,000 ms from there.
    act(() => vi.advanceTimersByTime(1980));
    expect(props.onHighlightConsumed).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(20));
    expect(props.onHighlightConsumed).toHaveBeenCalledTimes(1);
    expect(row).not.toHaveClass('dashboard-trade-ledger__row--flash');
  });

  it('a highlight without rows is consumed at once', () => {
    vi.useFakeTimers();
    const { props } = renderSheet(ledgerOf([record(1)]), { highlightEventId: 'elsewhere', focusNonce: 1 });
    act(() => vi.advanceTimersByTime(20));
    expect(props.onHighlightConsumed).toHaveBeenCalledTimes(1);
  });

  it('cuts long side labels and counts down a pending market that ends within a day', () => {
    vi.useFakeTimers({ now: Date.parse('2026-02-01T00:00:00Z') });
    const lines = [{ gammaMarketId: '1001', label: 'x', question: 'x', outcomes: ['A very long outcome name here', 'No'], outcome_prices: [], yesPct: 1 }];
    renderSheet(ledgerOf([record(1, { mirror_outcome_lines: lines as never, gamma_market_end_date: '2026-02-01T23:00:00Z' })]));
    expect(screen.getByText('A VERY LONG OUTCOME N…')).toBeInTheDocument();
    expect(screen.getByRole('timer')).toHaveTextContent('Ends in 23h 00m 00s');
  });

  it.each([
    ['23 hours ahead', ['2026-02-01T23:00:00Z'], '2026-02-01T23:00:00Z'],
    ['25 hours ahead', ['2026-02-02T01:00:00Z'], null],
    ['in the past', ['2026-01-31T23:00:00Z'], null],
    ['the earliest of several', ['2026-02-01T20:00:00Z', 'bad', '2026-02-01T05:00:00Z'], '2026-02-01T05:00:00Z'],
  ])('the near end of a market %s', (_name, [first, second, third], expected) => {
    const now = Date.parse('2026-02-01T00:00:00Z');
    const row = record(1, { gamma_market_end_date: first, gamma_market_start_date: second ?? null });
    expect(nearEnd(row, null, third ?? null, now)).toBe(expected);
  });

  it('signed out it asks to sign in; the market button opens the stake', () => {
    const { rerender, props } = renderSheet(ledgerOf([record(1)]), { userId: null });
    expect(screen.getByText('SIGN IN TO VIEW YOUR PAPER STAKES')).toBeInTheDocument();
    rerender(<BetHistorySheet {...props} userId="u1" />);
    fireEvent.click(screen.getByTitle('Open stake — same as grid'));
    expect(props.onOpenStake).toHaveBeenCalledWith(expect.objectContaining({ id: 't1' }));
    expect(screen.getByTitle('Play bank-style balance line (system text-to-speech)')).toBeEnabled();
  });
});

describe('trade ledger data', () => {
  const transaction = (id: string, referenceId: string) => ({
    id,
    amount: 10,
    transaction_type: 'POLY_YES',
    reference_id: referenceId,
    reference_key: null,
    created_at: '2026-01-01T00:00:00Z',
    stake_entry_yes_price: 0.5,
  });

  function answerLedger(rows: () => unknown[]) {
    hosted.onQuery = (query) => {
      if (query.table === 'game_transactions') return { data: rows(), error: null };
      if (query.table === 'game_balances') return { data: { balance: 7, total_earned: 0, total_spent: 0 }, error: null };
      return { data: [], error: null };
    };
  }
  const ledgerReads = () => hosted.queries.filter((q) => q.table === 'game_transactions').length;
  const mirrorUpdate = (id: string) => {
    const channel = [...hosted.channels].reverse().find((c) => c.name === 'market_events_trade_ledger_u1')!;
    act(() => channel.handler({ new: { id } }));
  };

  it('folds mirror updates 300 ms apart into one full load 450 ms after the last; other rows are ignored', async () => {
    let rows = [transaction('t1', 'm1')];
    answerLedger(() => rows);
    const { result } = renderHook(() => useTradeLedger({ userId: 'u1', open: true, loadedMarkets: [] }));
    await waitFor(() => expect(result.current.rows).toHaveLength(1));
    await waitFor(() => expect(liveChannels()).toEqual(['market_events_trade_ledger_u1']));
    vi.useFakeTimers();
    const before = ledgerReads();
    mirrorUpdate('other');
    mirrorUpdate('m1');
    act(() => vi.advanceTimersByTime(300));
    mirrorUpdate('m1');
    act(() => vi.advanceTimersByTime(449));
    expect(ledgerReads()).toBe(before);
    rows = [transaction('t1', 'm1'), transaction('t2', 'm2')];
    act(() => vi.advanceTimersByTime(1));
    vi.useRealTimers();
    await waitFor(() => expect(result.current.rows).toHaveLength(2));
    expect(ledgerReads()).toBe(before + 1);
  });

  it('keeps one mirror channel per member while the staked markets change, without throwing', async () => {
    let rows = [transaction('t1', 'm1')];
    answerLedger(() => rows);
    const { result, rerender } = renderHook(({ open }) => useTradeLedger({ userId: 'u1', open, loadedMarkets: [] }), { initialProps: { open: false } });
    await waitFor(() => expect(liveChannels()).toEqual(['market_events_trade_ledger_u1']));
    rows = [transaction('t1', 'm1'), transaction('t2', 'm2')];
    rerender({ open: true });
    await waitFor(() => expect(result.current.rows).toHaveLength(2));
    rerender({ open: false });
    rerender({ open: true });
    await waitFor(() => expect(result.current.loading).toBe(false));
    expect(liveChannels()).toEqual(['market_events_trade_ledger_u1']);
    expect(console.error).not.toHaveBeenCalledWith('[Dashboard] trade ledger mirror channel', expect.anything());
    // The channel matches the newest ids without being made again.
    const before = ledgerReads();
    vi.useFakeTimers();
    mirrorUpdate('m2');
    act(() => vi.advanceTimersByTime(450));
    vi.useRealTimers();
    await waitFor(() => expect(ledgerReads()).toBe(before + 1));
  });

  it('logs a failed or timed-out mirror channel as a warning', async () => {
    answerLedger(() => [transaction('t1', 'm1')]);
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    renderHook(() => useTradeLedger({ userId: 'u1', open: false, loadedMarkets: [] }));
    await waitFor(() => expect(liveChannels()).toEqual(['market_events_trade_ledger_u1']));
    const channel = hosted.channels.find((entry) => entry.name === 'market_events_trade_ledger_u1');
    for (const status of ['SUBSCRIBED', 'CHANNEL_ERROR', 'TIMED_OUT']) channel?.status(status);
    expect(warn.mock.calls).toEqual([
      ['[Dashboard] trade ledger mirror channel', 'CHANNEL_ERROR'],
      ['[Dashboard] trade ledger mirror channel', 'TIMED_OUT'],
    ]);
  });

  it('a remount waits for the same-named channel to be removed before making it again', async () => {
    answerLedger(() => [transaction('t1', 'm1')]);
    const first = renderHook(() => useTradeLedger({ userId: 'u1', open: false, loadedMarkets: [] }));
    await waitFor(() => expect(liveChannels()).toEqual(['market_events_trade_ledger_u1']));
    first.unmount();
    const second = renderHook(() => useTradeLedger({ userId: 'u1', open: false, loadedMarkets: [] }));
    await waitFor(() => expect(hosted.channels.filter((c) => c.name === 'market_events_trade_ledger_u1')).toHaveLength(2));
    expect(liveChannels()).toEqual(['market_events_trade_ledger_u1']);
    expect(console.error).not.toHaveBeenCalledWith('[Dashboard] trade ledger mirror channel', expect.anything());
    second.unmount();
  });

  it('a failed full load empties the list with the sign-in hint', async () => {
    hosted.onQuery = (query) => (query.table === 'game_transactions' ? { data: null, error: { message: 'denied' } } : { data: null, error: null });
    const onToast = vi.fn();
    const { result } = renderHook(() => useTradeLedger({ userId: 'u1', open: true, loadedMarkets: [], onToast }));
    await waitFor(() => expect(onToast).toHaveBeenCalledWith('Could not load bet history. Check sign-in and that your profile is linked to Supabase Auth.'));
    expect(result.current.rows).toEqual([]);
    expect(result.current.balance).toBe(0);
  });
});

describe('opening a stake from a row', () => {
  const lines = [
    { gammaMarketId: '1001', label: 'A', question: 'A?', outcomes: ['Yes', 'No'], outcome_prices: ['0.6', '0.4'], yesPct: 60 },
    { gammaMarketId: '1002', label: 'B', question: 'B?', outcomes: ['Yes', 'No'], outcome_prices: ['0.4', '0.6'], yesPct: 40 },
  ];
  const loaded = [marketRow({ id: 'm1', outcome_lines: lines as never })];

  it.each([
    ['a listed line', record(1, { transaction_type: 'POLY_NO', reference_key: '1002' }), { ok: true, side: 'NO', gammaMarketId: '1002' }],
    ['a line the market no longer lists', record(1, { reference_key: '9999' }), { ok: true, side: 'YES', gammaMarketId: null }],
    ['no mirror id', record(1, { reference_id: null }), { ok: false, message: 'Market link unavailable for this stake.' }],
    ['a mirror row that cannot be read', record(7), { ok: false, message: 'Could not load this market — it may have been removed.' }],
  ])('%s', async (_name, row, expected) => {
    hosted.onQuery = () => ({ data: null, error: null });
    expect(await ledgerStakeTarget(row, loaded)).toMatchObject(expected);
  });
});

describe('late mirror ids', () => {
  it('a market staked for the first time gets its new mirror id on the next balance refresh', async () => {
    hosted.onQuery = (query) =>
      query.table === 'market_events' ? { data: [{ id: 'mirror-5', external_id: '5' }], error: null } : { data: [], error: null };
    const rows = [marketRow({ id: '', external_id: '5' }), marketRow({ id: 'known', external_id: '6' })];
    const { result } = renderHook(() => useLateMirrorIds(rows));
    expect(result.current.map((row) => row.id)).toEqual(['', 'known']);
    act(() => void window.dispatchEvent(new Event('zorva-balance-refresh')));
    await waitFor(() => expect(result.current.map((row) => row.id)).toEqual(['mirror-5', 'known']));
    expect(hosted.queries.find((q) => q.table === 'market_events')!.filters).toEqual([['in', 'external_id', ['5']]]);
  });
});
