// The market feed's state: the rows of the current view, page by page, with the view cache.
// Answers for a view that is no longer shown are dropped by comparing counters, never applied.
import { useCallback, useEffect, useRef, useState } from 'react';
import { isSupabaseConfigured } from '../backend';
import { isSidebarCategory } from './categories';
import { cacheEntry, createFeedCacheWriter, endingSoonSignature, maxCreatedAtMs, readFeedCache, type FeedCache } from './feedCache';
import {
  byVolumeThenNewest,
  bySoonestEnd,
  fetchCategoryPage,
  fetchNewEventsFeedPage,
  fetchPolyCatalogEndingSoonSlice,
  fetchSidebarCategoryPage,
  mergeByExternalId,
  newEventsFeed,
  newestFirst,
  type NewEventsFeed,
  type PageResult,
} from './feedLoaders';
import type { MarketEventRow } from './marketRecord';

export function feedKey(category: string, topic: string | null | undefined): string {
  if (!isSidebarCategory(category)) return category;
  return `${category}:${topic || '__all__'}`;
}

export const DEV_PROXY_SENTENCE = 'When running the development server locally, check that its proxy path /__zorva/gamma reaches the catalogue.';

export function emptyMessage(category: string): string {
  if (category === 'Ending Soon') {
    return 'No markets in the ending-soon window from Polymarket (Gamma). Check network or try LOAD MORE after new markets appear.';
  }
  if (isSidebarCategory(category)) {
    return `No ${category.toLowerCase()} markets loaded from Polymarket (Gamma). Check your connection or try again later.`;
  }
  return `No markets loaded from Polymarket (Gamma). Check your connection and VPN/firewall. ${DEV_PROXY_SENTENCE}`;
}

const messageOf = (error: unknown, fallback: string) => (error instanceof Error && error.message ? error.message : fallback);

interface FirstPage {
  rows: MarketEventRow[];
  hasMore: boolean;
  nextOffset: number;
}

async function loadPageZero(category: string, topic: string | null): Promise<FirstPage> {
  if (category === 'Ending Soon') {
    const slice = await fetchPolyCatalogEndingSoonSlice(0);
    return { rows: slice.rows, hasMore: !slice.exhausted, nextOffset: slice.nextApiOffset };
  }
  const page = await loadPage(category, topic, 0);
  return { rows: page.rows, hasMore: page.hasMore, nextOffset: 0 };
}

function loadPage(category: string, topic: string | null, page: number): Promise<PageResult> {
  if (isSidebarCategory(category)) return fetchSidebarCategoryPage(category, topic, page);
  return fetchCategoryPage(category, page);
}

function sortMerged(category: string, rows: MarketEventRow[]): MarketEventRow[] {
  if (category === 'Ending Soon') return bySoonestEnd(rows);
  if (category === 'Trending') return byVolumeThenNewest(rows);
  return newestFirst(rows);
}

export interface PolyTerminalFeedState {
  rows: MarketEventRow[];
  loading: boolean;
  loadingMore: boolean;
  loadingNewEvents: boolean;
  error: string | null;
  hasMore: boolean;
  hasNewerEventsAvailable: boolean;
}

export interface PolyTerminalFeed extends PolyTerminalFeedState {
  loadFirstPage: (category: string, topic: string | null) => void;
  loadMore: (category: string) => void;
  loadNewRemoteEvents: (category: string, topic: string | null) => void;
}

const INITIAL: PolyTerminalFeedState = {
  rows: [],
  loading: true,
  loadingMore: false,
  loadingNewEvents: false,
  error: null,
  hasMore: false,
  hasNewerEventsAvailable: false,
};

