import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { MarketEventRow } from './marketRecord';
import { marketRow } from './testing/marketRow';

const resolver = vi.hoisted(() => ({ answers: new Map<string, unknown>(), calls: [] as string[] }));
vi.mock('./mirror', () => ({
  resolveMarketByWatchKey: async (key: string) => {
    resolver.calls.push(key);
    return resolver.answers.get(key) ?? null;
  },
}));

const { PolyTerminalBookmarksProvider, readWatchlist, usePolyTerminalBookmarks, watchlistStorageKey } = await import('./watchlist');
const { PolyWatchlistView } = await import('./PolyWatchlistView');
const { PolyMarketCard } = await import('./cards/PolyMarketCard');

beforeEach(() => {
  resolver.answers = new Map();
  resolver.calls = [];
});

const record = (over: Partial<MarketEventRow> = {}): MarketEventRow =>
  marketRow({ external_id: '7', title: 'Seven', outcome_prices: ['0.5', '0.5'], ...over });

const stored = (userId: string | null) => JSON.parse(localStorage.getItem(watchlistStorageKey(userId)) ?? 'null');

describe('watchlist storage', () => {
  it.each([
    ['missing', null, []],
    ['not json', '{oops', []],
    ['an object', '{"id":"x"}', []],
    [
      'mixed elements',
      JSON.stringify([
        { id: ' m-1 ', title: 'A', external_id: '1', savedAt: 5 },
        { id: 42, title: 7, external_id: 9, savedAt: 'soon' },
        { id: '  ', title: 'blank' },
        'text',
        null,
        { id: 'g:3', external_id: null, savedAt: '12' },
      ]),
      [
        { id: 'm-1', title: 'A', external_id: '1', savedAt: 5 },
        { id: '42', title: '', savedAt: 1000 },
        { id: 'g:3', title: '', external_id: null, savedAt: 12 },
      ],
    ],
  ])('reads %s', (_name, value, entries) => {
    if (value !== null) localStorage.setItem('zorva_poly_watchlist_v1:u1', value);
    expect(readWatchlist('zorva_poly_watchlist_v1:u1', 1000)).toEqual(entries);
  });

  it.each([
    [' u1 ', 'zorva_poly_watchlist_v1:u1'],
    [null, 'zorva_poly_watchlist_v1:guest'],
    ['  ', 'zorva_poly_watchlist_v1:guest'],
  ])('the key for %j is %s', (userId, key) => {
    expect(watchlistStorageKey(userId)).toBe(key);
  });

  it('the context fails outside its provider', () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const Probe = () => {
      usePolyTerminalBookmarks();
      return null;
    };
    expect(() => render(<Probe />)).toThrow('usePolyTerminalBookmarks must be used within PolyTerminalBookmarksProvider');
  });
});

function Controls({ ev }: { ev: MarketEventRow }) {
  const bookmarks = usePolyTerminalBookmarks();
  return (
    <div>
      <button type="button" onClick={() => bookmarks.toggleBookmark(ev)}>
        toggle
      </button>
      <button type="button" onClick={() => bookmarks.removeById(' g:7 ')}>
        remove
      </button>
      <output>{bookmarks.orderedEntries.map((e) => e.id).join(',')}</output>
      <span data-testid="by-key">{String(bookmarks.isBookmarked(' g:7 '))}</span>
    </div>
  );
}

describe('bookmarks provider', () => {
  it('toggling twice leaves the list as it was; removeById removes by trimmed key', () => {
    render(
      <PolyTerminalBookmarksProvider userId="u1">
        <Controls ev={record()} />
      </PolyTerminalBookmarksProvider>,
    );
    fireEvent.click(screen.getByText('toggle'));
    expect(screen.getByRole('status')).toHaveTextContent('g:7');
    expect(screen.getByTestId('by-key')).toHaveTextContent('true');
    fireEvent.click(screen.getByText('toggle'));
    expect(stored('u1')).toEqual([]);
    fireEvent.click(screen.getByText('toggle'));
    fireEvent.click(screen.getByText('remove'));
    expect(stored('u1')).toEqual([]);
  });

  it('guest bookmarks are not visible after signing in, and come back after signing out', () => {
    const view = render(
      <PolyTerminalBookmarksProvider userId={null}>
        <Controls ev={record()} />
      </PolyTerminalBookmarksProvider>,
    );
    fireEvent.click(screen.getByText('toggle'));
    expect(stored(null)).toHaveLength(1);
    view.rerender(
      <PolyTerminalBookmarksProvider userId="u2">
        <Controls ev={record()} />
      </PolyTerminalBookmarksProvider>,
    );
    expect(screen.getByRole('status')).toHaveTextContent('');
    fireEvent.click(screen.getByText('toggle'));
    expect(stored('u2')).toHaveLength(1);
    expect(stored(null)).toHaveLength(1);
    view.rerender(
      <PolyTerminalBookmarksProvider userId={null}>
        <Controls ev={record()} />
      </PolyTerminalBookmarksProvider>,
    );
    expect(screen.getByRole('status')).toHaveTextContent('g:7');
  });

  it('a market bookmarked before it was mirrored stays bookmarked, and one press removes every entry of it', () => {
    localStorage.setItem(
      'zorva_poly_watchlist_v1:u1',
      JSON.stringify([
        { id: 'g:7', title: 'Seven', external_id: '7', savedAt: 1 },
        { id: 'm-old', title: 'Seven again', external_id: '7', savedAt: 2 },
        { id: 'g:8', title: 'Eight', external_id: '8', savedAt: 3 },
      ]),
    );
    const mirrored = record({ id: 'm-7' });
    render(
      <PolyTerminalBookmarksProvider userId="u1">
        <PolyMarketCard ev={mirrored} onStake={vi.fn()} />
      </PolyTerminalBookmarksProvider>,
    );
    fireEvent.click(screen.getByRole('button', { name: 'Remove from watchlist' }));
    expect(stored('u1')).toEqual([{ id: 'g:8', title: 'Eight', external_id: '8', savedAt: 3 }]);
    fireEvent.click(screen.getByRole('button', { name: 'Add to watchlist' }));
    expect(stored('u1').map((e: { id: string }) => e.id)).toEqual(['g:8', 'm-7']);
  });
});

