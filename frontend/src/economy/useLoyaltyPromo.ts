// Whether the "reward available" promo shows: a member, the launcher in view, an unclaimed reward, not dismissed.
import { useCallback, useEffect, useRef, useState } from 'react';
import { onPageEvent, PageEvent } from '../shell';
import { fetchLoyaltyState } from './loyalty';

export const PROMO_DISMISSED_KEY = 'zorva_loyalty_reward_promo_dismissed';
export const PROMO_CHECK_MS = 45_000;

function readDismissed(): boolean {
  try {
    return window.sessionStorage.getItem(PROMO_DISMISSED_KEY) === '1';
  } catch {
    return false;
  }
}

export function useLoyaltyPromo(memberId: string | null | undefined, launcherVisible: boolean, rewardPageOpen: boolean) {
  const member = memberId?.trim() || null;
  const [dismissed, setDismissed] = useState(readDismissed);
  const [available, setAvailable] = useState(false);
  const memberRef = useRef(member);
  memberRef.current = member;

  const check = useCallback(async () => {
    const asked = memberRef.current;
    if (!asked) return setAvailable(false);
    const state = await fetchLoyaltyState();
    if (memberRef.current === asked) setAvailable(state.ok && state.canClaim);
  }, []);

  useEffect(() => {
    void check();
  }, [member, check]);

  useEffect(() => {
    const onFocus = () => void check();
    window.addEventListener('focus', onFocus);
    const offClaimed = onPageEvent(PageEvent.loyaltyRewardClaimed, () => {
      try {
        window.sessionStorage.removeItem(PROMO_DISMISSED_KEY);
      } catch {
        // Storage that cannot be written keeps nothing.
      }
      setDismissed(false);
      void check();
    });
    return () => {
      window.removeEventListener('focus', onFocus);
      offClaimed();
    };
  }, [check]);

  useEffect(() => {
    if (!member || !launcherVisible || dismissed) return;
    const timer = setInterval(() => void check(), PROMO_CHECK_MS);
    return () => clearInterval(timer);
  }, [member, launcherVisible, dismissed, check]);

  const dismiss = useCallback(() => {
    try {
      window.sessionStorage.setItem(PROMO_DISMISSED_KEY, '1');
    } catch {
      // Dismissed for this page life only.
    }
    setDismissed(true);
  }, []);

  return { show: Boolean(member) && launcherVisible && !rewardPageOpen && available && !dismissed, dismiss };
}
