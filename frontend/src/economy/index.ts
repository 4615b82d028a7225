// The game economy: balances, stakes, bet history, ranks, leaderboards, the daily reward and the store.
export { formatZorvaAmount, formatZorvaDollars, wholeZorva } from './currency';
export { subscribeToUserBalance, type UserBalance, type BalanceChangeKind } from './gameBalances';
export {
  buildStakeMarketPayload,
  fetchPolyPortfolioExposure,
  fetchStakeTotalsByMarket,
  ingestPolyStake,
  resolvePolyTerminalGameId,
  type StakeRequest,
} from './stakes';
export * from './settlement';
export * from './tradeLedger';
export * from './netWorth';
export * from './leaderboard';
export * from './loyalty';
export { fetchMarketComments, postMarketComment, type MarketComment } from './marketComments';
export { STORE_TIERS, WHOP_CHECKOUT_MESSAGES, createWhopCheckout, startTierCheckout, type StoreTier } from './store';
export { ledgerStakeTarget } from './ledgerRows';
export { StakeDialog, STAKE_PRESETS, type StakeDialogProps } from './StakeDialog';
export { MarketCommentsPanel } from './MarketCommentsPanel';
export { BetHistorySheet, type BetHistorySheetProps } from './BetHistorySheet';
export { useTradeLedger, type TradeLedgerState } from './useTradeLedger';
export { useStakeTotals, EMPTY_STAKE_TOTALS } from './useStakeTotals';
export { useBalanceChannel } from './useBalanceChannel';
export { BunkerLevelWidget } from './BunkerLevelWidget';
export { GlobalDeskLeaderboard } from './GlobalDeskLeaderboard';
export { LeaderboardPage } from './LeaderboardPage';
export { LoyaltyRewardPage } from './LoyaltyRewardPage';
export { useLoyaltyPromo } from './useLoyaltyPromo';
export { LoyaltyRewardPromo } from './LoyaltyRewardPromo';
export { ZorvaStore, type StoreView } from './ZorvaStore';

export { fetchUserBalance } from './memberBalance';
export { useLateMirrorIds } from './useLateMirrorIds';
