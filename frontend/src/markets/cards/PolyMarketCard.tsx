import type { MouseEvent } from 'react';
import {
  linePicture,
  normalizeOutcomeLines,
  outcomeLabels,
  yesPctFromPrices,
  type MarketEventRow,
  type OutcomeLine,
  type Side,
} from '../marketRecord';
import { CardPicture } from './CardPicture';
import { formatCreatedLine, httpPicture, isControlClick, marketCardKind, scalarHints } from './cardModel';
import { EndsInCountdown } from './EndsInCountdown';
import { PolyCardFooter } from './PolyCardFooter';
import { PolyCardTitleRow } from './PolyCardTitleRow';

export interface PolyMarketCardProps {
  ev: MarketEventRow;
  showUrgencyCountdown?: boolean;
  youBetZorva?: number;
  onYouBetLedgerClick?: (marketId: string) => void;
  onStake: (ev: MarketEventRow, side: Side, line?: { gammaMarketId: string }) => void;
  onCardSurfaceClick?: (ev: MarketEventRow) => void;
}

export const cardIdAttributes = (ev: MarketEventRow) => {
  const id = (ev.id ?? '').trim();
  const externalId = (ev.external_id ?? '').trim();
  return {
    'data-poly-event-id': id || undefined,
    'data-poly-external-id': externalId || undefined,
  };
};

const ring = (chance: number) => ({
  background: `conic-gradient(var(--zorva-brand-green-deep) 0% ${chance}%, #000000 ${chance}% 100%)`,
});

const linesByChance = (ev: MarketEventRow) => [...normalizeOutcomeLines(ev.outcome_lines)].sort((a, b) => b.yesPct - a.yesPct);

/** The first outcome-line picture by chance, else the record's own. */
export const leadingPicture = (ev: MarketEventRow, lines: OutcomeLine[] = linesByChance(ev)) =>
  lines.map((line) => httpPicture(linePicture(line))).find((address) => address !== null) ?? httpPicture(ev.image_url);

export function PolyMarketCard({ ev, showUrgencyCountdown = false, youBetZorva = 0, onYouBetLedgerClick, onStake, onCardSurfaceClick }: PolyMarketCardProps) {
  const kind = marketCardKind(ev);
  const chance = yesPctFromPrices(ev.outcome_prices);
  const [yesLabel, noLabel] = outcomeLabels(ev);
  const urgent = showUrgencyCountdown ? ' dashboard-poly-card--urgent' : '';
  const head = (
    <div className="dashboard-poly-card__head">
      <PolyCardTitleRow ev={ev} onOpenStake={() => onStake(ev, 'YES')} />
      {ev.category && <span className="dashboard-poly-card__category">{ev.category.toUpperCase()}</span>}
      {showUrgencyCountdown && ev.end_date && <EndsInCountdown endIso={ev.end_date} />}
    </div>
  );
  const created = <p className="dashboard-poly-card__created">{formatCreatedLine(ev.created_at)}</p>;
  const footer = <PolyCardFooter ev={ev} youBetZorva={youBetZorva} onYouBetLedgerClick={onYouBetLedgerClick} />;
  const surfaceClick = (event: MouseEvent) => {
    if (!isControlClick(event.target)) onCardSurfaceClick?.(ev);
  };

  if (kind === 'CATEGORICAL') {
    const lines = linesByChance(ev);
    return (
      <article className={`dashboard-poly-card dashboard-poly-card--categorical${urgent}`} {...cardIdAttributes(ev)} onClick={surfaceClick}>
        <div className="dashboard-poly-card__top">
          <CardPicture src={leadingPicture(ev, lines)} text={ev.title} />
          {head}
        </div>
        {created}
        <ul className="dashboard-poly-card__outcomes" aria-label="Outcomes">
          {lines.map((line) => (
            <li key={line.gammaMarketId} className="dashboard-poly-card__outcome">
              <CardPicture src={linePicture(line) ?? ev.image_url} text={line.label} className="dashboard-poly-card__outcome-picture" />
              <span className="dashboard-poly-card__outcome-label" title={line.label}>
                {line.label}
              </span>
              <span className="dashboard-poly-card__outcome-pct mono">{line.yesPct}%</span>
              <button type="button" className="dashboard-poly-card__pill dashboard-poly-card__pill--yes" onClick={() => onStake(ev, 'YES', { gammaMarketId: line.gammaMarketId })}>
                {yesLabel}
              </button>
              <button type="button" className="dashboard-poly-card__pill dashboard-poly-card__pill--no" onClick={() => onStake(ev, 'NO', { gammaMarketId: line.gammaMarketId })}>
                {noLabel}
              </button>
            </li>
          ))}
        </ul>
        {footer}
      </article>
    );
  }

  if (kind === 'SCALAR') {
    const first = typeof ev.outcomes?.[0] === 'string' ? ev.outcomes[0] : '';
    const second = typeof ev.outcomes?.[1] === 'string' ? ev.outcomes[1] : '';
    const upLabel = /\bup\b/i.test(first) ? first.toUpperCase() : 'UP';
    const downLabel = /\bdown\b/i.test(second) ? second.toUpperCase() : 'DOWN';
    const [upHint, downHint] = scalarHints(ev);
    return (
      <article className={`dashboard-poly-card dashboard-poly-card--scalar${urgent}`} {...cardIdAttributes(ev)} onClick={surfaceClick}>
        <div className="dashboard-poly-card__top">
          <CardPicture src={ev.image_url} text={ev.title} />
          {head}
          <div className="dashboard-poly-card__ring" role="img" aria-label={`Implied ${chance}% up`} style={ring(chance)}>
            <span className="dashboard-poly-card__ring-value">
              {chance}%<small> Up</small>
            </span>
          </div>
        </div>
        {created}
        {(upHint !== null || downHint !== null) && (
          <div className="dashboard-poly-card__hints">
            <span className={`dashboard-poly-card__hint${upHint === null ? ' dashboard-poly-card__hint--empty' : ''}`}>{upHint ?? ' '}</span>
            <span className={`dashboard-poly-card__hint${downHint === null ? ' dashboard-poly-card__hint--empty' : ''}`}>{downHint ?? ' '}</span>
          </div>
        )}
        <div className="dashboard-poly-card__sides">
          <button type="button" className="dashboard-poly-card__side dashboard-poly-card__side--yes" onClick={() => onStake(ev, 'YES')}>
            + {upLabel}
          </button>
          <button type="button" className="dashboard-poly-card__side dashboard-poly-card__side--no" onClick={() => onStake(ev, 'NO')}>
            {downLabel} +
          </button>
        </div>
        {footer}
      </article>
    );
  }

  return (
    <article className={`dashboard-poly-card dashboard-poly-card--binary${urgent}`} {...cardIdAttributes(ev)}>
      <div className="dashboard-poly-card__top">
        <div className="dashboard-poly-card__ring" role="img" aria-label={`Implied chance ${chance}%`} style={ring(chance)}>
          <span className="dashboard-poly-card__ring-value">{chance}%</span>
        </div>
        <CardPicture src={ev.image_url} text={ev.title} />
        {head}
      </div>
      {created}
      <div className="dashboard-poly-card__sides">
        <button type="button" className="dashboard-poly-card__side dashboard-poly-card__side--yes" onClick={() => onStake(ev, 'YES')}>
          {yesLabel}
        </button>
        <button type="button" className="dashboard-poly-card__side dashboard-poly-card__side--no" onClick={() => onStake(ev, 'NO')}>
          {noLabel}
        </button>
      </div>
      {footer}
    </article>
  );
}
