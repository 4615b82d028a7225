import type { MarketEventRow } from '../marketRecord';
import { formatCompactUsd } from './cardModel';

export interface PolyCardFooterProps {
  ev: MarketEventRow;
  youBetZorva?: number;
  onYouBetLedgerClick?: (marketId: string) => void;
}

export function PolyCardFooter({ ev, youBetZorva = 0, onYouBetLedgerClick }: PolyCardFooterProps) {
  const id = (ev.id ?? '').trim();
  const amount = `$${Math.floor(youBetZorva).toLocaleString('en-US', { maximumFractionDigits: 0 })}`;
  return (
    <div className="dashboard-poly-card__footer">
      <span className="dashboard-poly-card__volume mono">{formatCompactUsd(ev.volume)} Vol.</span>
      {youBetZorva > 0 && onYouBetLedgerClick && id && (
        <button
          type="button"
          className="dashboard-poly-card__you-bet"
          aria-label={`Open trade ledger: ${amount} ZORVA staked on this market`}
          onClick={() => onYouBetLedgerClick(id)}
        >
          YOU BET: {amount} ZORVA
        </button>
      )}
    </div>
  );
}
