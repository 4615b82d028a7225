// Public surface of the markets group.

export { PredictionFeed, type PredictionFeedProps } from './PredictionFeed';
export { PolyPulseTicker, PolyPulseTickerStrip, usePolyPulseTickerEvents } from './PolyPulseTicker';
export { PolyEventSearchOverlay } from './PolyEventSearchOverlay';
export { PolyWatchlistView } from './PolyWatchlistView';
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
