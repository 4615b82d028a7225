import type { ReactNode } from 'react';
import { BunkerLevelWidget } from '../../economy';
import { BalanceFigure } from './BalanceFigure';

export interface DashboardToolbarProps {
  feedOpen: boolean;
  newPostDot: boolean;
  betHistoryOpen: boolean;
  watchlistOpen: boolean;
  leaderboardOpen: boolean;
  /** Balance and open stake together; null until the balance is known. */
  totalPortfolio: number | null;
  balance: number | null;
  onBlog: () => void;
  onBetHistory: () => void;
  onWatchlist: () => void;
  onLevels: () => void;
  onLeaderboard: () => void;
  onRecall?: () => void;
  onBuy: () => void;
  /** The notifications bell and the account menu, in that order, at the row's end. */
  trailing: ReactNode;
}

/** A header button that shows a panel, pressed while it is shown. */
function PanelToggle({ pressed, label, onClick, children }: { pressed: boolean; label: string; onClick: () => void; children: ReactNode }) {
  return (
    <button type="button" className="launcher-toolbar__button" aria-pressed={pressed} aria-label={label} onClick={onClick}>
      {children}
    </button>
  );
}

/** The dashboard's header row. */
export function DashboardToolbar(props: DashboardToolbarProps) {
  return (
    <div className="launcher-toolbar" role="toolbar" aria-label="Dashboard">
      <PanelToggle
        pressed={props.feedOpen}
        label={props.newPostDot ? 'ZORVA Blog — founder updates, new post' : 'ZORVA Blog — founder updates'}
        onClick={props.onBlog}
      >
        {props.newPostDot && <span className="launcher-toolbar__dot" aria-hidden="true" />}
        ZORVA BLOG
      </PanelToggle>
      <PanelToggle pressed={props.betHistoryOpen} label="Bet history" onClick={props.onBetHistory}>
        BET HISTORY
      </PanelToggle>
      <PanelToggle pressed={props.watchlistOpen} label="Watchlist" onClick={props.onWatchlist}>
        WATCHLIST
      </PanelToggle>
      <BunkerLevelWidget totalPortfolio={props.totalPortfolio} onOpenLevels={props.onLevels} />
      <PanelToggle
        pressed={props.leaderboardOpen}
        label={props.leaderboardOpen ? 'Close Zorva Empire leaderboard' : 'Open Zorva Empire leaderboard'}
        onClick={props.onLeaderboard}
      >
        LEADERBOARD
      </PanelToggle>
      {props.onRecall && (
        <button type="button" className="launcher-toolbar__button" title="Capture and browse recalls" onClick={props.onRecall}>
          RECALL
        </button>
      )}
      <span className="launcher-toolbar__spacer" />
      <button
        type="button"
        className="launcher-toolbar__button launcher-toolbar__button--buy"
        aria-label="Buy ZORVA — open store"
        onClick={props.onBuy}
      >
        Buy ZORVA
      </button>
      <BalanceFigure balance={props.balance} />
      {props.trailing}
    </div>
  );
}
