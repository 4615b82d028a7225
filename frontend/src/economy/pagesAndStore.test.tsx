import { act, cleanup, fireEvent, render, renderHook, screen, waitFor, within } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { UserContext } from '../accounts';
import { useBuildSettings } from '../test/settings';
import { installFakeCatalogue } from '../markets/testing/fakeCatalogue';
import { hosted, serveDeskBoard } from './testing/fakeHosted';

vi.mock('../backend/supabaseClient', async () => (await import('./testing/fakeHosted')).supabaseModule);
const opened: string[] = [];
// What the opener answers for the next address; null opens it.
const opener: { failure: string | null } = { failure: null };
vi.mock('../shell/openExternalUrl', () => {
  const open = async (address: string) => {
    if (opener.failure !== null) throw new Error(opener.failure);
    opened.push(address);
  };
  return { openExternalUrl: open, openExternalUrlOrFail: open };
});

const { GlobalDeskLeaderboard, LEADERBOARD_RELOAD_MS } = await import('./GlobalDeskLeaderboard');
const { LoyaltyRewardPage } = await import('./LoyaltyRewardPage');
const { useLoyaltyPromo, PROMO_DISMISSED_KEY } = await import('./useLoyaltyPromo');
const { LoyaltyRewardPromo } = await import('./LoyaltyRewardPromo');
const { ADDRESS_COPIED, ADDRESS_NOT_COPIED, CHECKOUT_ADDRESS_WAY_ON, COPY_ADDRESS, ZorvaStore, previewNetWorth } = await import('./ZorvaStore');
const { createWhopCheckout, STORE_TIERS } = await import('./store');
const { BunkerLevelWidget } = await import('./BunkerLevelWidget');
type StoreProps = Parameters<typeof ZorvaStore>[0];

const member = { id: 'u1', username: 'ann', display_name: 'Ann', avatar_url: null } as never;
const asMember = (node: ReactNode, user: unknown = member) => <UserContext.Provider value={{ user: user as never, loading: false }}>{node}</UserContext.Provider>;

beforeEach(() => {
  hosted.reset();
  opened.length = 0;
  sessionStorage.clear();
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  vi.spyOn(HTMLMediaElement.prototype, 'play').mockImplementation(() => Promise.resolve());
  vi.spyOn(HTMLMediaElement.prototype, 'pause').mockImplementation(() => undefined);
});

