// The application root's live balance channel: every change of the member's balance row refreshes the page.
import { useEffect } from 'react';
import { dispatchPageEvent, PageEvent } from '../shell';
import { subscribeToUserBalance } from './gameBalances';

export function useBalanceChannel(memberId: string | null | undefined): void {
  const id = memberId?.trim() || null;
  useEffect(() => {
    if (!id) return;
    return subscribeToUserBalance(id, () => dispatchPageEvent(PageEvent.balanceRefresh));
  }, [id]);
}
