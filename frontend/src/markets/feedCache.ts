// The feed's view cache in local storage, shared by every account on the machine: revisiting a
// view within six hours shows its rows at once.
import type { MarketEventRow } from './marketRecord';

export const FEED_CACHE_KEY = 'zorva_poly_terminal_feed_cache_v2';
export const FEED_CACHE_LIFETIME_MS = 21_600_000;
export const FEED_CACHE_MAX_ENTRIES = 14;
export const FEED_CACHE_WRITE_DELAY_MS = 400;

export interface FeedCacheEntry {
  rows: MarketEventRow[];
  pageIndex: number;
  endingSoonOffset: number;
  hasMore: boolean;
  maxCreatedAtMs: number;
  endingSoonSignature: string;
}

export type FeedCache = Map<string, FeedCacheEntry>;

export function maxCreatedAtMs(rows: readonly MarketEventRow[]): number {
  let most = 0;
  for (const row of rows) {
    const time = Date.parse(row.created_at);
    if (Number.isFinite(time) && time > most) most = time;
  }
  return most;
}

export const endingSoonSignature = (rows: readonly MarketEventRow[]) =>
  rows
    .slice(0, 12)
    .map((row) => row.external_id)
    .join('|');

export function cacheEntry(rows: MarketEventRow[], pageIndex: number, endingSoonOffset: number, hasMore: boolean): FeedCacheEntry {
  return { rows, pageIndex, endingSoonOffset, hasMore, maxCreatedAtMs: maxCreatedAtMs(rows), endingSoonSignature: endingSoonSignature(rows) };
}

export function readFeedCache(storage: Storage = localStorage, now = Date.now()): FeedCache {
  const cache: FeedCache = new Map();
  let parsed: unknown;
  try {
    parsed = JSON.parse(storage.getItem(FEED_CACHE_KEY) ?? 'null');
  } catch {
    return cache;
  }
  if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) return cache;
  for (const [key, value] of Object.entries(parsed as Record<string, unknown>)) {
    if (typeof value !== 'object' || value === null) continue;
    const { savedAt, entry } = value as { savedAt?: unknown; entry?: Partial<FeedCacheEntry> };
    const saved = typeof savedAt === 'number' && Number.isFinite(savedAt) ? savedAt : 0;
    if (!entry || !Array.isArray(entry.rows) || entry.rows.length === 0) continue;
    if (now - saved > FEED_CACHE_LIFETIME_MS) continue;
    cache.set(key, {
      rows: entry.rows,
      pageIndex: Number(entry.pageIndex) || 0,
      endingSoonOffset: Number(entry.endingSoonOffset) || 0,
      hasMore: entry.hasMore === true,
      maxCreatedAtMs: Number(entry.maxCreatedAtMs) || 0,
      endingSoonSignature: typeof entry.endingSoonSignature === 'string' ? entry.endingSoonSignature : '',
    });
  }
  return cache;
}

export function writeFeedCache(cache: FeedCache, storage: Storage = localStorage, now = Date.now()): void {
  const kept = [...cache.entries()]
    .filter(([, entry]) => entry.rows.length > 0)
    .sort((a, b) => b[1].maxCreatedAtMs - a[1].maxCreatedAtMs)
    .slice(0, FEED_CACHE_MAX_ENTRIES);
  const stored: Record<string, { savedAt: number; entry: FeedCacheEntry }> = {};
  for (const [key, entry] of kept) stored[key] = { savedAt: now, entry };
  try {
    storage.setItem(FEED_CACHE_KEY, JSON.stringify(stored));
  } catch {
    // A full or refused storage: the cache stays in memory only.
  }
}

/** Writes the cache 400 ms after the last change; `cancel` drops a pending write. */
export function createFeedCacheWriter(cache: FeedCache, storage: () => Storage = () => localStorage) {
  let timer: ReturnType<typeof setTimeout> | null = null;
  return {
    schedule() {
      if (timer !== null) clearTimeout(timer);
      timer = setTimeout(() => {
        timer = null;
        writeFeedCache(cache, storage());
      }, FEED_CACHE_WRITE_DELAY_MS);
    },
    cancel() {
      if (timer !== null) clearTimeout(timer);
      timer = null;
    },
  };
}