afterEach(() => {
  // Unmount while the media stubs still stand: the frame pauses its music on leaving.
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

describe('leaderboard', () => {
  const trader = (i: number, pnl: number) => ({ proxyWallet: `0xW${i}`, userName: `trader${i}`, pnl, vol: 1 });

  it('ranks traders and members by profit, twelve a page', async () => {
    installFakeCatalogue(() => Array.from({ length: 12 }, (_, i) => trader(i, 1000 - i)));
    serveDeskBoard([{ user_id: 'u1', username: 'ann', total_profit: 500, liquid_balance: 77 }], 'u1');
    render(asMember(<GlobalDeskLeaderboard enabled onToast={vi.fn()} />));
    expect(await screen.findByText('You are ranked #13')).toBeInTheDocument();
    expect(screen.getByRole('listitem', { name: 'Rank 1, ZORVA LORD, trader0, net worth $1,000' })).toHaveClass('global-desk-lb-card--lord');
    fireEvent.click(screen.getByRole('button', { name: '2' }));
    const self = await screen.findByRole('listitem', { name: 'Rank 13, ann, net worth $77' });
    expect(self).toHaveClass('global-desk-lb-card--self');
  });

  it('a refresh, timed or after a balance change, keeps the page the member chose', async () => {
    const reloads: (() => void)[] = [];
    const setInterval = window.setInterval.bind(window);
    vi.spyOn(window, 'setInterval').mockImplementation(((run: () => void, ms?: number) => {
      if (ms === LEADERBOARD_RELOAD_MS) reloads.push(run);
      return setInterval(run, ms === LEADERBOARD_RELOAD_MS ? 1e9 : ms);
    }) as typeof window.setInterval);
    installFakeCatalogue(() => Array.from({ length: 20 }, (_, i) => trader(i, 100_000 - i)));
    let members = Array.from({ length: 60 }, (_, i) => ({ user_id: `m${i}`, username: `m${i}`, total_profit: 500 - i, liquid_balance: i }));
    serveDeskBoard(members);
    render(asMember(<GlobalDeskLeaderboard enabled onToast={vi.fn()} />));
    await screen.findByRole('listitem', { name: /^Rank 1, ZORVA LORD/ });
    expect(reloads).toHaveLength(1);
    const onPage = async (page: number, firstRank: number) => {
      await waitFor(() => expect(screen.getByRole('button', { name: String(page) })).toHaveAttribute('aria-current', 'page'));
      expect(screen.getAllByRole('listitem')[0]).toHaveAccessibleName(new RegExp(`^Rank ${firstRank}, `));
    };
    fireEvent.click(screen.getByRole('button', { name: '4' }));
    await onPage(4, 37);
    const reads = hosted.rpcs.length;
    act(() => reloads[0]());
    await waitFor(() => expect(hosted.rpcs.length).toBeGreaterThan(reads + 1));
    await onPage(4, 37);
    fireEvent.click(screen.getByRole('button', { name: '5' }));
    await onPage(5, 49);
    act(() => void window.dispatchEvent(new Event('zorva-balance-refresh')));
    await waitFor(() => expect(hosted.rpcs.length).toBeGreaterThan(reads + 4));
    await onPage(5, 49);
    // A board that shrank below the chosen page shows its last one.
    members = members.slice(0, 10);
    serveDeskBoard(members);
    act(() => reloads[0]());
    await onPage(3, 25);
  });

  it('reads only the ranks a page shows, and reaches a member far down the board', async () => {
    installFakeCatalogue(() => Array.from({ length: 50 }, (_, i) => trader(i, 1_000_000 - i)));
    const members = Array.from({ length: 1100 }, (_, i) => ({ user_id: i === 1049 ? 'u1' : `m${i}`, username: i === 1049 ? 'ann' : `m${i}`, total_profit: 5000 - i, liquid_balance: i }));
    serveDeskBoard(members, 'u1');
    render(asMember(<GlobalDeskLeaderboard enabled onToast={vi.fn()} />));
    // 50 traders above every member: the 1,050th member is 1,100th of 1,150, on page 92 of 96.
    expect(await screen.findByText('You are ranked #1100')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: '96' }));
    expect(await screen.findByRole('listitem', { name: 'Rank 1150, m1099, net worth $1,099' })).toBeInTheDocument();
    for (const page of [95, 94, 93, 92]) {
      fireEvent.click(screen.getByRole('button', { name: 'Previous page' }));
      await waitFor(() => expect(screen.getByRole('button', { name: String(page) })).toHaveAttribute('aria-current', 'page'));
    }
    expect(screen.getByRole('listitem', { name: 'Rank 1100, ann, net worth $1,049' })).toHaveClass('global-desk-lb-card--self');
    const reads = hosted.rpcs.filter((r) => r.name === 'get_global_desk_internal_rows');
    expect(Math.max(...reads.map((r) => Number(r.args?.p_limit)))).toBeLessThanOrEqual(62);
  });

  it('a trader picture that cannot load gives way to the first letter', async () => {
    installFakeCatalogue(() => [{ ...trader(0, 10), profileImage: 'https://cdn.example.invalid/lb/0.png' }]);
    serveDeskBoard([]);
    render(asMember(<GlobalDeskLeaderboard enabled onToast={vi.fn()} />));
    const card = await screen.findByRole('listitem', { name: /trader0/ });
    const picture = card.querySelector('img');
    expect(picture).toHaveAttribute('src', 'https://cdn.example.invalid/lb/0.png');
    fireEvent.error(picture as HTMLImageElement);
    expect(card.querySelector('img')).toBeNull();
    expect(within(card).getByText('T')).toHaveClass('global-desk-lb-card__avatar--initial');
  });

  it('a failed public read blanks the board with its message and a toast', async () => {
    installFakeCatalogue(() => ({ __answer: true, status: 503 }));
    serveDeskBoard([{ user_id: 'u1', total_profit: 5 }], 'u1');
    const onToast = vi.fn();
    render(asMember(<GlobalDeskLeaderboard enabled onToast={onToast} />));
    expect(await screen.findByText('Polymarket leaderboard HTTP 503')).toHaveClass('global-desk-lb-status--error');
    expect(onToast).toHaveBeenCalledWith('Polymarket leaderboard HTTP 503');
    expect(screen.queryByRole('list', { name: 'Leaderboard entries' })).toBeNull();
  });

  it.each([
    [null, 'Sign in to see your rank.'],
    [{ id: 'u9', username: 'z', display_name: '', avatar_url: null }, 'You are not listed on this leaderboard yet.'],
  ])('the rank line for %j', async (user, text) => {
    installFakeCatalogue(() => [trader(1, 1)]);
    render(asMember(<GlobalDeskLeaderboard enabled onToast={vi.fn()} />, user));
    expect(await screen.findByText(text)).toBeInTheDocument();
  });
});

