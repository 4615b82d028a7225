import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeCatalogue } from '../markets/testing/fakeCatalogue';
import { marketRow } from '../markets/testing/marketRow';
import { marketOutcomeOptions, type MarketEventRow } from '../markets';
import { hosted, type RecordedQuery } from './testing/fakeHosted';

vi.mock('../backend/supabaseClient', async () => (await import('./testing/fakeHosted')).supabaseModule);

const { StakeDialog, readStakeAmount, STAKE_AT_LEAST_ONE, STAKE_DIGITS_ONLY, STAKE_NO_FRACTION, STAKE_TOO_LARGE, STAKE_ANSWER_LIMIT_MS, STAKE_OUTCOME_SHOWN, STAKE_OUTCOME_UNKNOWN, STAKE_RECHECK_MS } = await import(
  './StakeDialog'
);
const { NO_ANSWER } = await import('../backend');
const { NETWORK_FAILURE } = await import('../shell');

const market = marketRow({ id: 'm-1', external_id: '501', title: 'Will it rain?', description: 'Resolves YES on rain.', volume: 1_234_567 });

function balanceAnswer(balance: number | null) {
  hosted.onQuery = (query: RecordedQuery) => {
    if (query.table === 'game_balances') return { data: balance === null ? null : { balance, total_earned: 0, total_spent: 0 }, error: null };
    return { data: [], error: null };
  };
}

function renderDialog(over: Partial<Parameters<typeof StakeDialog>[0]> = {}, event: MarketEventRow = market) {
  const props = {
    open: true,
    userId: 'u1',
    event,
    marketOptions: marketOutcomeOptions(event),
    initialOutcome: 'YES' as const,
    gammaMarketId: null,
    avatarUrl: null,
    displayLabel: 'ann',
    onClose: vi.fn(),
    onToast: vi.fn(),
    onOpenDeposit: vi.fn(),
    ...over,
  };
  const view = render(<StakeDialog {...props} />);
  return { ...view, props };
}

const input = () => screen.getByLabelText('AMOUNT') as HTMLInputElement;
const type = (text: string) => fireEvent.change(input(), { target: { value: text } });
const preset = (value: string) => screen.getByRole('button', { name: `+$${value} ZORVA` });

