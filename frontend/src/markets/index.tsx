// Mount point of the market section; the market feed lands here with its own issue.
import type { ReactNode } from 'react';

export interface MarketSectionProps {
  toolbar: ReactNode;
  notificationsPanel?: ReactNode;
  bodyOverride?: ReactNode;
  watchlistOpen: boolean;
  betHistoryOpen: boolean;
}

export function MarketSection({ toolbar, notificationsPanel, bodyOverride, watchlistOpen, betHistoryOpen }: MarketSectionProps) {
  return (
    <div className="home-launcher__section">
      {toolbar}
      {notificationsPanel}
      <div className="launcher-body">
        {bodyOverride ??
          (betHistoryOpen ? (
            <Placeholder title="Bet history" />
          ) : watchlistOpen ? (
            <Placeholder title="Watchlist" />
          ) : (
            <Placeholder title="Markets" />
          ))}
      </div>
    </div>
  );
}

export function Placeholder({ title, children }: { title: string; children?: ReactNode }) {
  return (
    <section className="placeholder-view" aria-label={title}>
      <h2>{title}</h2>
      <p>{children ?? 'Coming soon.'}</p>
    </section>
  );
}
