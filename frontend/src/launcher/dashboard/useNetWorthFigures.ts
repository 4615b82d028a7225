// The member's liquid balance and open stake, read again on a balance refresh or a new profile.
import { useEffect, useState } from 'react';
import { isSupabaseConfigured } from '../../backend';
import { fetchPolyPortfolioExposure, fetchUserBalance } from '../../economy';
import { onPageEvent, PageEvent } from '../../shell';

export interface NetWorthFigures {
  balance: number | null;
  exposure: number | null;
}

export function useNetWorthFigures(memberId: string | null): NetWorthFigures {
  const [figures, setFigures] = useState<NetWorthFigures>({ balance: null, exposure: null });
  useEffect(() => {
    let current = true;
    const read = () => {
      if (!memberId || !isSupabaseConfigured()) {
        setFigures((was) => (was.balance === null && was.exposure === null ? was : { balance: null, exposure: null }));
        return;
      }
      void Promise.all([fetchUserBalance(memberId), fetchPolyPortfolioExposure().catch(() => 0)]).then(([liquid, open]) => {
        if (current) setFigures({ balance: liquid, exposure: open });
      });
    };
    read();
    const offBalance = onPageEvent(PageEvent.balanceRefresh, read);
    const offProfile = onPageEvent(PageEvent.cloudProfileUpdated, read);
    return () => {
      current = false;
      offBalance();
      offProfile();
    };
  }, [memberId]);
  return figures;
}
