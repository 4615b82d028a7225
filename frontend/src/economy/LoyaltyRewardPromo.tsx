// The "reward available" overlay above everything on the page.
import { useEffect, useRef } from 'react';
import { useDialogLayer } from '../shell';
import { X } from './icons';
import './economy.css';

export const PROMO_FOCUS_MS = 80;

export function LoyaltyRewardPromo({ onDismiss, onClaim }: { onDismiss: () => void; onClaim: () => void }) {
  const claimRef = useRef<HTMLButtonElement>(null);
  const dismissRef = useRef(onDismiss);
  dismissRef.current = onDismiss;

  const dialogRef = useRef<HTMLDivElement>(null);
  useDialogLayer(true, () => dismissRef.current(), dialogRef);

  useEffect(() => {
    const timer = setTimeout(() => claimRef.current?.focus(), PROMO_FOCUS_MS);
    return () => clearTimeout(timer);
  }, []);

  return (
    <div className="loyalty-reward-available-overlay">
      <div className="loyalty-reward-available-overlay__mist" aria-hidden="true" />
      <div ref={dialogRef} className="loyalty-reward-available-dialog" role="dialog" aria-modal="true" aria-labelledby="loyalty-reward-available-title">
        <button type="button" className="loyalty-reward-available-dialog__close" aria-label="Close" onClick={onDismiss}>
          <X size={16} aria-hidden="true" />
        </button>
        <h2 id="loyalty-reward-available-title" className="loyalty-reward-available-dialog__title">
          Loyalty reward available
        </h2>
        <p className="loyalty-reward-available-dialog__subtitle">The Empire rewards your return.</p>
        <button ref={claimRef} type="button" className="loyalty-reward-available-dialog__claim" onClick={onClaim}>
          Claim reward
        </button>
        <p className="loyalty-reward-available-dialog__foot">One claim every 24 hours</p>
      </div>
    </div>
  );
}
