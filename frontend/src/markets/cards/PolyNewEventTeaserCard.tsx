import type { MouseEvent } from 'react';
import type { MarketEventRow } from '../marketRecord';
import { CardPicture } from './CardPicture';
import { formatCreatedLine, httpPicture, isControlClick, marketCardKind } from './cardModel';
import { cardIdAttributes, leadingPicture } from './PolyMarketCard';
import { PolyCardTitleRow } from './PolyCardTitleRow';

export interface PolyNewEventTeaserCardProps {
  ev: MarketEventRow;
  onOpenStakeModal: (ev: MarketEventRow) => void;
  onCardSurfaceClick?: (ev: MarketEventRow) => void;
}

/** The small card of the "New" view: picture, title and creation time. */
export function PolyNewEventTeaserCard({ ev, onOpenStakeModal, onCardSurfaceClick }: PolyNewEventTeaserCardProps) {
  const picture = marketCardKind(ev) === 'CATEGORICAL' ? leadingPicture(ev) : httpPicture(ev.image_url);
  return (
    <article
      className="dashboard-poly-card dashboard-poly-card--new-teaser"
      {...cardIdAttributes(ev)}
      onClick={(event: MouseEvent) => {
        if (!isControlClick(event.target)) onCardSurfaceClick?.(ev);
      }}
    >
      <button type="button" className="dashboard-poly-card__picture-button" aria-label={`Open stake: ${ev.title}`} onClick={() => onOpenStakeModal(ev)}>
        <CardPicture src={picture} text={ev.title} />
      </button>
      <div className="dashboard-poly-card__head">
        <PolyCardTitleRow ev={ev} onOpenStake={() => onOpenStakeModal(ev)} />
        {ev.category && <span className="dashboard-poly-card__category">{ev.category.toUpperCase()}</span>}
      </div>
      <p className="dashboard-poly-card__created">{formatCreatedLine(ev.created_at)}</p>
    </article>
  );
}
