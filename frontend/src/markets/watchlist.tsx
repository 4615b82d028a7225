// Bookmarked markets, one list per account on this machine (and one for a signed-out guest), kept
// in local storage by watch key.
import { createContext, useCallback, useContext, useMemo, useState, type ReactNode } from 'react';
import { marketWatchKey, type MarketEventRow } from './marketRecord';

export const WATCHLIST_KEY_PREFIX = 'zorva_poly_watchlist_v1:';

export interface WatchlistEntry {
  id: string;
  title: string;
  external_id?: string | null;
  savedAt: number;
}

export const watchlistStorageKey = (userId: string | null | undefined) => `${WATCHLIST_KEY_PREFIX}${userId?.trim() || 'guest'}`;

export function readWatchlist(storageKey: string, now = Date.now()): WatchlistEntry[] {
  let parsed: unknown;
  try {
    parsed = JSON.parse(localStorage.getItem(storageKey) ?? 'null');
  } catch {
    return [];
  }
  if (!Array.isArray(parsed)) return [];
  const entries: WatchlistEntry[] = [];
  for (const element of parsed) {
    if (typeof element !== 'object' || element === null || Array.isArray(element)) continue;
    const value = element as Record<string, unknown>;
    const id = value.id === null || value.id === undefined ? '' : String(value.id).trim();
    if (!id) continue;
    const savedAt = Number(value.savedAt);
    const entry: WatchlistEntry = {
      id,
      title: typeof value.title === 'string' ? value.title : '',
      savedAt: Number.isFinite(savedAt) ? savedAt : now,
    };
    if (typeof value.external_id === 'string' || value.external_id === null) entry.external_id = value.external_id;
    entries.push(entry);
  }
  return entries;
}

function writeWatchlist(storageKey: string, entries: WatchlistEntry[]) {
  try {
    localStorage.setItem(storageKey, JSON.stringify(entries));
  } catch {
    // The list in memory stays changed.
  }
}

/**
 * True when the entry names this market: its watch key, or its catalogue id either as the "g:" key
 * or as the saved external id. A market bookmarked before it was mirrored keeps its "g:" entry
 * while its card now carries the mirror id; both must count as the same bookmark.
 */
export function entryNamesMarket(entry: WatchlistEntry, record: Pick<MarketEventRow, 'id' | 'external_id'>): boolean {
  const key = marketWatchKey(record);
  const externalId = typeof record.external_id === 'string' ? record.external_id.trim() : '';
  if (key && entry.id === key) return true;
  if (!externalId) return false;
  return entry.id === `g:${externalId}` || (typeof entry.external_id === 'string' && entry.external_id.trim() === externalId);
}

export interface PolyTerminalBookmarks {
  orderedEntries: WatchlistEntry[];
  isBookmarked: (key: string) => boolean;
  /** Whether any entry names this market (see `entryNamesMarket`). */
  isMarketBookmarked: (record: Pick<MarketEventRow, 'id' | 'external_id'>) => boolean;
  toggleBookmark: (record: MarketEventRow) => void;
  removeById: (key: string) => void;
}

const BookmarksContext = createContext<PolyTerminalBookmarks | null>(null);

export function PolyTerminalBookmarksProvider({ userId, children }: { userId: string | null | undefined; children: ReactNode }) {
  const storageKey = watchlistStorageKey(userId);
  const [state, setState] = useState(() => ({ storageKey, entries: readWatchlist(storageKey) }));
  // A new account switches lists at once, before any change can reach the old key.
  const current = state.storageKey === storageKey ? state : { storageKey, entries: readWatchlist(storageKey) };
  if (current !== state) setState(current);
  const entries = current.entries;

  const update = useCallback(
    (change: (entries: WatchlistEntry[]) => WatchlistEntry[] | null) => {
      setState((previous) => {
        const base = previous.storageKey === storageKey ? previous.entries : readWatchlist(storageKey);
        const next = change(base);
        if (!next) return previous.storageKey === storageKey ? previous : { storageKey, entries: base };
        writeWatchlist(storageKey, next);
        return { storageKey, entries: next };
      });
    },
    [storageKey],
  );

  const value = useMemo<PolyTerminalBookmarks>(
    () => ({
      orderedEntries: entries,
      isBookmarked: (key) => entries.some((entry) => entry.id === String(key ?? '').trim()),
      isMarketBookmarked: (record) => entries.some((entry) => entryNamesMarket(entry, record)),
      toggleBookmark: (record) => {
        const key = marketWatchKey(record);
        if (!key) return;
        update((list) => {
          const kept = list.filter((entry) => !entryNamesMarket(entry, record));
          if (kept.length !== list.length) return kept;
          return [...list, { id: key, title: record.title || '', external_id: record.external_id || null, savedAt: Date.now() }];
        });
      },
      removeById: (key) => {
        const wanted = String(key ?? '').trim();
        if (!wanted) return;
        update((list) => list.filter((entry) => entry.id !== wanted));
      },
    }),
    [entries, update],
  );

  return <BookmarksContext.Provider value={value}>{children}</BookmarksContext.Provider>;
}

export function usePolyTerminalBookmarks(): PolyTerminalBookmarks {
  const value = useContext(BookmarksContext);
  if (!value) throw new Error('usePolyTerminalBookmarks must be used within PolyTerminalBookmarksProvider');
  return value;
}

export function usePolyTerminalBookmarksOptional(): PolyTerminalBookmarks | null {
  return useContext(BookmarksContext);
}
