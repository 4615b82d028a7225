// Public surface of the markets group.
import './markets.css';

export { PolyPulseTicker, PolyPulseTickerStrip, usePolyPulseTickerEvents } from './PolyPulseTicker';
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
export { PolyTerminalBookmarksProvider, usePolyTerminalBookmarks, usePolyTerminalBookmarksOptional } from './watchlist';
export * from './cards';
export * from './marketRecord';
export { winnerFromPrices } from './resolution';
export * from './catalogueClient';
export {
  resolveMarketEventIds,
  mapGammaEvents,
  fetchMarketEventRowByIdFromDb,
  fetchMarketEventRowByExternalIdFromDb,
  resolveMarketByWatchKey,
} from './mirror';
export { polyFetch } from './polyFetch';
export { numberToEnglishWords, speakAvailableBalance } from './speech';
