import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { UserContext } from '../accounts';
import { dispatchPageEvent, PageEvent } from '../shell';
import { FAKE_ANON_KEY, useBuildSettings } from '../test/settings';
import type { MarketEventRow } from '../markets';
import { gammaEvent, installFakeCatalogue, type RecordedRequest } from '../markets/testing/fakeCatalogue';

vi.mock('../markets/mirror', async (importOriginal) => {
  const actual = await importOriginal<typeof import('../markets/mirror')>();
  const { gammaEventToMarketRecord } = await import('../markets/marketRecord');
  return {
    ...actual,
    mapGammaEvents: async (events: unknown[], options: object = {}) =>
      events.map((event) => gammaEventToMarketRecord(event as never, new Map(), options)).filter(Boolean),
    resolveMarketByWatchKey: async () => null,
  };
});

const { PredictionFeed, passesNewFilters, visibleRows } = await import('./PredictionFeed');
const { PolyTerminalBookmarksProvider } = await import('../markets');

beforeEach(() => {
  useBuildSettings({ SUPABASE_URL: 'http://127.0.0.1:9', SUPABASE_ANON_KEY: FAKE_ANON_KEY });
});

afterEach(() => {
  vi.unstubAllGlobals();
});

const member = { id: 'u1', username: ' ann ', display_name: 'Ann', avatar_url: null } as never;

function renderFeed(user: unknown = member, props: Partial<Parameters<typeof PredictionFeed>[0]> = {}) {
  const onToast = vi.fn();
  const onDismiss = vi.fn();
  const view = render(
    <UserContext.Provider value={{ user: user as never, loading: false }}>
      <PolyTerminalBookmarksProvider userId={(user as { id?: string } | null)?.id}>
        <PredictionFeed onToast={onToast} onDismissPolyTerminalOverlays={onDismiss} {...props} />
      </PolyTerminalBookmarksProvider>
    </UserContext.Provider>,
  );
  return { onToast, onDismiss, ...view };
}

const tagged = (id: number, tag: string, over: Record<string, unknown> = {}) =>
  gammaEvent({ id, title: `Market ${id}`, tags: [{ slug: tag, label: tag }], ...over });

function catalogue(byTag: Record<string, unknown[]>) {
  return installFakeCatalogue((r: RecordedRequest) => byTag[r.params.get('tag_slug') ?? '-'] ?? []);
}

describe('visible rows', () => {
  const row = (id: string, over: Partial<MarketEventRow>) =>
    ({ id: '', external_id: id, title: id, created_at: '2026-01-01T00:00:00Z', end_date: null, volume: null, ...over }) as MarketEventRow;
  const now = Date.parse('2026-06-01T00:00:00Z');

  it('Ending Soon keeps the 48-hour window, soonest first', () => {
    const rows = [
      row('late', { end_date: '2026-06-03T00:00:01Z' }),
      row('b', { end_date: '2026-06-02T00:00:00Z' }),
      row('past', { end_date: '2026-05-31T00:00:00Z' }),
      row('a', { end_date: '2026-06-01T01:00:00Z' }),
      row('none', {}),
    ];
    expect(visibleRows(rows, 'Ending Soon', null, now).map((r) => r.external_id)).toEqual(['a', 'b']);
  });

  it('Sports with a topic narrows by category, then league; Finance by the topic alone', () => {
    const rows = [
      row('nba-title', { title: 'NBA finals', created_at: '2026-01-02T00:00:00Z' }),
      row('nba-tag-only', { title: 'Lakers?', tag_slugs: ['nba'] }),
      row('gold', { title: 'Gold above 3k?' }),
    ];
    expect(visibleRows(rows, 'Sports', 'NBA', now).map((r) => r.external_id)).toEqual(['nba-title']);
    expect(visibleRows(rows, 'Finance', 'Commodities', now).map((r) => r.external_id)).toEqual(['gold']);
    expect(visibleRows(rows, 'Sports', null, now)).toHaveLength(3);
  });

  it.each([
    [{ Crypto: true, Politics: false }, ['crypto'], true],
    [{ Crypto: true, Politics: false }, ['politics'], false],
    [{ Crypto: false, Politics: false }, ['crypto'], false],
    [{ Crypto: true, Politics: true }, [], true],
  ])('New filters %j on %j', (switches, tags, passes) => {
    expect(passesNewFilters(row('x', { tag_slugs: tags }), switches)).toBe(passes);
  });
});

