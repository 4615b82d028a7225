// The member's staked amount per loaded market, rebuilt when the member or the ids change and on every balance refresh.
import { useEffect, useState } from 'react';
import { onPageEvent, PageEvent } from '../shell';
import { fetchStakeTotalsByMarket } from './stakes';

export const EMPTY_STAKE_TOTALS: Readonly<Record<string, number>> = Object.freeze({});

export function useStakeTotals(userId: string | null, marketIds: readonly string[]): Readonly<Record<string, number>> {
  const [totals, setTotals] = useState<Readonly<Record<string, number>>>(EMPTY_STAKE_TOTALS);
  const key = [...new Set(marketIds.map((id) => id.trim()).filter(Boolean))].sort().join(',');
  useEffect(() => {
    if (!userId || !key) {
      setTotals(EMPTY_STAKE_TOTALS);
      return;
    }
    let current = true;
    const ids = key.split(',');
    const read = () =>
      void fetchStakeTotalsByMarket(ids, userId).then(
        (map) => current && setTotals(map),
        () => undefined,
      );
    read();
    const off = onPageEvent(PageEvent.balanceRefresh, read);
    return () => {
      current = false;
      off();
    };
  }, [userId, key]);
  return totals;
}
