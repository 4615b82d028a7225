// Public surface of the markets group.
import './markets.css';

export { PolyPulseTicker } from './PolyPulseTicker';
export { PolyEventSearchOverlay } from './PolyEventSearchOverlay';
export { PolyWatchlistView } from './PolyWatchlistView';
// What the dashboard's market section puts together.
export { usePolyTerminalFeed } from './usePolyTerminalFeed';
export { TopicSidebar } from './TopicSidebar';
export { NewEventsCategoryFilters, readCategorySwitches, saveCategorySwitches, type CategorySwitches } from './NewEventsCategoryFilters';
export {
  SIDEBAR_CATEGORIES,
  TAB_CATEGORIES,
  TOPIC_RULES,
  isSidebarCategory,
  matchesCategory,
  type SidebarCategory,
} from './categories';
export { ENDING_SOON_WINDOW_MS, byVolumeThenNewest, newestFirst } from './feedLoaders';
export { PolyTerminalBookmarksProvider } from './watchlist';
export { EndsInCountdown, PolyMarketCard, PolyNewEventTeaserCard } from './cards';
export {
  isoDate,
  marketOutcomeOptions,
  normalizeOutcomeLines,
  outcomeLabels,
  sideImageUrl,
  sidePricePct,
  type MarketEventRow,
  type MarketOutcomeOption,
  type OutcomeLine,
  type Side,
} from './marketRecord';
export { winnerFromPrices } from './resolution';
export {
  fetchGammaEventComments,
  fetchGammaMarketsById,
  fetchPolymarketLeaderboardPage,
  type MarketLookup,
  type PolymarketLeaderboardEntry,
} from './catalogueClient';
export { resolveMarketEventIds, fetchMarketEventRowByIdFromDb } from './mirror';
export { speakAvailableBalance } from './speech';
