// The daily reward page: twelve reward cards in the leaderboard's frame, and the claim.
import { useCallback, useEffect, useRef, useState } from 'react';
import { useUser } from '../accounts';
import { dispatchPageEvent, PageEvent } from '../shell';
import { EmpirePageFrame } from './EmpirePageFrame';
import { Lock } from './icons';
import { claimLoyaltyDailyReward, fetchLoyaltyState, loyaltyCardState, loyaltyCountdownText, loyaltyGrantText, type LoyaltyState } from './loyalty';

export function LoyaltyRewardPage({ onClose, onToast }: { onClose: () => void; onToast: (text: string) => void }) {
  const { user } = useUser();
  const memberId = user?.id?.trim() || null;
  const [state, setState] = useState<LoyaltyState | null>(null);
  const [claiming, setClaiming] = useState(false);
  const claimingRef = useRef(false);
  const [now, setNow] = useState(() => Date.now());
  const memberRef = useRef(memberId);
  memberRef.current = memberId;

  const read = useCallback(async () => {
    const member = memberRef.current;
    const next = await fetchLoyaltyState();
    if (memberRef.current === member) setState(next);
  }, []);

  useEffect(() => {
    setState(null);
    if (memberId) void read();
  }, [memberId, read]);

  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, []);

  const claim = async () => {
    if (!state || !state.ok || !state.canClaim || claimingRef.current) return;
    claimingRef.current = true;
    setClaiming(true);
    try {
      const result = await claimLoyaltyDailyReward();
      if (!result.ok) {
        onToast(
          result.error === 'cooldown'
            ? 'Next reward unlocks when the timer reaches zero.'
            : result.error === 'missing_game_balance_row'
              ? 'Balance row missing — contact support.'
              : result.error,
        );
      } else {
        onToast(`Claimed ${loyaltyGrantText(result.amount)}`);
        dispatchPageEvent(PageEvent.balanceRefresh);
        dispatchPageEvent(PageEvent.loyaltyRewardClaimed);
      }
      await read();
    } finally {
      claimingRef.current = false;
      setClaiming(false);
    }
  };

  const body = () => {
    if (!memberId) return <p className="loyalty-reward-page__status">Sign in to open daily loyalty rewards.</p>;
    if (!state) return <p className="loyalty-reward-page__status">Loading…</p>;
    if (!state.ok)
      return <p className="loyalty-reward-page__status">{state.error === 'not_authenticated' ? 'Sign in to claim loyalty rewards.' : state.error}</p>;
    return (
      <>
        <p className="loyalty-reward-page__subtitle">One claim every 24 hours · twelve rewards per cycle</p>
        <div className="loyalty-reward-grid" role="list">
          {state.amounts.map((amount, index) => {
            const cardState = loyaltyCardState(state, index);
            const shownAmount = amount > 0;
            const classes = ['loyalty-reward-card'];
            if (cardState === 'active') classes.push('loyalty-reward-card--active');
            if ((cardState === 'claimed' || cardState === 'locked_claimed_dim') && shownAmount) classes.push('loyalty-reward-card--was-claimed');
            if (cardState === 'locked' || cardState === 'locked_claimed_dim') classes.push('loyalty-reward-card--dim');
            const muted = <span className="loyalty-reward-card__grant loyalty-reward-card__grant--muted">—</span>;
            let centre: React.ReactNode = null;
            let label = `Reward ${index + 1}`;
            let bottom: React.ReactNode = muted;
            if (cardState === 'active') {
              centre = '?';
              bottom = (
                <button type="button" className="loyalty-reward-card__claim" disabled={claiming} onClick={() => void claim()}>
                  {claiming ? 'CLAIMING…' : 'CLAIM'}
                </button>
              );
            } else if (cardState === 'claimed') {
              centre = shownAmount ? '✓' : null;
              bottom = shownAmount ? <span className="loyalty-reward-card__grant">{loyaltyGrantText(amount)}</span> : muted;
            } else if (cardState === 'countdown') {
              centre = <span className="loyalty-reward-card__timer mono">{loyaltyCountdownText(state.nextClaimAt, now)}</span>;
              label = 'Next reward';
              bottom = <span className="loyalty-reward-card__grant loyalty-reward-card__grant--muted">24h gate</span>;
            } else {
              centre = <Lock size={18} aria-hidden="true" />;
              if (cardState === 'locked_claimed_dim' && shownAmount) bottom = <span className="loyalty-reward-card__grant">{loyaltyGrantText(amount)}</span>;
            }
            return (
              <div key={index} role="listitem" className={classes.join(' ')} data-card-state={cardState}>
                <span className="loyalty-reward-card__slot">#{index + 1}</span>
                <span className="loyalty-reward-card__centre">{centre}</span>
                <span className="loyalty-reward-card__label">{label}</span>
                {bottom}
              </div>
            );
          })}
        </div>
      </>
    );
  };

  return (
    <EmpirePageFrame
      className="loyalty-reward-page"
      title="LOYALTY REWARD"
      backLabel="Close loyalty reward"
      musicOnLabel="Turn on music"
      musicOffLabel="Turn off music"
      musicRefusedText="Could not play audio."
      panelLabel="Loyalty reward"
      onClose={onClose}
      onToast={onToast}
      contentReady={!memberId || state !== null}
    >
      {body()}
    </EmpirePageFrame>
  );
}
