import { formatZorvaDollars } from '../../economy';

/** The header's liquid balance; a dash until it is known. */
export function BalanceFigure({ balance }: { balance: number | null }) {
  return (
    <div className="launcher-balance" title="Liquid ZORVA in your account (game_balances.balance), excluding open Poly stake.">
      <span className="launcher-balance__label">Balance</span>
      <span className="launcher-balance__value mono" title="Liquid ZORVA only — same as available for new stakes.">
        {balance === null ? '—' : formatZorvaDollars(balance)}
      </span>
    </div>
  );
}