describe('loyalty reward page', () => {
  const state = (over: Record<string, unknown> = {}) => ({
    ok: true,
    claimed_count: 3,
    amounts: [1000, 2000, 3000, 5000, 7500, 10000, 15000, 20000, 30000, 50000, 75000, 100000],
    next_claim_at: null,
    can_claim: true,
    seconds_until_claim: 0,
    ...over,
  });

  it('claims once however fast CLAIM is pressed, toasts the grant and refreshes the page', async () => {
    let claimed = false;
    hosted.onRpc = (call) => {
      if (call.name === 'claim_zorva_loyalty_daily_reward') {
        claimed = true;
        return { data: { ok: true, slot: 4, amount: 5000, claimed_count_after: 4, next_claim_at: null }, error: null };
      }
      return { data: claimed ? state({ claimed_count: 4, can_claim: false, next_claim_at: new Date(Date.now() + 5_400_000).toISOString() }) : state(), error: null };
    };
    const events: string[] = [];
    const listen = (name: string) => window.addEventListener(name, () => events.push(name));
    listen('zorva-balance-refresh');
    listen('zorva-loyalty-reward-claimed');
    const onToast = vi.fn();
    render(asMember(<LoyaltyRewardPage onClose={vi.fn()} onToast={onToast} />));
    const claim = await screen.findByRole('button', { name: 'CLAIM' });
    const cards = [...document.querySelectorAll('.loyalty-reward-card')].map((card) => card.getAttribute('data-card-state'));
    expect(cards).toEqual(['claimed', 'claimed', 'claimed', 'active', ...Array(8).fill('locked')]);
    fireEvent.click(claim);
    fireEvent.click(claim);
    await waitFor(() => expect(onToast).toHaveBeenCalledWith('Claimed +5,000 ZORVA'));
    expect(hosted.rpcs.filter((r) => r.name === 'claim_zorva_loyalty_daily_reward')).toHaveLength(1);
    expect(events).toEqual(['zorva-balance-refresh', 'zorva-loyalty-reward-claimed']);
    const countdown = await screen.findByText('Next reward');
    expect(countdown.parentElement).toHaveTextContent(/1:(30:00|29:5\d)/);
    expect(countdown.parentElement).toHaveTextContent('24h gate');
  });

  it.each([
    ['cooldown', 'Next reward unlocks when the timer reaches zero.'],
    ['missing_game_balance_row', 'Balance row missing — contact support.'],
    ['odd', 'odd'],
  ])('a refused claim (%s) toasts %j', async (error, text) => {
    hosted.onRpc = (call) =>
      call.name === 'claim_zorva_loyalty_daily_reward' ? { data: { ok: false, error }, error: null } : { data: state(), error: null };
    const onToast = vi.fn();
    render(asMember(<LoyaltyRewardPage onClose={vi.fn()} onToast={onToast} />));
    fireEvent.click(await screen.findByRole('button', { name: 'CLAIM' }));
    await waitFor(() => expect(onToast).toHaveBeenCalledWith(text));
  });

  it.each([
    [null, { ok: true }, 'Sign in to open daily loyalty rewards.'],
    [member, { ok: false, error: 'not_authenticated' }, 'Sign in to claim loyalty rewards.'],
    [member, { ok: false, error: 'not_configured' }, 'not_configured'],
  ])('for %j with answer %j it shows %j', async (user, answer, text) => {
    hosted.onRpc = () => ({ data: answer, error: null });
    render(asMember(<LoyaltyRewardPage onClose={vi.fn()} onToast={vi.fn()} />, user));
    expect(await screen.findByText(text)).toBeInTheDocument();
  });

  it('keeps Loading… drawn until the cards are, and only then starts the video and the music', async () => {
    // The web view's media player holds the page for a moment when the first media element of a
    // run starts: the cards must be on screen before that.
    let answer: (value: unknown) => void = () => undefined;
    hosted.onRpc = () => new Promise((resolve) => (answer = resolve)) as never;
    render(asMember(<LoyaltyRewardPage onClose={vi.fn()} onToast={vi.fn()} />));
    const sources = () => [...document.querySelectorAll('video, audio')].map((element) => element.getAttribute('src'));
    const frames = () => act(() => new Promise<void>((done) => requestAnimationFrame(() => requestAnimationFrame(() => done()))));
    expect(screen.getByText('Loading…')).toBeInTheDocument();
    await frames();
    expect(sources()).toEqual([null, null]);
    expect(HTMLMediaElement.prototype.play).not.toHaveBeenCalled();

    await act(async () => answer({ data: state(), error: null }));
    expect(await screen.findByRole('button', { name: 'CLAIM' })).toBeInTheDocument();
    await waitFor(() => expect(sources()).toEqual(['/throne-bg.mp4', '/battle.mp3']));
    await waitFor(() => expect(HTMLMediaElement.prototype.play).toHaveBeenCalled());
  });

  it('the music toggle shows a refused start', async () => {
    hosted.onRpc = () => ({ data: state(), error: null });
    vi.mocked(HTMLMediaElement.prototype.play).mockImplementation(() => Promise.reject(new Error('no')));
    const onToast = vi.fn();
    render(asMember(<LoyaltyRewardPage onClose={vi.fn()} onToast={onToast} />));
    fireEvent.click(screen.getByRole('button', { name: 'Turn on music' }));
    await waitFor(() => expect(onToast).toHaveBeenCalledWith('Could not play audio.'));
    expect(onToast).toHaveBeenCalledTimes(1);
  });
});

