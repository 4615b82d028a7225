import { afterEach, describe, expect, it, vi } from 'vitest';
import { cacheEntry, createFeedCacheWriter, FEED_CACHE_KEY, readFeedCache, writeFeedCache, type FeedCache } from './feedCache';
import type { MarketEventRow } from './marketRecord';

const row = (externalId: string, createdAt: string) => ({ external_id: externalId, created_at: createdAt }) as MarketEventRow;
const NOW = Date.parse('2026-06-01T12:00:00Z');

afterEach(() => {
  vi.useRealTimers();
});

describe('feed cache', () => {
  it.each([
    ['saved 6 h ago is kept', NOW - 21_600_000, true],
    ['saved 6 h and 1 ms ago is dropped', NOW - 21_600_001, false],
    ['a savedAt that is not a number counts as 0', 'yesterday', false],
  ])('%s', (_name, savedAt, kept) => {
    localStorage.setItem(FEED_CACHE_KEY, JSON.stringify({ New: { savedAt, entry: cacheEntry([row('1', '2026-01-01T00:00:00Z')], 0, 0, true) } }));
    expect(readFeedCache(localStorage, NOW).has('New')).toBe(kept);
  });

  it.each([['not json'], ['[1,2]'], ['{"New":{"savedAt":1,"entry":{"rows":[]}}}'], ['{"New":{"savedAt":1}}']])('%s reads as empty', (stored) => {
    localStorage.setItem(FEED_CACHE_KEY, stored);
    expect(readFeedCache(localStorage, 2).size).toBe(0);
  });

  it('writes the 14 entries with the newest rows, each stamped with the write time', () => {
    const cache: FeedCache = new Map();
    for (let i = 0; i < 15; i += 1) {
      // Entry 0 holds the oldest rows.
      cache.set(`Sports:T${i}`, cacheEntry([row(String(i), new Date(Date.UTC(2026, 0, 1 + i)).toISOString())], i, 0, false));
    }
    cache.set('Empty', cacheEntry([], 0, 0, false));
    writeFeedCache(cache, localStorage, NOW);
    const stored = JSON.parse(localStorage.getItem(FEED_CACHE_KEY)!);
    expect(Object.keys(stored)).toHaveLength(14);
    expect(stored['Sports:T0']).toBeUndefined();
    expect(stored.Empty).toBeUndefined();
    expect(stored['Sports:T14']).toEqual({
      savedAt: NOW,
      entry: { rows: [row('14', '2026-01-15T00:00:00.000Z')], pageIndex: 14, endingSoonOffset: 0, hasMore: false, maxCreatedAtMs: Date.parse('2026-01-15T00:00:00Z'), endingSoonSignature: '14' },
    });
  });

  it('entry fields: the newest parsable created_at and the first 12 ids', () => {
    const rows = Array.from({ length: 14 }, (_, i) => row(`e${i}`, i === 3 ? 'garbage' : `2026-02-${String(i + 1).padStart(2, '0')}T00:00:00Z`));
    const entry = cacheEntry(rows, 2, 300, true);
    expect(entry.maxCreatedAtMs).toBe(Date.parse('2026-02-14T00:00:00Z'));
    expect(entry.endingSoonSignature).toBe(rows.slice(0, 12).map((r) => r.external_id).join('|'));
    expect(cacheEntry([row('x', 'bad')], 0, 0, false).maxCreatedAtMs).toBe(0);
  });

  it('writes are debounced by 400 ms and a cancelled write never lands', () => {
    vi.useFakeTimers();
    const cache: FeedCache = new Map([['New', cacheEntry([row('1', '2026-01-01T00:00:00Z')], 0, 0, false)]]);
    const writer = createFeedCacheWriter(cache);
    writer.schedule();
    vi.advanceTimersByTime(300);
    writer.schedule();
    vi.advanceTimersByTime(399);
    expect(localStorage.getItem(FEED_CACHE_KEY)).toBeNull();
    vi.advanceTimersByTime(1);
    expect(Object.keys(JSON.parse(localStorage.getItem(FEED_CACHE_KEY)!))).toEqual(['New']);
    localStorage.clear();
    writer.schedule();
    writer.cancel();
    vi.advanceTimersByTime(1000);
    expect(localStorage.getItem(FEED_CACHE_KEY)).toBeNull();
  });

  it('a refusing storage is ignored', () => {
    const refusing = { getItem: () => { throw new Error('denied'); }, setItem: () => { throw new Error('full'); } } as unknown as Storage;
    expect(readFeedCache(refusing).size).toBe(0);
    expect(() => writeFeedCache(new Map([['New', cacheEntry([row('1', '2026-01-01')], 0, 0, false)]]), refusing)).not.toThrow();
  });
});