export function usePolyTerminalFeed(): PolyTerminalFeed {
  const [state, setState] = useState<PolyTerminalFeedState>(INITIAL);
  const live = useRef({
    category: 'New',
    topic: null as string | null,
    pageIndex: 0,
    endingSoonOffset: 0,
    firstPageRequest: 0,
    view: 0,
    rows: [] as MarketEventRow[],
    hasMore: false,
    // The feed key the shown rows were loaded or restored for; null while a first page loads.
    rowsKey: null as string | null,
    // Where the walk of "New" stands, while this feed lives (a view restored from storage starts anew).
    newEvents: null as NewEventsFeed | null,
    mounted: true,
  });
  const cacheRef = useRef<FeedCache | null>(null);
  cacheRef.current ??= readFeedCache();
  const writerRef = useRef<ReturnType<typeof createFeedCacheWriter> | null>(null);
  writerRef.current ??= createFeedCacheWriter(cacheRef.current);

  useEffect(() => {
    const current = live.current;
    const writer = writerRef.current;
    current.mounted = true;
    return () => {
      current.mounted = false;
      writer?.cancel();
    };
  }, []);

  const apply = useCallback((change: Partial<PolyTerminalFeedState>) => {
    const current = live.current;
    if (change.rows !== undefined) current.rows = change.rows;
    if (change.hasMore !== undefined) current.hasMore = change.hasMore;
    if (current.mounted) setState((previous) => ({ ...previous, ...change }));
  }, []);

  const storeView = useCallback((key: string) => {
    const current = live.current;
    if (current.rows.length === 0) return;
    cacheRef.current!.set(key, cacheEntry(current.rows, current.pageIndex, current.endingSoonOffset, current.hasMore));
    writerRef.current!.schedule();
  }, []);

  const loadFirstPage = useCallback(
    (category: string, topic: string | null) => {
      const current = live.current;
      if (!isSupabaseConfigured()) {
        current.rowsKey = null;
        apply({ rows: [], error: null, hasMore: false, loading: false, hasNewerEventsAvailable: false });
        return;
      }
      current.view += 1;
      const view = current.view;
      if (current.rows.length > 0 && current.rowsKey) storeView(current.rowsKey);

      current.category = category;
      current.topic = isSidebarCategory(category) ? topic || null : null;
      const key = feedKey(category, current.topic);
      current.firstPageRequest += 1;
      const request = current.firstPageRequest;
      const viewTopic = current.topic;

      const cached = cacheRef.current!.get(key);
      if (cached) {
        current.pageIndex = cached.pageIndex;
        current.endingSoonOffset = cached.endingSoonOffset;
        current.rowsKey = key;
        apply({ rows: cached.rows, hasMore: cached.hasMore, loading: false, error: null, hasNewerEventsAvailable: false });
        loadPageZero(category, viewTopic).then(
          (fresh) => {
            if (live.current.view !== view) return;
            const newer =
              category === 'Ending Soon'
                ? endingSoonSignature(fresh.rows) !== cached.endingSoonSignature
                : maxCreatedAtMs(fresh.rows) > cached.maxCreatedAtMs;
            apply({ hasNewerEventsAvailable: newer });
          },
          () => {
            if (live.current.view === view) apply({ hasNewerEventsAvailable: false });
          },
        );
        return;
      }

      current.pageIndex = 0;
      current.endingSoonOffset = 0;
      current.rowsKey = null;
      apply({ rows: [], loading: true, error: null, hasMore: false, hasNewerEventsAvailable: false });
      const walk = category === 'New' ? newEventsFeed() : null;
      const first = walk
        ? fetchNewEventsFeedPage(walk).then((page) => ({ rows: page.rows, hasMore: page.hasMore, nextOffset: 0 }))
        : loadPageZero(category, viewTopic);
      first.then(
        (fresh) => {
          if (live.current.firstPageRequest !== request) return;
          if (walk) current.newEvents = walk;
          current.endingSoonOffset = fresh.nextOffset;
          current.rowsKey = key;
          apply({ rows: fresh.rows, hasMore: fresh.hasMore, loading: false, error: fresh.rows.length === 0 ? emptyMessage(category) : null });
          storeView(key);
        },
        (error: unknown) => {
          if (live.current.firstPageRequest !== request) return;
          current.rowsKey = null;
          apply({ rows: [], hasMore: false, loading: false, error: messageOf(error, 'Failed to load markets') });
        },
      );
    },
    [apply, storeView],
  );

  const loadMore = useCallback(
    (category: string) => {
      const current = live.current;
      if (!isSupabaseConfigured() || category !== current.category || !current.hasMore) return;
      const view = current.view;
      const topic = current.topic;
      const key = feedKey(category, topic);
      apply({ loadingMore: true, hasNewerEventsAvailable: false, error: null });
      const stillShown = () => live.current.view === view;

      const work = async () => {
        if (category === 'Ending Soon') {
          const slice = await fetchPolyCatalogEndingSoonSlice(current.endingSoonOffset);
          if (!stillShown()) return;
          current.endingSoonOffset = slice.nextApiOffset;
          if (slice.rows.length === 0) apply({ hasMore: false });
          else apply({ rows: mergeByExternalId(current.rows, slice.rows), hasMore: !slice.exhausted });
        } else if (category === 'New') {
          // Continues the walk; rows restored from storage have none, so a fresh one skips them.
          const walk = current.newEvents ?? newEventsFeed(current.rows.map((row) => row.external_id));
          current.newEvents = walk;
          const page = await fetchNewEventsFeedPage(walk);
          if (!stillShown()) {
            // Not shown after all: they come again with the next LOAD MORE of "New".
            walk.held.push(...page.rows);
            return;
          }
          current.pageIndex += 1;
          apply({ rows: newestFirst(mergeByExternalId(current.rows, page.rows)), hasMore: page.hasMore });
        } else {
          const next = current.pageIndex + 1;
          const page = await loadPage(category, topic, next);
          if (!stillShown()) return;
          current.pageIndex = next;
          const sortsNewest = isSidebarCategory(category);
          if (page.rows.length === 0 && (!sortsNewest || !page.hasMore)) {
            apply({ hasMore: false });
          } else {
            const merged = mergeByExternalId(current.rows, page.rows);
            const rows = sortsNewest ? newestFirst(merged) : category === 'Trending' ? byVolumeThenNewest(merged) : merged;
            apply({ rows, hasMore: page.hasMore });
          }
        }
        storeView(key);
      };
      work()
        .catch((error: unknown) => {
          if (stillShown()) apply({ error: messageOf(error, 'Failed to load more markets') });
        })
        .finally(() => apply({ loadingMore: false }));
    },
    [apply, storeView],
  );

  const loadNewRemoteEvents = useCallback(
    (category: string, topic: string | null) => {
      const current = live.current;
      const key = feedKey(category, isSidebarCategory(category) ? topic : null);
      if (!isSupabaseConfigured() || key !== feedKey(current.category, current.topic)) return;
      const view = current.view;
      const oldHasMore = current.hasMore;
      apply({ loadingNewEvents: true, hasNewerEventsAvailable: false, error: null });
      loadPageZero(current.category, current.topic)
        .then((fresh) => {
          if (live.current.view !== view) return;
          // In "New" only events newer than every card join: older ones come in turn with LOAD MORE.
          const newest = maxCreatedAtMs(current.rows);
          const incoming = category === 'New' ? fresh.rows.filter((row) => Date.parse(row.created_at) > newest) : fresh.rows;
          if (category === 'New' && current.newEvents) for (const row of incoming) current.newEvents.seen.add(row.external_id);
          apply({ rows: sortMerged(category, mergeByExternalId(current.rows, incoming)), hasMore: fresh.hasMore || oldHasMore });
          storeView(key);
        })
        .catch((error: unknown) => {
          if (live.current.view === view) apply({ error: messageOf(error, 'Failed to load new events') });
        })
        .finally(() => apply({ loadingNewEvents: false }));
    },
    [apply, storeView],
  );

  return { ...state, loadFirstPage, loadMore, loadNewRemoteEvents };
}