describe('loyalty promo', () => {
  it('shows while a reward is available; dismissing holds until a claim clears it', async () => {
    let canClaim = true;
    hosted.onRpc = () => ({ data: { ok: true, claimed_count: 0, amounts: [], can_claim: canClaim }, error: null });
    const { result, rerender } = renderHook(({ open }) => useLoyaltyPromo('u1', true, open), { initialProps: { open: false } });
    await waitFor(() => expect(result.current.show).toBe(true));
    rerender({ open: true });
    expect(result.current.show).toBe(false);
    rerender({ open: false });
    act(() => result.current.dismiss());
    expect(result.current.show).toBe(false);
    expect(sessionStorage.getItem(PROMO_DISMISSED_KEY)).toBe('1');
    act(() => void window.dispatchEvent(new Event('zorva-loyalty-reward-claimed')));
    expect(sessionStorage.getItem(PROMO_DISMISSED_KEY)).toBeNull();
    await waitFor(() => expect(result.current.show).toBe(true));
    canClaim = false;
    act(() => void window.dispatchEvent(new Event('focus')));
    await waitFor(() => expect(result.current.show).toBe(false));
  });

  it('checks every 45 s only while it can show', async () => {
    vi.useFakeTimers();
    hosted.onRpc = () => ({ data: { ok: true, can_claim: false }, error: null });
    const { rerender } = renderHook(({ visible }) => useLoyaltyPromo('u1', visible, false), { initialProps: { visible: true } });
    const calls = () => hosted.rpcs.length;
    expect(calls()).toBe(1);
    await act(async () => void vi.advanceTimersByTime(45_000));
    expect(calls()).toBe(2);
    rerender({ visible: false });
    await act(async () => void vi.advanceTimersByTime(90_000));
    expect(calls()).toBe(2);
  });

  it('the overlay focuses its claim button after 80 ms; Escape and the backdrop dismiss', () => {
    vi.useFakeTimers();
    const onDismiss = vi.fn();
    const onClaim = vi.fn();
    render(<LoyaltyRewardPromo onDismiss={onDismiss} onClaim={onClaim} />);
    const claim = screen.getByRole('button', { name: 'Claim reward' });
    expect(screen.getByRole('dialog', { name: 'Loyalty reward available' })).toBeInTheDocument();
    act(() => vi.advanceTimersByTime(79));
    expect(claim).not.toHaveFocus();
    act(() => vi.advanceTimersByTime(1));
    expect(claim).toHaveFocus();
    fireEvent.click(claim);
    expect(onClaim).toHaveBeenCalled();
    expect(onDismiss).not.toHaveBeenCalled();
    fireEvent.keyDown(window, { key: 'Escape' });
    fireEvent.mouseDown(document.querySelector('.loyalty-reward-available-overlay')!);
    expect(onDismiss).toHaveBeenCalledTimes(2);
  });
});

