import type { MarketEventRow } from '../marketRecord';
import { PolyCardBookmarkButton } from './PolyCardBookmarkButton';

export function PolyCardTitleRow({ ev, onOpenStake }: { ev: MarketEventRow; onOpenStake: () => void }) {
  const title = (ev.title ?? '').trim();
  return (
    <div className="dashboard-poly-card__title-row">
      <h3 className="dashboard-poly-card__title" title={title ? `${title} — Open stake` : 'Open stake'}>
        <button type="button" className="dashboard-poly-card__title-button" onClick={onOpenStake}>
          {ev.title}
        </button>
      </h3>
      <PolyCardBookmarkButton ev={ev} />
    </div>
  );
}
