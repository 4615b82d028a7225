export { PolyMarketCard, type PolyMarketCardProps } from './PolyMarketCard';
export { PolyNewEventTeaserCard } from './PolyNewEventTeaserCard';
export { PolyCardTitleRow } from './PolyCardTitleRow';
export { PolyCardBookmarkButton } from './PolyCardBookmarkButton';
export { PolyCardFooter } from './PolyCardFooter';
export { EndsInCountdown } from './EndsInCountdown';
export { marketCardKind, isUpDownMarket, scalarHints, formatCompactUsd, formatCreatedLine, type MarketCardKind } from './cardModel';
