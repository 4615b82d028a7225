import { useEffect, useRef, useState } from 'react';
import { isSupabaseConfigured } from '../backend';
import { UNREAD_CHANGED_EVENT, countUnreadNotifications, subscribeNotifications } from './notifications';
import { onSignInStateChange, removeLiveChannel } from './shared';

/** The member's unread count; follows the list through the in-page event without a second request. */
export function useUnreadNotificationCount(memberId: string | null | undefined): number {
  const [count, setCount] = useState(0);
  const sequence = useRef(0);

  useEffect(() => {
    let alive = true;
    const recount = () => {
      const mine = ++sequence.current;
      if (!memberId || !isSupabaseConfigured()) {
        setCount(0);
        return;
      }
      countUnreadNotifications().then(
        (n) => alive && mine === sequence.current && setCount(n),
        () => alive && mine === sequence.current && setCount(0),
      );
    };
    recount();
    const onChanged = (event: Event) => {
      const detail = (event as CustomEvent).detail as { unreadCount?: unknown } | undefined;
      const value = detail?.unreadCount;
      if (typeof value === 'number' && Number.isFinite(value)) {
        sequence.current += 1;
        setCount(Math.max(0, Math.floor(value)));
      } else recount();
    };
    window.addEventListener(UNREAD_CHANGED_EVENT, onChanged);
    const channel = memberId && isSupabaseConfigured() ? subscribeNotifications(memberId, recount) : null;
    const offSignIn = memberId ? onSignInStateChange(recount) : () => undefined;
    return () => {
      alive = false;
      window.removeEventListener(UNREAD_CHANGED_EVENT, onChanged);
      removeLiveChannel(channel);
      offSignIn();
    };
  }, [memberId]);

  return count;
}