describe('watchlist page', () => {
  const renderView = (userId: string, rows: MarketEventRow[], props: Partial<Parameters<typeof PolyWatchlistView>[0]> = {}) =>
    render(
      <PolyTerminalBookmarksProvider userId={userId}>
        <PolyWatchlistView catalogRows={rows} onStake={vi.fn()} {...props} />
      </PolyTerminalBookmarksProvider>,
    );

  it('without entries shows the empty text', () => {
    renderView('u1', []);
    expect(screen.getByRole('heading', { name: 'WATCHLIST' })).toBeInTheDocument();
    expect(screen.getByText('No bookmarked markets yet. Tap the bookmark on any market card to add it here.')).toBeInTheDocument();
  });

  it('feed rows first, then resolved markets; a vanished one shows its saved title and can be removed at once', async () => {
    localStorage.setItem(
      'zorva_poly_watchlist_v1:u1',
      JSON.stringify([
        { id: 'g:1', title: 'From feed', external_id: '1', savedAt: 1 },
        { id: 'g:2', title: 'Saved two', external_id: '2', savedAt: 2 },
        { id: 'm-3', title: '<b>Gone</b>', external_id: '3', savedAt: 3 },
      ]),
    );
    let release!: () => void;
    const gate = new Promise<void>((resolve) => {
      release = resolve;
    });
    resolver.answers.set('g:2', gate.then(() => record({ id: 'm-2', external_id: '2', title: 'Resolved two' })));
    const { container } = renderView('u1', [record({ external_id: '1', title: 'Feed one' })], { stakeByMarketId: { 'm-2': 50 }, onRequestTradeLedger: vi.fn() });
    expect(screen.getByRole('button', { name: 'Feed one' })).toBeInTheDocument();
    expect(container.querySelectorAll('[aria-busy="true"]')).toHaveLength(2);
    expect(screen.getAllByText('Loading…')).toHaveLength(2);
    await act(async () => {
      release();
      await gate;
    });
    await waitFor(() => expect(screen.getByRole('button', { name: 'Resolved two' })).toBeInTheDocument());
    expect(screen.getByText('YOU BET: $50 ZORVA')).toBeInTheDocument();
    expect(resolver.calls.sort()).toEqual(['g:2', 'm-3']);
    expect(screen.getByText('This market is not in the live catalog or database anymore.')).toBeInTheDocument();
    expect(screen.getByRole('heading', { name: '<b>Gone</b>' })).toBeInTheDocument();
    expect(container.querySelector('b')).toBeNull();
    fireEvent.click(container.querySelector('.dashboard-poly-card--unavailable button')!);
    expect(screen.queryByText('<b>Gone</b>')).toBeNull();
    expect(stored('u1').map((e: { id: string }) => e.id)).toEqual(['g:1', 'g:2']);
    // Cards of the page carry no countdown.
    expect(screen.queryByRole('timer')).toBeNull();
  });

  it('an old "g:" entry of a now-mirrored market resolves through the mirror and shows as bookmarked', async () => {
    localStorage.setItem('zorva_poly_watchlist_v1:u1', JSON.stringify([{ id: 'g:7', title: 'Seven', external_id: '7', savedAt: 1 }]));
    resolver.answers.set('g:7', Promise.resolve(record({ id: 'm-7' })));
    renderView('u1', []);
    await waitFor(() => expect(screen.getByRole('button', { name: 'Remove from watchlist' })).toHaveAttribute('aria-pressed', 'true'));
  });
});