beforeEach(() => {
  hosted.reset();
  installFakeCatalogue(() => []);
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

describe('stake amount', () => {
  // What the member typed is the stake, or it is refused with the reason: never some other number.
  it.each([
    ['123', 123, null],
    [' 1,000 ', 1000, null],
    ['1,000,000', 1_000_000, null],
    ['007', 7, null],
    ['9007199254740991', Number.MAX_SAFE_INTEGER, null],
    ['', null, null],
    ['   ', null, null],
    ['1e3', null, STAKE_DIGITS_ONLY],
    ['1E3', null, STAKE_DIGITS_ONLY],
    ['0x10', null, STAKE_DIGITS_ONLY],
    ['+5', null, STAKE_DIGITS_ONLY],
    ['1 000', null, STAKE_DIGITS_ONLY],
    ['1,00', null, STAKE_DIGITS_ONLY],
    ['10,0000', null, STAKE_DIGITS_ONLY],
    ['abc', null, STAKE_DIGITS_ONLY],
    ['Infinity', null, STAKE_DIGITS_ONLY],
    ['1.5', null, STAKE_NO_FRACTION],
    ['12.9', null, STAKE_NO_FRACTION],
    ['1.000', null, STAKE_NO_FRACTION],
    ['.5', null, STAKE_NO_FRACTION],
    ['5.', null, STAKE_NO_FRACTION],
    ['0', null, STAKE_AT_LEAST_ONE],
    ['000', null, STAKE_AT_LEAST_ONE],
    ['-5', null, STAKE_AT_LEAST_ONE],
    ['-1.5', null, STAKE_AT_LEAST_ONE],
    ['9007199254740992', null, STAKE_TOO_LARGE],
    ['99999999999999999999', null, STAKE_TOO_LARGE],
  ])('%j reads as %j, refused with %j', (text, amount, refusal) => {
    expect(readStakeAmount(text)).toEqual({ amount, refusal });
  });
});

describe('stake dialog', () => {
  // The field keeps the text as typed; a refusal is said beside it and the button is off.
  it.each([
    ['1e3', 'CONFIRM BET', STAKE_DIGITS_ONLY, STAKE_DIGITS_ONLY],
    ['1,2a3', 'CONFIRM BET', STAKE_DIGITS_ONLY, STAKE_DIGITS_ONLY],
    ['1.5', 'CONFIRM BET', STAKE_NO_FRACTION, STAKE_NO_FRACTION],
    ['-5', 'CONFIRM BET', STAKE_AT_LEAST_ONE, STAKE_AT_LEAST_ONE],
    ['99999999999999999999', 'CONFIRM BET', STAKE_TOO_LARGE, STAKE_TOO_LARGE],
    ['1,500', 'PLACE BET', 'Place bet: 1,500 ZORVA', null],
    ['15', 'PLACE BET', 'Place bet: 15 ZORVA', null],
  ])('%j stays as typed and reads as the button %j (%j), with the note %j', async (text, button, title, note) => {
    balanceAnswer(5000);
    const { props } = renderDialog();
    await screen.findByText('5,000 ZORVA');
    type(text);
    expect(input().value).toBe(text);
    const commit = screen.getByRole('button', { name: button });
    expect(commit).toHaveAttribute('title', title);
    if (note === null) expect(input()).not.toHaveAttribute('aria-describedby');
    else expect(input()).toHaveAccessibleDescription(note);
    expect(commit).toHaveProperty('disabled', button === 'CONFIRM BET');
    hosted.onRpc = () => ({ data: { balance: 4000 }, error: null });
    // Enter in the field does what the button does: places the stake it offers, and nothing else.
    fireEvent.keyDown(input(), { key: 'Enter' });
    if (button === 'PLACE BET') {
      await waitFor(() => expect(props.onClose).toHaveBeenCalled());
      expect(hosted.rpcs.filter((r) => r.name === 'atomic_stake_ingest').map((r) => r.args)).toEqual([
        expect.objectContaining({ p_amount: Number(text.replace(/,/g, '')) }),
      ]);
    } else {
      await act(async () => undefined);
      expect(hosted.rpcs.some((r) => r.name === 'atomic_stake_ingest')).toBe(false);
      expect(props.onToast).not.toHaveBeenCalled();
    }
  });

  it('Enter over the balance places nothing and leaves the deposit to its button', async () => {
    balanceAnswer(5000);
    const { props } = renderDialog();
    await screen.findByText('5,000 ZORVA');
    type('6000');
    fireEvent.keyDown(input(), { key: 'Enter' });
    await act(async () => undefined);
    expect(hosted.rpcs.some((r) => r.name === 'atomic_stake_ingest')).toBe(false);
    expect(props.onOpenDeposit).not.toHaveBeenCalled();
    expect(screen.getByRole('button', { name: 'DEPOSIT TO COVER' })).toBeEnabled();
  });

  it('with 5,000 available: presets above it are off, a preset replaces the amount, over balance asks for a deposit', async () => {
    balanceAnswer(5000);
    const { props } = renderDialog();
    await screen.findByText('5,000 ZORVA');
    expect(preset('1,000')).toBeEnabled();
    for (const value of ['10,000', '100,000', '1,000,000']) expect(preset(value)).toBeDisabled();
    type('77');
    fireEvent.click(preset('1,000'));
    expect(input().value).toBe('1000');
    expect(preset('1,000')).toHaveAttribute('aria-pressed', 'true');
    expect(screen.getByRole('button', { name: 'PLACE BET' })).toHaveAttribute('title', 'Place bet: 1,000 ZORVA');
    type('6000');
    fireEvent.click(screen.getByRole('button', { name: 'DEPOSIT TO COVER' }));
    expect(props.onClose).toHaveBeenCalled();
    expect(props.onOpenDeposit).toHaveBeenCalled();
  });

  it('shakes once per crossing of the balance, for 520 ms', async () => {
    balanceAnswer(5000);
    renderDialog();
    await screen.findByText('5,000 ZORVA');
    vi.useFakeTimers();
    const actions = () => screen.getByRole('button', { name: /DEPOSIT TO COVER|PLACE BET|CONFIRM BET/ }).parentElement!;
    type('6000');
    expect(actions()).toHaveClass('poly-stake-actions--shake');
    act(() => vi.advanceTimersByTime(519));
    expect(actions()).toHaveClass('poly-stake-actions--shake');
    act(() => vi.advanceTimersByTime(1));
    expect(actions()).not.toHaveClass('poly-stake-actions--shake');
    type('7000');
    expect(actions()).not.toHaveClass('poly-stake-actions--shake');
    type('100');
    type('6000');
    expect(actions()).toHaveClass('poly-stake-actions--shake');
  });

  it('without a balance every preset and the commit are off and nothing is over balance', async () => {
    balanceAnswer(null);
    renderDialog();
    await waitFor(() => expect(hosted.queries.some((q) => q.table === 'game_balances')).toBe(true));
    for (const value of ['1,000', '10,000', '100,000', '1,000,000']) expect(preset(value)).toBeDisabled();
    expect(input()).toHaveAttribute('placeholder', '—');
    type('999999');
    expect(screen.getByRole('button', { name: 'PLACE BET' })).toBeDisabled();
    expect(screen.queryByRole('button', { name: 'DEPOSIT TO COVER' })).toBeNull();
  });

  it('commits the chosen side and line, refreshes the page and closes; a refusal keeps it open with the message', async () => {
    const lines = [
      { gammaMarketId: '11', label: 'Low', question: 'Low?', outcomes: ['Yes', 'No'], outcome_prices: ['0.2', '0.8'], yesPct: 20, volume: 10 },
      { gammaMarketId: '12', label: 'High', question: 'High?', outcomes: ['Up', 'Down'], outcome_prices: ['0.7', '0.3'], yesPct: 70, volume: 20 },
    ];
    const event = marketRow({ id: 'm-2', external_id: '777', title: 'Range', outcome_lines: lines as never });
    balanceAnswer(50_000);
    let refused = true;
    hosted.onRpc = (call) =>
      call.name === 'atomic_stake_ingest'
        ? refused
          ? { data: null, error: { message: 'Insufficient ZORVA balance.' } }
          : { data: { balance: 48_000 }, error: null }
        : { data: null, error: null };
    const refresh = vi.fn();
    window.addEventListener('zorva-balance-refresh', refresh);
    const { props } = renderDialog({ gammaMarketId: '11', initialOutcome: 'NO' }, event);
    await screen.findByText('50,000 ZORVA');
    expect(screen.getByRole('button', { name: /^Low\?\s*20%/ })).toHaveAttribute('aria-pressed', 'true');
    fireEvent.click(screen.getByRole('button', { name: /^High\?\s*70%/ }));
    type('2000');
    fireEvent.click(screen.getByRole('button', { name: 'PLACE BET' }));
    await waitFor(() => expect(props.onToast).toHaveBeenCalledWith('Insufficient ZORVA balance.'));
    expect(props.onClose).not.toHaveBeenCalled();
    expect(input().value).toBe('2000');

    refused = false;
    fireEvent.click(screen.getByRole('button', { name: 'PLACE BET' }));
    await waitFor(() => expect(props.onClose).toHaveBeenCalled());
    expect(props.onToast).toHaveBeenLastCalledWith('DOWN — 2,000 ZORVA locked.');
    expect(refresh).toHaveBeenCalledTimes(1);
    const stakes = hosted.rpcs.filter((r) => r.name === 'atomic_stake_ingest');
    expect(stakes[1].args).toMatchObject({ p_side: 'NO', p_amount: 2000, p_gamma_market_id: '12' });
    window.removeEventListener('zorva-balance-refresh', refresh);
  });

  it('presses again after a lost answer with the same request key, and a new stake with a new one', async () => {
    balanceAnswer(5000);
    let lost = true;
    hosted.onRpc = (call) => (call.name !== 'atomic_stake_ingest' ? { data: null, error: null }
      : lost ? { data: null, error: { message: 'TypeError: fetch failed' } } : { data: { balance: 4000 }, error: null });
    const { props } = renderDialog();
    await screen.findByText('5,000 ZORVA');
    type('1000');
    fireEvent.click(screen.getByRole('button', { name: 'PLACE BET' }));
    // The connection's own text is not what a member reads, and the stake's outcome is not known.
    await waitFor(() => expect(props.onToast).toHaveBeenCalledWith(NETWORK_FAILURE));
    expect(props.onToast).not.toHaveBeenCalledWith(expect.stringContaining('TypeError'));
    expect(await screen.findByRole('status')).toHaveTextContent(/this stake may or may not have been placed|The backend answered/);
    fireEvent.click(screen.getByRole('button', { name: 'PLACE BET' }));
    await waitFor(() => expect(hosted.rpcs.filter((r) => r.name === 'atomic_stake_ingest')).toHaveLength(2));
    // A changed stake is another attempt.
    type('900');
    lost = false;
    fireEvent.click(screen.getByRole('button', { name: 'PLACE BET' }));
    await waitFor(() => expect(props.onClose).toHaveBeenCalled());
    fireEvent.click(screen.getByRole('button', { name: 'PLACE BET' }));
    await waitFor(() => expect(hosted.rpcs.filter((r) => r.name === 'atomic_stake_ingest')).toHaveLength(4));
    const keys = hosted.rpcs.filter((r) => r.name === 'atomic_stake_ingest').map((r) => r.args?.p_request_key);
    expect(keys[0]).toMatch(/^[A-Za-z0-9_-]{8,64}$/);
    expect(keys[1]).toBe(keys[0]);
    expect(new Set(keys).size).toBe(3);
  });

  describe('a stake without an answer', () => {
    // What the table client answers once a request has gone without an answer for its limit.
    const noAnswer = { data: null, error: { message: `AbortError: ${NO_ANSWER}` } };
    const stakeKeys = () => hosted.rpcs.filter((r) => r.name === 'atomic_stake_ingest').map((r) => r.args?.p_request_key);

    it('says its outcome is not known, shows the balance once the backend answers, and a repeat keeps its key', async () => {
      vi.useFakeTimers({ shouldAdvanceTime: true });
      let balance: number | 'hung' = 5000;
      hosted.onQuery = (query) =>
        query.table !== 'game_balances' ? { data: [], error: null }
          : balance === 'hung' ? noAnswer : { data: { balance, total_earned: 0, total_spent: 0 }, error: null };
      hosted.onRpc = (call) => (call.name === 'atomic_stake_ingest' ? noAnswer : { data: null, error: null });
      const refresh = vi.fn();
      window.addEventListener('zorva-balance-refresh', refresh);
      const { props } = renderDialog();
      await screen.findByText('5,000 ZORVA');
      type('1000');
      balance = 'hung';
      fireEvent.click(screen.getByRole('button', { name: 'PLACE BET' }));
      expect(await screen.findByRole('status')).toHaveTextContent(STAKE_OUTCOME_UNKNOWN);
      expect(props.onToast).not.toHaveBeenCalled();
      expect(props.onClose).not.toHaveBeenCalled();
      expect(refresh).not.toHaveBeenCalled();
      // The backend answers again, and the stake had landed.
      balance = 4000;
      await act(() => vi.advanceTimersByTimeAsync(STAKE_RECHECK_MS));
      expect(await screen.findByText('4,000 ZORVA')).toBeInTheDocument();
      expect(screen.getByRole('status')).toHaveTextContent(STAKE_OUTCOME_SHOWN);
      expect(refresh).toHaveBeenCalledTimes(1);
      fireEvent.click(screen.getByRole('button', { name: 'PLACE BET' }));
      await waitFor(() => expect(stakeKeys()).toHaveLength(2));
      expect(stakeKeys()[1]).toBe(stakeKeys()[0]);
      window.removeEventListener('zorva-balance-refresh', refresh);
    });

    it('a stake whose call never settles stops executing after its limit', async () => {
      vi.useFakeTimers({ shouldAdvanceTime: true });
      balanceAnswer(5000);
      hosted.onRpc = (call) => (call.name === 'atomic_stake_ingest' ? (new Promise(() => undefined) as never) : { data: null, error: null });
      renderDialog();
      await screen.findByText('5,000 ZORVA');
      type('1000');
      hosted.onQuery = () => new Promise(() => undefined) as never;
      fireEvent.click(screen.getByRole('button', { name: 'PLACE BET' }));
      expect(screen.getByRole('button', { name: 'EXECUTING…' })).toBeDisabled();
      await act(() => vi.advanceTimersByTimeAsync(STAKE_ANSWER_LIMIT_MS));
      expect(screen.getByRole('button', { name: 'PLACE BET' })).toBeEnabled();
      expect(screen.getByRole('status')).toHaveTextContent(STAKE_OUTCOME_UNKNOWN);
    });
  });

  it('a market with one option and no line id stakes without a line', async () => {
    balanceAnswer(5000);
    hosted.onRpc = () => ({ data: { balance: 4000 }, error: null });
    renderDialog();
    await screen.findByText('5,000 ZORVA');
    type('1000');
    fireEvent.click(screen.getByRole('button', { name: 'PLACE BET' }));
    await waitFor(() => expect(hosted.rpcs.some((r) => r.name === 'atomic_stake_ingest')).toBe(true));
    expect(hosted.rpcs.find((r) => r.name === 'atomic_stake_ingest')!.args).toMatchObject({ p_gamma_market_id: null, p_side: 'YES' });
  });

  it('shows nothing unless open with an event and a side', () => {
    balanceAnswer(1);
    const { rerender, props } = renderDialog({ open: false });
    expect(screen.queryByRole('dialog')).toBeNull();
    rerender(<StakeDialog {...props} open initialOutcome={null} />);
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});

describe('market comments', () => {
  const memberRows = [
    { id: 'c1', body: 'first', created_at: '2026-01-01T10:00:00Z', users: { username: '', display_name: ' ', avatar_url: 'data:image/png;base64,AAAA' } },
    { id: 'c2', body: 'second', created_at: 'not a time', users: { username: 'bob', display_name: 'Bob', avatar_url: 'https://pics.example/bob.png' } },
  ];

  function withComments() {
    hosted.onQuery = (query) => {
      if (query.table === 'poly_terminal_event_comments') return { data: memberRows, error: null };
      if (query.table === 'game_balances') return { data: { balance: 10, total_earned: 0, total_spent: 0 }, error: null };
      return { data: [], error: null };
    };
    installFakeCatalogue((request) =>
      request.path === '/comments'
        ? [{ id: 9, body: 'public word', createdAt: '2026-01-02T00:00:00Z', profile: { name: 'Pub' } }]
        : request.path.startsWith('/events')
          ? { id: 501 }
          : [],
    );
  }

  it('lists public comments first, then members oldest first; a data: picture and a missing name give way to "Trader"', async () => {
    withComments();
    renderDialog();
    const feed = await screen.findByRole('log', { name: 'Market comments' });
    await within(feed).findByText('public word');
    const texts = [...feed.querySelectorAll('.poly-stake-social__text')].map((node) => node.textContent);
    expect(texts).toEqual(['public word', 'first', 'second']);
    expect(within(feed).getByText('Trader')).toBeInTheDocument();
    const images = [...feed.querySelectorAll('img')].map((img) => img.getAttribute('src'));
    expect(images).toEqual(['https://pics.example/bob.png']);
    const query = hosted.queries.find((q) => q.table === 'poly_terminal_event_comments')!;
    expect(query.filters).toContainEqual(['eq', 'gamma_event_external_id', '501']);
    expect(query.order).toEqual(['created_at', true]);
    expect(query.limit).toBe(80);
  });

  it('a blank comment asks for text without a call; a post clears the box and reloads', async () => {
    withComments();
    const { props } = renderDialog();
    const box = await screen.findByPlaceholderText('Add a comment...');
    expect(box).toHaveAttribute('maxLength', '2000');
    fireEvent.change(box, { target: { value: '   ' } });
    expect(screen.getByRole('button', { name: 'Post comment' })).toBeDisabled();
    fireEvent.submit(box.closest('form')!);
    expect(props.onToast).toHaveBeenCalledWith('Write something for the war log.');
    expect(hosted.rpcs.filter((r) => r.name === 'post_poly_terminal_event_comment')).toHaveLength(0);

    const before = hosted.queries.filter((q) => q.table === 'poly_terminal_event_comments').length;
    fireEvent.change(box, { target: { value: '  hold the line  ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Post comment' }));
    await waitFor(() => expect(props.onToast).toHaveBeenCalledWith('Posted to war log.'));
    expect(hosted.rpcs.find((r) => r.name === 'post_poly_terminal_event_comment')!.args).toEqual({
      p_gamma_event_external_id: '501',
      p_body: 'hold the line',
    });
    expect((box as HTMLTextAreaElement).value).toBe('');
    await waitFor(() => expect(hosted.queries.filter((q) => q.table === 'poly_terminal_event_comments').length).toBe(before + 1));
  });

  it('keeps an unsent comment through a stake that closes the dialog, for that member and market only', async () => {
    withComments();
    hosted.onRpc = (call) => (call.name === 'atomic_stake_ingest' ? { data: { balance: 0 }, error: null } : { data: null, error: null });
    const { props, rerender } = renderDialog();
    const box = () => screen.getByLabelText('Comment') as HTMLTextAreaElement;
    await screen.findByText('10 ZORVA');
    fireEvent.change(box(), { target: { value: 'half written' } });
    type('10');
    fireEvent.click(screen.getByRole('button', { name: 'PLACE BET' }));
    await waitFor(() => expect(props.onClose).toHaveBeenCalled());
    rerender(<StakeDialog {...props} open={false} />);
    expect(screen.queryByLabelText('Comment')).toBeNull();

    const other = marketRow({ id: 'm-9', external_id: '909', title: 'Another market' });
    const cases: [string, Partial<typeof props>, string][] = [
      ['another market', { event: other, marketOptions: marketOutcomeOptions(other) }, ''],
      ['another member', { userId: 'u2' }, ''],
      ['the same market again', {}, 'half written'],
    ];
    for (const [name, over, expected] of cases) {
      rerender(<StakeDialog {...props} {...over} open />);
      await waitFor(() => expect(box().value, name).toBe(expected));
      rerender(<StakeDialog {...props} {...over} open={false} />);
    }
    // Posting it ends the draft.
    rerender(<StakeDialog {...props} open />);
    await waitFor(() => expect(box().value).toBe('half written'));
    fireEvent.click(screen.getByRole('button', { name: 'Post comment' }));
    await waitFor(() => expect(props.onToast).toHaveBeenCalledWith('Posted to war log.'));
    rerender(<StakeDialog {...props} open={false} />);
    rerender(<StakeDialog {...props} open />);
    await waitFor(() => expect(box().value).toBe(''));
  });

  it('signed out, the composer asks to sign in and is off', async () => {
    withComments();
    renderDialog({ userId: null });
    expect(await screen.findByPlaceholderText('Sign in to post')).toBeDisabled();
  });
});