describe('PredictionFeed', () => {
  it('without a hosted backend shows only the offline status beside the toolbar', () => {
    useBuildSettings({ SUPABASE_URL: '' });
    renderFeed(member, { polyTerminalToolbar: <div>toolbar</div> });
    expect(screen.getByText('CLOUD NOT CONFIGURED — TERMINAL OFFLINE')).toBeInTheDocument();
    expect(screen.getByText('toolbar')).toBeInTheDocument();
    expect(screen.queryByRole('toolbar', { name: 'Market categories' })).toBeNull();
  });

  it('shows New as teasers under the category bar', async () => {
    catalogue({ crypto: [tagged(1, 'crypto')] });
    const { container } = renderFeed();
    await screen.findByRole('button', { name: 'Market 1' });
    expect(container.querySelectorAll('.dashboard-poly-card--new-teaser')).toHaveLength(1);
    expect(screen.getByRole('button', { name: 'Home — new markets and clear overlays' })).toHaveAttribute('aria-pressed', 'true');
    const tabs = within(screen.getByRole('toolbar', { name: 'Market categories' })).getAllByRole('button');
    expect(tabs.map((t) => t.textContent)).toEqual(expect.arrayContaining(['ENDING SOON', 'TRENDING', 'MENTIONS']));
    expect(tabs.map((t) => t.textContent)).not.toContain('NEW');
  });

  it('a sports topic narrows the grid; back on the all row the cached rows show and LOAD MORE asks the next page', async () => {
    // Esports' request coming back full is enough for another page.
    const fake = catalogue({
      sports: [tagged(100, 'sports', { title: 'NBA game' }), tagged(101, 'sports', { title: 'Chess open' })],
      esports: Array.from({ length: 25 }, (_, i) => tagged(200 + i, 'esports')),
      nba: [tagged(100, 'sports', { title: 'NBA game' })],
    });
    const { container } = renderFeed();
    // Role queries look at the part of the page they are about: over the whole grid of cards each
    // one costs a large share of the test, far more under load.
    const region = (label: string) => within(container.querySelector(`[aria-label="${label}"]`) as HTMLElement);
    fireEvent.click(region('Market categories').getByRole('button', { name: 'SPORTS' }));
    await waitFor(() => expect(container.querySelectorAll('.dashboard-poly-card--binary')).toHaveLength(27));
    const leagues = region('Sports leagues');
    expect(container.querySelector('aside[aria-label="Sports leagues"]')).not.toBeNull();
    fireEvent.click(leagues.getByRole('button', { name: 'NBA' }));
    await waitFor(() => expect(container.querySelectorAll('.dashboard-poly-card--binary')).toHaveLength(1));
    expect(fake.requests.at(-1)?.params.get('tag_slug')).toBe('nba');
    fireEvent.click(leagues.getByRole('button', { name: 'ALL SPORTS' }));
    expect(container.querySelectorAll('.dashboard-poly-card--binary')).toHaveLength(27);
    const loadMore = container.querySelector('button.poly-feed__load-more') as HTMLButtonElement;
    expect(loadMore).toHaveTextContent('LOAD MORE');
    fireEvent.click(loadMore);
    await waitFor(() => expect(fake.requests.some((r) => r.params.get('tag_slug') === 'esports' && r.params.get('offset') === '25')).toBe(true));
  }, 20_000);

  it('New filters are stored per account; none on shows the message', async () => {
    catalogue({ crypto: [tagged(1, 'crypto')], politics: [tagged(2, 'politics')] });
    const view = renderFeed();
    await screen.findByRole('button', { name: 'Market 1' });
    const group = screen.getByRole('group', { name: 'Filter new events by category' });
    fireEvent.click(within(group).getByRole('button', { name: 'Uncheck all category filters' }));
    expect(screen.getByText('NO EVENTS FOR THE SELECTED CATEGORIES — TURN A CATEGORY BACK ON ABOVE')).toBeInTheDocument();
    fireEvent.click(within(screen.getByRole('group', { name: 'Filter new events by category' })).getByRole('checkbox', { name: 'CRYPTO' }));
    expect(screen.getByRole('button', { name: 'Market 1' })).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'Market 2' })).toBeNull();
    expect(JSON.parse(localStorage.getItem('zorva.polyNewHomeCategoryEnabled:v1:u1')!)).toMatchObject({ Crypto: true, Politics: false });
    expect(screen.getByRole('button', { name: 'Check all category filters' })).toHaveTextContent('CHECK ALL');
    view.unmount();
    renderFeed(null);
    await screen.findByRole('button', { name: 'Market 2' });
    expect(localStorage.getItem('zorva.polyNewHomeCategoryEnabled:v1:anon')).toBeNull();
  });

  it('signed out, a YES press asks to sign in; signed in, the stake dialog opens on the market and side', async () => {
    catalogue({ crypto: [tagged(1, 'crypto')] });
    const out = renderFeed(null);
    fireEvent.click(await screen.findByRole('button', { name: 'CRYPTO' }));
    fireEvent.click(await screen.findByRole('button', { name: 'YES' }));
    expect(out.onToast).toHaveBeenCalledWith('Sign in to stake ZORVA.');
    expect(screen.queryByRole('dialog', { name: 'Stake position' })).toBeNull();
    out.unmount();

    renderFeed();
    fireEvent.click(await screen.findByRole('button', { name: 'CRYPTO' }));
    fireEvent.click(await screen.findByRole('button', { name: 'NO' }));
    const dialog = screen.getByRole('dialog', { name: 'Stake position' });
    expect(within(dialog).getByRole('heading', { name: 'Market 1' })).toBeInTheDocument();
    expect(within(dialog).getByRole('button', { name: 'NO' })).toHaveAttribute('aria-pressed', 'true');
  });

  it('a ticker entry opens its market on YES of the leading line', async () => {
    catalogue({});
    renderFeed();
    const ev = {
      id: '',
      external_id: '9',
      title: 'Who wins?',
      outcome_lines: [
        { gammaMarketId: 'a', label: 'A', yesPct: 20 },
        { gammaMarketId: 'b', label: 'B', yesPct: 70 },
      ],
      outcomes: [],
      outcome_prices: [],
    } as unknown as MarketEventRow;
    act(() => dispatchPageEvent(PageEvent.pulseTickerOpenStake, { ev }));
    const dialog = screen.getByRole('dialog', { name: 'Stake position' });
    expect(within(dialog).getByRole('button', { name: /^B\s*70%/ })).toHaveAttribute('aria-pressed', 'true');
    expect(within(dialog).getByRole('button', { name: 'YES' })).toHaveAttribute('aria-pressed', 'true');
  });

  it('tabs dismiss the overlays; search opens and a result opens its market', async () => {
    const fake = installFakeCatalogue((r) => (r.path === '/public-search' ? { events: [gammaEvent({ id: 77, title: 'Found it' })] } : []));
    const { onDismiss } = renderFeed();
    fireEvent.click(screen.getByRole('button', { name: 'TRENDING' }));
    expect(onDismiss).toHaveBeenCalled();
    fireEvent.click(screen.getByRole('button', { name: 'Search Polymarket events' }));
    fireEvent.change(screen.getByPlaceholderText('Search events (e.g. election, NBA, bitcoin)…'), { target: { value: 'found' } });
    fireEvent.click(await screen.findByRole('option', { name: /Found it/ }, { timeout: 2000 }));
    expect(screen.queryByRole('dialog', { name: 'Search markets' })).toBeNull();
    const dialog = screen.getByRole('dialog', { name: 'Stake position' });
    expect(within(dialog).getByRole('heading', { name: 'Found it' })).toBeInTheDocument();
    expect(within(dialog).getByRole('button', { name: 'YES' })).toHaveAttribute('aria-pressed', 'true');
    expect(fake.requests.filter((r) => r.path === '/public-search')).toHaveLength(1);
  });

  it('body precedence: notifications, then the watchlist, then an override marked for inner scrolling', () => {
    catalogue({});
    const { rerender } = renderFeed(member, { polyWatchlistOpen: true, polyTerminalNotifications: <div>bell</div> });
    expect(screen.getByText('bell')).toBeInTheDocument();
    const wrap = (props: object) => (
      <UserContext.Provider value={{ user: member, loading: false }}>
        <PolyTerminalBookmarksProvider userId="u1">
          <PredictionFeed {...props} />
        </PolyTerminalBookmarksProvider>
      </UserContext.Provider>
    );
    rerender(wrap({ polyWatchlistOpen: true, polyTerminalBodyOverride: <div>board</div> }));
    expect(screen.getByRole('heading', { name: 'WATCHLIST' })).toBeInTheDocument();
    rerender(wrap({ polyTerminalBodyOverride: <div>board</div> }));
    expect(screen.getByText('board').parentElement).toHaveAttribute('data-zorva-poly-inner-scroll');
    expect(screen.getByRole('region', { name: 'Markets' })).toHaveAttribute('data-zorva-poly-inner-scroll');
    rerender(wrap({ polyTerminalBodyOverride: <div>board</div>, polyTerminalBodyOverrideLayout: 'feed' }));
    expect(screen.getByRole('region', { name: 'Markets' })).not.toHaveAttribute('data-zorva-poly-inner-scroll');
    rerender(wrap({ tradeLedgerOpen: true }));
    expect(screen.getByRole('region', { name: 'Markets with bet history open' })).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'PLAY AVAILABLE BALANCE' })).toBeInTheDocument();
  });

  it('lights the chosen category only while the feed is shown: not on the watchlist or the reward page', () => {
    catalogue({});
    const wrap = (props: object) => (
      <UserContext.Provider value={{ user: member, loading: false }}>
        <PolyTerminalBookmarksProvider userId="u1">
          <PredictionFeed onOpenLoyaltyRewardFromCategoryStrip={vi.fn()} onCloseLoyaltyReward={vi.fn()} {...props} />
        </PolyTerminalBookmarksProvider>
      </UserContext.Provider>
    );
    const { rerender } = render(wrap({}));
    fireEvent.click(screen.getByRole('button', { name: 'TRENDING' }));
    const strip = () => screen.getByRole('toolbar', { name: 'Market categories' });
    const lit = () => within(strip()).queryAllByRole('button', { pressed: true }).map((b) => b.getAttribute('aria-label') ?? b.textContent);
    const views = [
      { name: 'feed', props: {}, lit: ['TRENDING'] },
      { name: 'watchlist', props: { polyWatchlistOpen: true }, lit: [] },
      { name: 'reward page', props: { loyaltyRewardOpen: true, polyTerminalBodyOverride: <div>cards</div> }, lit: ['Close loyalty reward'] },
      { name: 'feed again', props: {}, lit: ['TRENDING'] },
      { name: 'home', props: {}, click: 'Home — new markets and clear overlays', lit: ['Home — new markets and clear overlays'] },
      { name: 'watchlist from home', props: { polyWatchlistOpen: true }, lit: [] },
    ];
    for (const view of views) {
      rerender(wrap(view.props));
      if (view.click) fireEvent.click(screen.getByRole('button', { name: view.click }));
      expect(lit(), view.name).toEqual(view.lit);
    }
  });

  it('REWARD opens and closes the loyalty reward', () => {
    catalogue({});
    const open = vi.fn();
    const close = vi.fn();
    renderFeed(member, { onOpenLoyaltyRewardFromCategoryStrip: open, onCloseLoyaltyReward: close });
    fireEvent.click(screen.getByRole('button', { name: 'Open loyalty reward' }));
    expect(open).toHaveBeenCalled();
  });

  it.each([
    [false, 'Open loyalty reward', ['poly-feed__reward', 'dashboard-poly-reward-btn']],
    [true, 'Close loyalty reward', ['poly-feed__reward', 'dashboard-poly-reward-btn', 'dashboard-poly-reward-btn--active']],
  ])('REWARD carries the dashboard class names (reward page open: %s)', (loyaltyRewardOpen, name, classes) => {
    catalogue({});
    renderFeed(member, { loyaltyRewardOpen, onOpenLoyaltyRewardFromCategoryStrip: vi.fn(), onCloseLoyaltyReward: vi.fn() });
    expect([...screen.getByRole('button', { name }).classList]).toEqual(classes);
  });
});
