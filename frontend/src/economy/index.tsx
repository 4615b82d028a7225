// Mount points of the game economy (balances, store, leaderboards, daily reward).
import { Placeholder } from '../design/Placeholder';
import { fetchUserBalance as readUserBalance } from './gameBalances';
import { fetchPolyPortfolioExposure as readExposure } from './stakes';
import type { MarketEventRow, MarketOutcomeOption, Side } from '../markets/marketRecord';

export function LeaderboardPage() {
  return <Placeholder title="Zorva Empire leaderboard" />;
}

export function LoyaltyRewardPage() {
  return <Placeholder title="Daily reward" />;
}

export function CurrencyStoreDialog({ open, view, onClose }: { open: boolean; view: 'deposit' | 'levels'; onClose: () => void }) {
  if (!open) return null;
  return (
    <div className="overlay-view" role="dialog" aria-modal="true" aria-label="ZORVA store">
      <div className="overlay-view__head">
        <button type="button" className="btn" onClick={onClose}>
          Close
        </button>
      </div>
      <Placeholder title={view === 'levels' ? 'Levels' : 'Buy ZORVA'} />
    </div>
  );
}

/** Liquid balance of a member: 0 when the row is missing or cannot be read. */
export async function fetchUserBalance(userId: string): Promise<number> {
  const row = await readUserBalance(userId);
  return row ? Math.max(0, row.balance) : 0;
}

/** The signed-in member's open-stake total; the procedure knows the caller, so the id is not sent. */
export function fetchPolyPortfolioExposure(_memberId?: string | null): Promise<number> {
  return readExposure();
}

export { formatZorvaAmount, formatZorvaDollars, wholeZorva } from './currency';
export { subscribeToUserBalance, type UserBalance, type BalanceChangeKind } from './gameBalances';
export { buildStakeMarketPayload, fetchStakeTotalsByMarket, ingestPolyStake, resolvePolyTerminalGameId, type StakeRequest } from './stakes';
export * from './settlement';
export * from './tradeLedger';
export * from './netWorth';
export * from './leaderboard';
export * from './loyalty';

export interface StakeDialogProps {
  market: MarketEventRow | null;
  side: Side | null;
  gammaMarketId: string | null;
  options: MarketOutcomeOption[];
  userId: string | null;
  avatarUrl: string | null;
  displayLabel: string;
  onClose: () => void;
  onDeposit: () => void;
}

/** Mount point of the stake dialog: names the market and side it was opened on. */
export function StakeDialog({ market, side, onClose }: StakeDialogProps) {
  if (!market || !side) return null;
  return (
    <div className="overlay-view" role="dialog" aria-modal="true" aria-label="Stake position">
      <div className="overlay-view__head">
        <button type="button" className="btn" onClick={onClose}>
          Close
        </button>
      </div>
      <Placeholder title="Stake position">
        {market.title} — {side}
      </Placeholder>
    </div>
  );
}

export interface BetHistorySheetProps {
  userId: string | null;
  highlightEventId?: string | null;
  focusNonce?: number;
  onHighlightConsumed?: () => void;
  onClose?: () => void;
}

/** Mount point of the bet-history sheet. */
export function BetHistorySheet(_props: BetHistorySheetProps) {
  return <Placeholder title="Bet history" />;
}

/** The member's staked amount per mirror id; empty until stakes land. */
export function useStakeTotals(_userId: string | null, _marketIds: readonly string[]): Record<string, number> {
  return EMPTY_STAKE_TOTALS;
}

export const EMPTY_STAKE_TOTALS: Readonly<Record<string, number>> = Object.freeze({});
