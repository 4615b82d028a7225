import { act, renderHook, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FAKE_ANON_KEY, useBuildSettings } from '../test/settings';
import { FEED_CACHE_KEY, cacheEntry } from './feedCache';
import { fetchCategoryPage, fetchNewEventsPage, fetchPolyCatalogEndingSoonSlice, fetchSidebarCategoryPage, fetchTrendingPage, mergeByExternalId } from './feedLoaders';
import type { MarketEventRow } from './marketRecord';
import { deferred, gammaEvent, installFakeCatalogue, type RecordedRequest } from './testing/fakeCatalogue';
import { emptyMessage, feedKey, usePolyTerminalFeed } from './usePolyTerminalFeed';

// The mirror lookup answers nothing: these tests are about the catalogue.
vi.mock('./mirror', async (importOriginal) => {
  const actual = await importOriginal<typeof import('./mirror')>();
  const { gammaEventToMarketRecord } = await import('./marketRecord');
  return {
    ...actual,
    mapGammaEvents: async (events: unknown[], options: object = {}) =>
      events.map((event) => gammaEventToMarketRecord(event as never, new Map(), options)).filter(Boolean),
  };
});

const NOW = Date.parse('2026-06-01T12:00:00Z');

afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

const tagOf = (r: RecordedRequest) => r.params.get('tag_slug');
const summary = (r: RecordedRequest) => `${tagOf(r) ?? '-'} ${r.params.get('limit')}/${r.params.get('offset')}${r.params.get('related_tags') ? ' related' : ''}`;

