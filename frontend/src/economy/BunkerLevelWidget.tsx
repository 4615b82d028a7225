// The header's rank widget: current level, net worth, next level and the progress between them.
import { formatZorvaDollars } from './currency';
import { formatCompactUsd, rankForNetWorth } from './netWorth';
import './economy.css';

export interface BunkerLevelWidgetProps {
  totalPortfolio: number | null;
  onOpenLevels: () => void;
}

export function BunkerLevelWidget({ totalPortfolio, onOpenLevels }: BunkerLevelWidgetProps) {
  const known = totalPortfolio !== null && totalPortfolio !== undefined;
  const rank = rankForNetWorth(known ? totalPortfolio : 0);
  const current = known ? `${rank.rank} ${formatCompactUsd(rank.currentThreshold)}` : '…';
  const next = !known ? '—' : rank.nextRank === null ? 'MAX RANK' : `${rank.nextRank} ${formatCompactUsd(rank.nextThreshold)}`;
  const progress = known ? Math.round(rank.progressPct) : 0;
  const label = known
    ? `${current} → ${next}. Net worth ${formatZorvaDollars(totalPortfolio)}. ${progress}% toward next tier. Open LEVELS.`
    : 'Loading rank. Open LEVELS.';
  return (
    <button type="button" className="home-launcher-bunker-level" aria-label={label} title={label} onClick={onOpenLevels}>
      <span className="home-launcher-bunker-level__top-row">
        <span className="home-launcher-bunker-level__current">{current}</span>
        <span className="home-launcher-bunker-level__net-worth-inline">
          <span className="home-launcher-bunker-level__net-worth-label">NET WORTH</span>
          <span className="home-launcher-bunker-level__net-worth-value">{known ? formatZorvaDollars(totalPortfolio) : '—'}</span>
        </span>
        <span className="home-launcher-bunker-level__next">{next}</span>
      </span>
      <span className="home-launcher-bunker-level__track-wrap">
        <span
          className="home-launcher-bunker-level__track"
          role="progressbar"
          aria-label="Progress to next level"
          aria-valuemin={0}
          aria-valuemax={100}
          aria-valuenow={progress}
        >
          <span className="home-launcher-bunker-level__fill" style={{ width: `${known ? rank.progressPct : 0}%` }} />
        </span>
      </span>
    </button>
  );
}
