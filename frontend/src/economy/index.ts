// The game economy: balances, stakes, bet history, ranks, leaderboards, the daily reward and the store.
export { formatZorvaAmount, formatZorvaDollars } from './currency';
export { fetchPolyPortfolioExposure } from './stakes';
export type { PolyTradeLedgerRow } from './tradeLedger';
export { computeNetWorth, fetchProfileBunkerNetWorth, rankForNetWorth } from './netWorth';
export { ledgerStakeTarget } from './ledgerRows';
export { StakeDialog, type StakeDialogProps } from './StakeDialog';
export { BetHistorySheet, type BetHistorySheetProps } from './BetHistorySheet';
export { useTradeLedger } from './useTradeLedger';
export { useStakeTotals } from './useStakeTotals';
export { useBalanceChannel } from './useBalanceChannel';
export { BunkerLevelWidget } from './BunkerLevelWidget';
export { LeaderboardPage } from './LeaderboardPage';
export { LoyaltyRewardPage } from './LoyaltyRewardPage';
export { useLoyaltyPromo } from './useLoyaltyPromo';
export { LoyaltyRewardPromo } from './LoyaltyRewardPromo';
export { ZorvaStore } from './ZorvaStore';
export { fetchUserBalance } from './memberBalance';
export { useLateMirrorIds } from './useLateMirrorIds';