describe('store', () => {
  const renderStore = (over: Record<string, unknown> = {}) => {
    const props = { open: true, onClose: vi.fn(), onToast: vi.fn(), zorvaBalance: 20_000, polyPortfolioExposure: 10_000, ...over } as StoreProps & {
      onToast: ReturnType<typeof vi.fn>;
    };
    return { ...render(<ZorvaStore {...props} />), props };
  };

  it.each([
    [20_000, 10_000, 10, 130_000],
    [0, null, 2500, 1_000_000_000_000],
    [null, 5, 10, null],
  ])('balance %j and exposure %j previewing $%i give %j', (balance, exposure, price, worth) => {
    expect(previewNetWorth(balance, exposure, STORE_TIERS.find((t) => t.priceUsd === price)!)).toBe(worth);
  });

  it('previews a pack in the head, and asks to wait while the balance is unknown', () => {
    const { rerender, props } = renderStore();
    const head = screen.getByLabelText('Net worth preview');
    expect(head).toHaveTextContent('Net worth:$30,000');
    const card = document.querySelector('[data-tier="10-100000"]')!;
    fireEvent.click(within(card as HTMLElement).getByRole('button', { name: 'Preview' }));
    expect(head).toHaveTextContent('Payment:$10');
    expect(head).toHaveTextContent('New net worth:$130,000');
    expect(head).toHaveTextContent('Level:OPERATIVE');
    expect(card).toHaveClass('zorva-store-power-card--preview');
    rerender(<ZorvaStore {...props} zorvaBalance={null} open={false} />);
    rerender(<ZorvaStore {...props} zorvaBalance={null} open />);
    fireEvent.click(within(document.querySelector('[data-tier="20-500000"]') as HTMLElement).getByRole('button', { name: 'Preview' }));
    expect(props.onToast).toHaveBeenCalledWith('Net worth data still loading — try preview again in a moment.');
    expect(screen.getByLabelText('Net worth preview')).toHaveTextContent('Payment:—');
  });

  it('the levels view marks the current level and what is completed', () => {
    renderStore({ initialStoreView: 'levels', zorvaBalance: 25_000, polyPortfolioExposure: 0 });
    expect(screen.getByRole('dialog', { name: 'Bunker level tiers and net worth ranges' })).toBeInTheDocument();
    const rows = [...document.querySelectorAll('.zorva-store-levels tbody tr')];
    expect(rows[1]).toHaveTextContent('LEVEL 2 — ENFORCER (You)');
    expect(rows[1]).toHaveClass('zorva-store-row--you');
    expect(rows.map((row) => row.lastElementChild!.textContent)).toEqual(['COMPLETED', 'COMPLETED', ...Array(8).fill('—')]);
    expect(rows[0]).toHaveTextContent('$0 - $24,999');
    expect(rows[9]).toHaveTextContent('$1,000,000,000,000+');
  });

  it('pays with the configured plan and opens the purchase page; without a plan or fallback it names the setting', async () => {
    useBuildSettings({ WHOP_PLAN_20: 'plan_twenty' });
    hosted.onInvoke = () => ({ data: { purchase_url: ' http://127.0.0.1:1/pay/abc ', session_id: 's' }, error: null });
    const { props } = renderStore();
    fireEvent.click(screen.getByRole('button', { name: 'Pay $20' }));
    expect(screen.getByText('Opening…')).toBeInTheDocument();
    for (const button of screen.getAllByRole('button', { name: /^Pay / })) expect(button).toBeDisabled();
    await waitFor(() => expect(opened).toEqual(['http://127.0.0.1:1/pay/abc']));
    expect(hosted.invocations).toEqual([{ name: 'whop-create-checkout', body: { plan_id: 'plan_twenty' } }]);
    await waitFor(() => expect(screen.getByRole('button', { name: 'Pay $20' })).toBeEnabled());
    fireEvent.click(screen.getByRole('button', { name: 'Pay $10' }));
    await waitFor(() => expect(props.onToast).toHaveBeenCalledWith(expect.stringMatching(/^Whop checkout not configured for \$10\b.*WHOP_DEPOSIT_USD_10/)));
  });

  it('toasts why the purchase page could not be opened', async () => {
    useBuildSettings({ WHOP_PLAN_10: 'plan_ten' });
    hosted.onInvoke = () => ({ data: { purchase_url: 'https://pay.example/abc', session_id: 's' }, error: null });
    opener.failure = 'gio: https://pay.example/abc: Operation not supported';
    try {
      const { props } = renderStore();
      fireEvent.click(screen.getByRole('button', { name: 'Pay $10' }));
      await waitFor(() =>
        expect(props.onToast).toHaveBeenCalledWith('Could not open the checkout page: gio: https://pay.example/abc: Operation not supported.'),
      );
      expect(opened).not.toContain('https://pay.example/abc');
      await waitFor(() => expect(screen.getByRole('button', { name: 'Pay $10' })).toBeEnabled());
    } finally {
      opener.failure = null;
    }
  });

  describe('a purchase page nothing on this desktop could open', () => {
    const NOTHING = 'nothing on this desktop could open it (xdg-open exited with code 3)';
    const ADDRESS = 'https://pay.example/abc';

    async function failedPay() {
      useBuildSettings({ WHOP_PLAN_10: 'plan_ten' });
      hosted.onInvoke = () => ({ data: { purchase_url: ADDRESS, session_id: 's' }, error: null });
      opener.failure = NOTHING;
      const view = renderStore();
      fireEvent.click(screen.getByRole('button', { name: 'Pay $10' }));
      const group = await screen.findByRole('group', { name: 'Checkout address' });
      opener.failure = null;
      return { ...view, group };
    }

    it('shows the address beside the reason, with a button that copies it', async () => {
      const writeText = vi.fn(async () => undefined);
      vi.stubGlobal('navigator', { ...navigator, clipboard: { writeText } });
      const { props, group } = await failedPay();
      expect(group).toHaveTextContent(`Could not open the checkout page: ${NOTHING}. ${CHECKOUT_ADDRESS_WAY_ON}`);
      expect(within(group).getByRole('textbox', { name: 'Checkout address' })).toHaveValue(ADDRESS);
      expect(props.onToast).toHaveBeenCalledWith(`Could not open the checkout page: ${NOTHING}.`);
      fireEvent.click(within(group).getByRole('button', { name: COPY_ADDRESS }));
      await within(group).findByRole('button', { name: ADDRESS_COPIED });
      expect(writeText).toHaveBeenCalledWith(ADDRESS);
      // A page that opens takes the address away again.
      fireEvent.click(screen.getByRole('button', { name: 'Pay $10' }));
      await waitFor(() => expect(opened).toContain(ADDRESS));
      expect(screen.queryByRole('group', { name: 'Checkout address' })).toBeNull();
      vi.unstubAllGlobals();
    });

    it('a refused copy falls back to the selected field, and says so when that fails too', async () => {
      vi.stubGlobal('navigator', { ...navigator, clipboard: { writeText: vi.fn(async () => Promise.reject(new Error('denied'))) } });
      // The test document has no copy command of its own.
      const copy = vi.fn(() => false);
      Object.defineProperty(document, 'execCommand', { value: copy, configurable: true });
      try {
        const { group } = await failedPay();
        fireEvent.click(within(group).getByRole('button', { name: COPY_ADDRESS }));
        expect(await within(group).findByRole('status')).toHaveTextContent(ADDRESS_NOT_COPIED);
        expect(copy).toHaveBeenCalledWith('copy');
        const field = within(group).getByRole('textbox', { name: 'Checkout address' }) as HTMLInputElement;
        expect([field.selectionStart, field.selectionEnd]).toEqual([0, ADDRESS.length]);
      } finally {
        delete (document as { execCommand?: unknown }).execCommand;
        vi.unstubAllGlobals();
      }
    });
  });
});