describe('page loaders', () => {
  it('"New" sends 13 requests: each category slug, sports 50 wide, and one untagged', async () => {
    const fake = installFakeCatalogue(() => []);
    await fetchNewEventsPage(2);
    expect(fake.requests.map(summary)).toEqual([
      'politics 5/10 related',
      'sports 50/100 related',
      'crypto 5/10 related',
      'esports 5/10 related',
      'iran 5/10 related',
      'finance 5/10 related',
      'geopolitics 5/10 related',
      'tech 5/10 related',
      'pop-culture 5/10 related',
      'economy 5/10 related',
      'weather-science 5/10 related',
      'mention-markets 5/10',
      '- 5/10',
    ]);
    expect(fake.requests.every((r) => r.params.get('order') === 'createdAt' && r.params.get('closed') === 'false')).toBe(true);
  });

  it('"New" keeps the first event per id, newest first; more when any request came back full', async () => {
    installFakeCatalogue((r) =>
      tagOf(r) === 'crypto'
        ? [gammaEvent({ id: 1, createdAt: '2026-01-01T00:00:00Z' }), gammaEvent({ id: 2, createdAt: '2026-03-01T00:00:00Z' }), gammaEvent({ id: 3 }), gammaEvent({ id: 4 }), gammaEvent({ id: 5 })]
        : tagOf(r) === 'tech'
          ? [gammaEvent({ id: 1, title: 'Duplicate', createdAt: '2026-05-01T00:00:00Z' })]
          : [],
    );
    const page = await fetchNewEventsPage(0);
    expect(page.hasMore).toBe(true);
    expect(page.rows[0].external_id).toBe('2');
    expect(page.rows.find((r) => r.external_id === '1')?.title).toBe('Event 1');
  });

  it.each([
    ['Trending', () => fetchTrendingPage(1), ['- 20/20']],
    ['Crypto', () => fetchCategoryPage('Crypto', 1), ['crypto 20/20 related']],
    ['Sports all', () => fetchSidebarCategoryPage('Sports', null, 1), ['sports 40/40 related', 'esports 25/25 related']],
    ['Weather all', () => fetchSidebarCategoryPage('Weather', null, 0), ['weather-science 20/0', 'weather 20/0']],
    ['Economy all', () => fetchSidebarCategoryPage('Economy', null, 0), ['economy 20/0']],
    ['Culture all', () => fetchSidebarCategoryPage('Culture', null, 0), ['pop-culture 20/0 related']],
    ['UFC topic', () => fetchSidebarCategoryPage('Sports', 'UFC', 1), ['ufc 20/20 related', 'mma 20/20 related']],
    ['Economy topic', () => fetchSidebarCategoryPage('Economy', 'Fed Rates', 0), ['fed-rates 20/0', 'interest-rates 20/0', 'fomc 20/0']],
    ['Weather topic', () => fetchSidebarCategoryPage('Weather', 'Global', 0), ['weather-global 20/0', 'global-weather 20/0']],
  ])('%s requests', async (_name, load, expected) => {
    const fake = installFakeCatalogue(() => []);
    await load();
    expect(fake.requests.map(summary)).toEqual(expected);
  });

  it('Trending sorts by volume, then newest', async () => {
    installFakeCatalogue(() => [
      gammaEvent({ id: 1, volume: 5 }),
      gammaEvent({ id: 2, volume: 50, createdAt: '2026-01-01T00:00:00Z' }),
      gammaEvent({ id: 3, volume: 50, createdAt: '2026-02-01T00:00:00Z' }),
      gammaEvent({ id: 4, volume: null }, { volumeNum: 0 }),
    ]);
    expect((await fetchTrendingPage(0)).rows.map((r) => r.external_id)).toEqual(['3', '2', '1', '4']);
  });

  it('closed markets show where the view says so', async () => {
    const closedEvent = gammaEvent({ id: 9 }, { closed: true });
    installFakeCatalogue(() => [closedEvent]);
    expect((await fetchSidebarCategoryPage('Finance', null, 0)).rows).toHaveLength(1);
    expect((await fetchSidebarCategoryPage('Politics', null, 0)).rows).toHaveLength(0);
    expect((await fetchSidebarCategoryPage('Sports', 'NBA', 0)).rows).toHaveLength(0);
    expect((await fetchSidebarCategoryPage('Tech', 'AI', 0)).rows).toHaveLength(1);
  });

  it('Mentions repeats without the closed filter only when the open request is empty', async () => {
    const fake = installFakeCatalogue((r) => (r.params.has('closed') ? [] : [gammaEvent({ id: 5 }, { closed: true })]));
    const page = await fetchCategoryPage('Mentions', 0);
    expect(fake.requests.map((r) => r.query)).toEqual([
      'order=createdAt&ascending=false&limit=20&offset=0&active=true&closed=false&tag_slug=mention-markets',
      'order=createdAt&ascending=false&limit=20&offset=0&active=true&tag_slug=mention-markets',
    ]);
    expect(page.rows.map((r) => r.external_id)).toEqual(['5']);

    const open = installFakeCatalogue(() => [gammaEvent({ id: 6 })]);
    await fetchCategoryPage('Mentions', 0);
    expect(open.requests).toHaveLength(1);
  });

  it('Ending Soon is not a category page', async () => {
    await expect(fetchCategoryPage('Ending Soon', 0)).rejects.toThrow('Ending Soon uses fetchPolyCatalogEndingSoonSlice');
  });

  it('mergeByExternalId keeps the old rows and their values first', () => {
    const a = { external_id: '1', title: 'old' } as MarketEventRow;
    const b = { external_id: '1', title: 'new' } as MarketEventRow;
    const c = { external_id: '2', title: 'c' } as MarketEventRow;
    expect(mergeByExternalId([a], [b, c])).toEqual([a, c]);
  });
});

const endingEvents = (count: number, from: number, hoursAhead = 1) =>
  Array.from({ length: count }, (_, i) => gammaEvent({ id: from + i, endDate: new Date(NOW + hoursAhead * 3_600_000 + i * 1000).toISOString() }));

