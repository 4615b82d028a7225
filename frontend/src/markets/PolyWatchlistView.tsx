import { useEffect, useMemo, useRef, useState } from 'react';
import { PolyMarketCard } from './cards/PolyMarketCard';
import { marketWatchKey, type MarketEventRow, type Side } from './marketRecord';
import { resolveMarketByWatchKey } from './mirror';
import { usePolyTerminalBookmarks, type WatchlistEntry } from './watchlist';

export interface PolyWatchlistViewProps {
  catalogRows: MarketEventRow[];
  stakeByMarketId?: Record<string, number>;
  onRequestTradeLedger?: (marketId: string) => void;
  onStake: (ev: MarketEventRow, side: Side, line?: { gammaMarketId: string }) => void;
  onCardOpen?: (ev: MarketEventRow) => void;
}

/** The bookmarked markets as cards: from the feed's rows when there, else looked up. */
export function PolyWatchlistView({ catalogRows, stakeByMarketId = {}, onRequestTradeLedger, onStake, onCardOpen }: PolyWatchlistViewProps) {
  const { orderedEntries, removeById } = usePolyTerminalBookmarks();
  const [resolved, setResolved] = useState<Map<string, MarketEventRow | null>>(new Map());
  const generation = useRef(0);

  const byKey = useMemo(() => {
    const index = new Map<string, MarketEventRow>();
    for (const row of catalogRows) {
      const key = marketWatchKey(row);
      if (key && !index.has(key)) index.set(key, row);
    }
    return index;
  }, [catalogRows]);

  useEffect(() => {
    const asked = (generation.current += 1);
    const missing = orderedEntries.filter((entry) => !byKey.has(entry.id)).map((entry) => entry.id);
    void Promise.all(missing.map(async (key) => [key, await resolveMarketByWatchKey(key)] as const)).then((answers) => {
      if (asked !== generation.current) return;
      setResolved((previous) => {
        const keys = new Set(orderedEntries.map((entry) => entry.id));
        const next = new Map([...previous].filter(([key]) => keys.has(key)));
        for (const [key, record] of answers) next.set(key, record);
        return next;
      });
    });
  }, [orderedEntries, byKey]);

  const card = (entry: WatchlistEntry) => {
    const feedRow = byKey.get(entry.id);
    if (!feedRow && !resolved.has(entry.id)) {
      return (
        <article key={entry.id} className="dashboard-poly-card dashboard-poly-card--skeleton" aria-busy="true" aria-disabled="true">
          <span className="dashboard-poly-card__picture dashboard-poly-card__picture--initial" aria-hidden="true">
            …
          </span>
          <h3 className="dashboard-poly-card__title">Loading…</h3>
        </article>
      );
    }
    const record = feedRow ?? resolved.get(entry.id) ?? null;
    if (!record) {
      return (
        <article key={entry.id} className="dashboard-poly-card dashboard-poly-card--unavailable">
          <h3 className="dashboard-poly-card__title">{entry.title || 'Market unavailable'}</h3>
          <p className="dashboard-poly-card__created">This market is not in the live catalog or database anymore.</p>
          <button type="button" className="btn" onClick={() => removeById(entry.id)}>
            Remove from watchlist
          </button>
        </article>
      );
    }
    const id = (record.id ?? '').trim();
    return (
      <PolyMarketCard
        // Two old entries may name one market; the entry key keeps their cards apart.
        key={`${marketWatchKey(record) ?? (record.id || entry.id)}|${entry.id}`}
        ev={record}
        youBetZorva={id ? (stakeByMarketId[id] ?? 0) : 0}
        onYouBetLedgerClick={onRequestTradeLedger}
        onStake={onStake}
        onCardSurfaceClick={onCardOpen}
      />
    );
  };

  return (
    <section className="poly-watchlist" aria-label="Watchlist">
      <h2 className="poly-watchlist__head">WATCHLIST</h2>
      {orderedEntries.length === 0 ? (
        <p className="poly-watchlist__empty">No bookmarked markets yet. Tap the bookmark on any market card to add it here.</p>
      ) : (
        <div className="poly-grid">{orderedEntries.map(card)}</div>
      )}
    </section>
  );
}
