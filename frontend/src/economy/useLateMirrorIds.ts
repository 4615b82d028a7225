// Mirror ids of loaded markets that had none when they loaded: a first stake creates the mirror row,
// and the card's "YOU BET" line and the bet history's link need its id without a reload of the feed.
import { useEffect, useMemo, useState } from 'react';
import { resolveMarketEventIds, type MarketEventRow } from '../markets';
import { onPageEvent, PageEvent } from '../shell';

export function useLateMirrorIds(rows: readonly MarketEventRow[]): MarketEventRow[] {
  const [late, setLate] = useState<ReadonlyMap<string, string>>(new Map());
  const missing = useMemo(() => [...new Set(rows.filter((row) => !row.id.trim() && row.external_id).map((row) => row.external_id))].sort().join(','), [rows]);
  useEffect(() => {
    if (!missing) return;
    let current = true;
    const read = () =>
      void resolveMarketEventIds(missing.split(',')).then(
        (found) => current && found.size > 0 && setLate((previous) => new Map([...previous, ...found])),
        () => undefined,
      );
    const off = onPageEvent(PageEvent.balanceRefresh, read);
    return () => {
      current = false;
      off();
    };
  }, [missing]);
  return useMemo(
    () => rows.map((row) => (row.id.trim() || !late.has(row.external_id) ? row : { ...row, id: late.get(row.external_id) ?? '' })),
    [rows, late],
  );
}