describe('ending-soon slice', () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(NOW);
  });

  it('asks 100 at a time within the 48-hour window and keeps 20; the next offset is 100', async () => {
    const fake = installFakeCatalogue((r) => endingEvents(100, Number(r.params.get('offset'))));
    const slice = await fetchPolyCatalogEndingSoonSlice(0);
    expect(slice).toMatchObject({ nextApiOffset: 100, exhausted: false });
    expect(slice.rows).toHaveLength(20);
    expect(fake.requests[0].query).toBe(
      'order=end_date&ascending=true&limit=100&offset=0&active=true&closed=false&end_date_min=2026-06-01T12%3A00%3A00.000Z&end_date_max=2026-06-03T12%3A00%3A00.000Z',
    );
  });

  it('skips rows outside the window and walks on; a short answer exhausts', async () => {
    const fake = installFakeCatalogue((r) => {
      const offset = Number(r.params.get('offset'));
      if (offset === 0) return [...endingEvents(50, 1, -1), ...endingEvents(45, 100, 49), ...endingEvents(5, 200)];
      return endingEvents(7, 300);
    });
    const slice = await fetchPolyCatalogEndingSoonSlice(0);
    expect(fake.requests.map((r) => r.params.get('offset'))).toEqual(['0', '100']);
    expect(slice).toMatchObject({ nextApiOffset: 107, exhausted: true });
    expect(slice.rows).toHaveLength(12);
  });

  it('an empty answer exhausts; the walk stops at offset 8,000', async () => {
    installFakeCatalogue(() => []);
    expect(await fetchPolyCatalogEndingSoonSlice(300)).toEqual({ rows: [], nextApiOffset: 300, exhausted: true });
    const fake = installFakeCatalogue(() => endingEvents(100, 1, 72));
    expect(await fetchPolyCatalogEndingSoonSlice(7800)).toEqual({ rows: [], nextApiOffset: 8000, exhausted: true });
    expect(fake.requests).toHaveLength(2);
  });
});