describe('checkout start', () => {
  const httpError = (status: number, body: string | null) =>
    Object.assign(new Error(`Edge Function returned a non-2xx status code`), { context: new Response(body, { status }) });

  it.each([
    ['a plan without the prefix', 'pro_1', null, 'Internal: invalid Whop plan id.'],
    ['a listed server code', 'plan_1', { data: null, error: httpError(502, '{"error":"whop_unreachable"}') }, 'Could not reach Whop. Check your connection and try again.'],
    ['not signed in', 'plan_1', { data: null, error: httpError(401, '{"error":"not_authenticated"}') }, 'Sign in before purchasing.'],
    ['an unlisted code', 'plan_1', { data: null, error: httpError(500, '{"error":"weird"}') }, 'Edge Function returned a non-2xx status code'],
    ['no JSON body', 'plan_1', { data: null, error: httpError(500, 'oops') }, 'Edge Function returned a non-2xx status code'],
    ['no purchase address', 'plan_1', { data: { session_id: 's' }, error: null }, 'Whop did not return a checkout URL. Try again in a moment.'],
  ])('%s fails with %j', async (_name, plan, answer, message) => {
    if (answer) hosted.onInvoke = () => answer;
    const result = await createWhopCheckout(plan);
    expect(result).toMatchObject({ ok: false, message });
    if (!answer) expect(hosted.invocations).toHaveLength(0);
  });
});

describe('level widget', () => {
  it.each([
    [0, 'SOLDIER $0 → ENFORCER $25K. Net worth $0. 0% toward next tier. Open LEVELS.'],
    [24_999, 'SOLDIER $0 → ENFORCER $25K. Net worth $24,999. 100% toward next tier. Open LEVELS.'],
    [62_500, 'ENFORCER $25K → OPERATIVE $100K. Net worth $62,500. 50% toward next tier. Open LEVELS.'],
    [2e12, 'TRILLIONAIRE $1T → MAX RANK. Net worth $2,000,000,000,000. 100% toward next tier. Open LEVELS.'],
    [null, 'Loading rank. Open LEVELS.'],
  ])('net worth %j reads %j', (worth, label) => {
    const onOpenLevels = vi.fn();
    render(<BunkerLevelWidget totalPortfolio={worth} onOpenLevels={onOpenLevels} />);
    fireEvent.click(screen.getByRole('button', { name: label }));
    expect(onOpenLevels).toHaveBeenCalled();
  });
});