describe('usePolyTerminalFeed', () => {
  beforeEach(() => {
    useBuildSettings({ SUPABASE_URL: 'http://127.0.0.1:9', SUPABASE_ANON_KEY: FAKE_ANON_KEY });
  });

  it.each([
    ['Sports', null, 'Sports:__all__'],
    ['Culture', 'Reality TV', 'Culture:Reality TV'],
    ['Crypto', 'NBA', 'Crypto'],
  ])('feedKey(%s, %s) = %s', (category, topic, key) => {
    expect(feedKey(category, topic)).toBe(key);
  });

  it('without a hosted backend nothing loads', async () => {
    useBuildSettings({ SUPABASE_URL: '' });
    const fake = installFakeCatalogue(() => []);
    const { result } = renderHook(() => usePolyTerminalFeed());
    act(() => result.current.loadFirstPage('New', null));
    expect(result.current).toMatchObject({ rows: [], loading: false, error: null, hasMore: false });
    expect(fake.requests).toHaveLength(0);
  });

  describe('"New" as one newest-first list', () => {
    // A busy tag of 40 events an hour apart, a quiet one of two old events; the untagged request sees all.
    const hour = 3_600_000;
    const at = (hours: number) => new Date(NOW - hours * hour).toISOString();
    const busy = Array.from({ length: 40 }, (_, i) => gammaEvent({ id: 100 + i, createdAt: at(i + 1), tags: [{ slug: 'politics' }] }));
    const quiet = [gammaEvent({ id: 900, createdAt: at(100), tags: [{ slug: 'weather-science' }] }), gammaEvent({ id: 901, createdAt: at(101), tags: [{ slug: 'weather-science' }] })];
    const everyId = [...busy, ...quiet].map((e) => String(e.id));
    const catalogue = (extra: ReturnType<typeof gammaEvent>[] = []) =>
      installFakeCatalogue((r) => {
        const all = tagOf(r) === 'politics' ? [...extra, ...busy] : tagOf(r) === 'weather-science' ? quiet : tagOf(r) ? [] : [...extra, ...busy, ...quiet];
        const offset = Number(r.params.get('offset'));
        return all.slice(offset, offset + Number(r.params.get('limit')));
      });

    // LOAD MORE until the end: each page keeps the cards shown and adds the next stretch after them.
    async function pagesOf(result: { current: ReturnType<typeof usePolyTerminalFeed> }) {
      const pages = [result.current.rows.map((r) => r.external_id)];
      for (let more = 0; more < 8 && result.current.hasMore; more += 1) {
        const shown = result.current.rows.length;
        act(() => result.current.loadMore('New'));
        await waitFor(() => expect(result.current.loadingMore).toBe(false));
        const ids = result.current.rows.map((r) => r.external_id);
        expect(ids.slice(0, shown)).toEqual(pages.flat());
        pages.push(ids.slice(shown));
      }
      expect(result.current.hasMore).toBe(false);
      return pages;
    }

    it('a first page without gaps, then LOAD MORE after the last card to the end', async () => {
      const fake = catalogue();
      const { result } = renderHook(() => usePolyTerminalFeed());
      act(() => result.current.loadFirstPage('New', null));
      await waitFor(() => expect(result.current.loading).toBe(false));
      // The first read is the page the view always asked for.
      expect(fake.requests.slice(0, 13).map(summary)).toEqual([
        ...['politics', 'sports', 'crypto', 'esports', 'iran', 'finance', 'geopolitics', 'tech', 'pop-culture', 'economy', 'weather-science']
          .map((tag) => `${tag} ${tag === 'sports' ? 50 : 5}/0 related`),
        'mention-markets 5/0',
        '- 5/0',
      ]);
      const pages = await pagesOf(result);
      expect(pages[0].length).toBeGreaterThanOrEqual(20);
      expect(pages.length).toBeGreaterThan(2);
      expect(pages.flat()).toEqual(everyId);
    });

    it('rows restored from storage go on after their last card', async () => {
      const restored: MarketEventRow[] = [];
      catalogue();
      const { result: first } = renderHook(() => usePolyTerminalFeed());
      act(() => first.current.loadFirstPage('New', null));
      await waitFor(() => expect(first.current.loading).toBe(false));
      restored.push(...first.current.rows);
      localStorage.setItem(FEED_CACHE_KEY, JSON.stringify({ New: { savedAt: Date.now(), entry: cacheEntry(restored, 0, 0, true) } }));
      const { result } = renderHook(() => usePolyTerminalFeed());
      act(() => result.current.loadFirstPage('New', null));
      expect(result.current.rows).toHaveLength(restored.length);
      expect((await pagesOf(result)).flat()).toEqual(everyId);
    });

    it('LOAD NEW EVENTS adds only events newer than every card; older ones come in turn', async () => {
      catalogue();
      const { result } = renderHook(() => usePolyTerminalFeed());
      act(() => result.current.loadFirstPage('New', null));
      await waitFor(() => expect(result.current.loading).toBe(false));
      const fresh = gammaEvent({ id: 50, createdAt: new Date(NOW).toISOString(), tags: [{ slug: 'politics' }] });
      catalogue([fresh]);
      act(() => result.current.loadNewRemoteEvents('New', null));
      await waitFor(() => expect(result.current.loadingNewEvents).toBe(false));
      expect(result.current.rows[0].external_id).toBe('50');
      expect((await pagesOf(result)).flat()).toEqual(['50', ...everyId]);
    });
  });

  it('an empty first page shows the view message', async () => {
    installFakeCatalogue(() => []);
    const { result } = renderHook(() => usePolyTerminalFeed());
    act(() => result.current.loadFirstPage('Sports', 'NBA'));
    await waitFor(() => expect(result.current.loading).toBe(false));
    expect(result.current.error).toBe('No sports markets loaded from Polymarket (Gamma). Check your connection or try again later.');
    expect(emptyMessage('Trending')).toMatch(/^No markets loaded from Polymarket \(Gamma\)\. Check your connection and VPN\/firewall\. .*\/__zorva\/gamma/);
  });

  it('a late LOAD MORE of NBA leaves the NHL rows and the cached NBA entry unchanged', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const late = deferred<unknown>();
    installFakeCatalogue((r) => {
      const tag = tagOf(r);
      const offset = Number(r.params.get('offset'));
      if (tag === 'nba' && offset === 20) return late.promise;
      if (tag === 'nba') return Array.from({ length: 20 }, (_, i) => gammaEvent({ id: 100 + i }));
      if (tag === 'nhl') return [gammaEvent({ id: 500 })];
      return [];
    });
    const { result } = renderHook(() => usePolyTerminalFeed());
    act(() => result.current.loadFirstPage('Sports', 'NBA'));
    await vi.waitFor(() => expect(result.current.rows).toHaveLength(20));
    expect(result.current.hasMore).toBe(true);
    act(() => result.current.loadMore('Sports'));
    act(() => result.current.loadFirstPage('Sports', 'NHL'));
    await vi.waitFor(() => expect(result.current.rows.map((r) => r.external_id)).toEqual(['500']));
    await act(async () => {
      late.resolve(Array.from({ length: 20 }, (_, i) => gammaEvent({ id: 200 + i })));
      await late.promise;
    });
    await vi.waitFor(() => expect(result.current.loadingMore).toBe(false));
    expect(result.current.rows.map((r) => r.external_id)).toEqual(['500']);
    act(() => void vi.advanceTimersByTime(400));
    const stored = JSON.parse(localStorage.getItem(FEED_CACHE_KEY)!);
    expect(stored['Sports:NBA'].entry.rows).toHaveLength(20);
    expect(stored['Sports:NHL'].entry.rows).toHaveLength(1);
  });

  it('a cached view shows at once and the background check flags a newer event', async () => {
    const cachedRow = { external_id: '1', created_at: '2026-01-01T00:00:00.000Z', title: 'Cached' } as MarketEventRow;
    localStorage.setItem(FEED_CACHE_KEY, JSON.stringify({ 'Politics:__all__': { savedAt: Date.now(), entry: cacheEntry([cachedRow], 3, 0, true) } }));
    const fresh = deferred<unknown>();
    const fake = installFakeCatalogue(() => fresh.promise);
    const { result } = renderHook(() => usePolyTerminalFeed());
    act(() => result.current.loadFirstPage('Politics', null));
    expect(result.current).toMatchObject({ rows: [cachedRow], loading: false, hasMore: true, hasNewerEventsAvailable: false });
    await act(async () => {
      fresh.resolve([gammaEvent({ id: 2, createdAt: '2026-02-01T00:00:00Z' })]);
      await fresh.promise;
    });
    await waitFor(() => expect(result.current.hasNewerEventsAvailable).toBe(true));
    // LOAD MORE continues from the restored page index.
    act(() => result.current.loadMore('Politics'));
    await waitFor(() => expect(result.current.loadingMore).toBe(false));
    expect(fake.requests.at(-1)?.params.get('offset')).toBe('80');
    expect(result.current.hasNewerEventsAvailable).toBe(false);
  });

  it('LOAD NEW EVENTS merges the fresh first page, keeping shown rows', async () => {
    const cachedRow = { external_id: '1', created_at: '2026-01-01T00:00:00.000Z', title: 'Kept', volume: 1 } as MarketEventRow;
    localStorage.setItem(FEED_CACHE_KEY, JSON.stringify({ Crypto: { savedAt: Date.now(), entry: cacheEntry([cachedRow], 0, 0, false) } }));
    installFakeCatalogue(() => [gammaEvent({ id: 1, title: 'Changed' }), gammaEvent({ id: 2, createdAt: '2026-03-01T00:00:00Z' })]);
    const { result } = renderHook(() => usePolyTerminalFeed());
    act(() => result.current.loadFirstPage('Crypto', null));
    act(() => result.current.loadNewRemoteEvents('Crypto', null));
    await waitFor(() => expect(result.current.loadingNewEvents).toBe(false));
    expect(result.current.rows.map((r) => [r.external_id, r.title])).toEqual([
      ['2', 'Event 2'],
      ['1', 'Kept'],
    ]);
  });

  it('Ending Soon: 100 qualifying give 20, LOAD MORE asks at offset 100, then exhaustion ends it', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(NOW);
    const fake = installFakeCatalogue((r) => {
      const offset = Number(r.params.get('offset'));
      return offset === 0 ? endingEvents(100, 1) : offset === 100 ? endingEvents(30, 1000) : [];
    });
    const { result } = renderHook(() => usePolyTerminalFeed());
    act(() => result.current.loadFirstPage('Ending Soon', null));
    await waitFor(() => expect(result.current.rows).toHaveLength(20));
    expect(result.current.hasMore).toBe(true);
    act(() => result.current.loadMore('Ending Soon'));
    await waitFor(() => expect(result.current.rows).toHaveLength(40));
    expect(fake.requests.map((r) => r.params.get('offset'))).toEqual(['0', '100']);
    expect(result.current.hasMore).toBe(false);
  });
});
