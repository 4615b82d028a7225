// The dashboard: its header, the market section, and the panels and sheets the header opens. Each
// concern lives in dashboard/; this component composes them and keeps which panel is open.
import { useEffect, useState } from 'react';
import { useUser } from '../accounts';
import {
  LeaderboardPage,
  LoyaltyRewardPage,
  ZorvaStore,
  computeNetWorth,
} from '../economy';
import { PolyTerminalBookmarksProvider } from '../markets';
import { ErrorBoundary, onPageEvent, PageEvent, useEscapeLayer } from '../shell';
import {
  FounderUpdatesFeed,
  NotificationsBell,
  NotificationsPage,
  UpdatesProfileModal,
  type FounderUpdatesNavRequest,
} from '../social';
import { AccountMenu } from './dashboard/AccountMenu';
import { DashboardToolbar } from './dashboard/DashboardToolbar';
import { useAccountMenu } from './dashboard/useAccountMenu';
import { useBetHistory } from './dashboard/useBetHistory';
import { useFreshProfile } from './dashboard/useFreshProfile';
import { useNetWorthFigures } from './dashboard/useNetWorthFigures';
import { useNewPostDot } from './dashboard/useNewPostDot';
import { PredictionFeed } from './PredictionFeed';

export interface DashboardLauncherScreenProps {
  onToast: (text: string) => void;
  animationsPaused?: boolean;
  globalDeskLeaderboardOpen: boolean;
  loyaltyRewardOpen: boolean;
  onOpenGlobalDeskLeaderboard: () => void;
  onCloseGlobalDeskLeaderboard: () => void;
  onOpenLoyaltyReward: () => void;
  onCloseLoyaltyReward: () => void;
  onOpenSettings?: () => void;
  /** The RECALL entry: opens the recall side panel over the dashboard. */
  onOpenRecall?: () => void;
  onWorkspaceLogout?: () => Promise<boolean>;
  userAvatarUrl?: string | null;
  userAvatarLabel?: string;
  founderUpdatesNavRequest?: FounderUpdatesNavRequest | null;
  onFounderUpdatesNavHandled?: () => void;
  onRequestFounderUpdatesNav?: (request: { founderUpdateId: string; highlightCommentId: string | null }) => void;
}

export function DashboardLauncherScreen(props: DashboardLauncherScreenProps) {
  const { user } = useUser();
  const memberId = user?.id ?? null;
  const label = props.userAvatarLabel || 'Account';
  const [notificationsOpen, setNotificationsOpen] = useState(false);
  const [store, setStore] = useState<{ open: boolean; view: 'deposit' | 'levels' }>({ open: false, view: 'deposit' });
  const [profileMemberId, setProfileMemberId] = useState<string | null>(null);
  const [feedOpen, setFeedOpen] = useState(false);
  const [watchlistOpen, setWatchlistOpen] = useState(false);
  const betHistory = useBetHistory();
  const closeBetHistory = betHistory.close;

  useFreshProfile();
  const { balance, exposure } = useNetWorthFigures(memberId);

  // The reward page opened from outside (the promo) takes the place of every other panel.
  useEffect(() => {
    if (!props.loyaltyRewardOpen) return;
    setNotificationsOpen(false);
    closeBetHistory();
    setFeedOpen(false);
    setWatchlistOpen(false);
  }, [props.loyaltyRewardOpen]);

  useEffect(() => {
    const offLedger = onPageEvent(PageEvent.exitLedger, closeBetHistory);
    const offDeposit = onPageEvent(PageEvent.requestOpenStoreDeposit, () => setStore({ open: true, view: 'deposit' }));
    return () => {
      offLedger();
      offDeposit();
    };
  }, []);

  const newPostDot = useNewPostDot(feedOpen);

  // A posts navigation request shows the feed with nothing over it.
  const navNonce = props.founderUpdatesNavRequest?.nonce ?? null;
  useEffect(() => {
    if (navNonce === null) return;
    setNotificationsOpen(false);
    props.onCloseGlobalDeskLeaderboard();
    props.onCloseLoyaltyReward();
    closeBetHistory();
    setWatchlistOpen(false);
    setFeedOpen(true);
    // Only a new request acts; the callbacks may change identity on every render.
  }, [navNonce]);

  useEscapeLayer(notificationsOpen, () => setNotificationsOpen(false));
  const accountMenu = useAccountMenu(props.onWorkspaceLogout, props.onToast);

  const act = (action: () => void) => () => {
    setNotificationsOpen(false);
    action();
  };

  const toolbar = (
    <DashboardToolbar
      feedOpen={feedOpen}
      newPostDot={newPostDot}
      betHistoryOpen={betHistory.open}
      watchlistOpen={watchlistOpen}
      leaderboardOpen={props.globalDeskLeaderboardOpen}
      totalPortfolio={balance === null ? null : computeNetWorth(balance, exposure ?? 0)}
      balance={balance}
      onBlog={act(() => {
        props.onCloseGlobalDeskLeaderboard();
        props.onCloseLoyaltyReward();
        closeBetHistory();
        setWatchlistOpen(false);
        setFeedOpen((open) => !open);
      })}
      onBetHistory={act(() => {
        setFeedOpen(false);
        setWatchlistOpen(false);
        if (!betHistory.open) {
          props.onCloseGlobalDeskLeaderboard();
          props.onCloseLoyaltyReward();
        }
        betHistory.toggle();
      })}
      onWatchlist={act(() => {
        props.onCloseGlobalDeskLeaderboard();
        props.onCloseLoyaltyReward();
        setFeedOpen(false);
        closeBetHistory();
        setWatchlistOpen((open) => !open);
      })}
      onLevels={act(() => {
        props.onCloseLoyaltyReward();
        setStore({ open: true, view: 'levels' });
      })}
      onLeaderboard={act(() => {
        if (props.globalDeskLeaderboardOpen) return props.onCloseGlobalDeskLeaderboard();
        setFeedOpen(false);
        closeBetHistory();
        setWatchlistOpen(false);
        props.onCloseLoyaltyReward();
        props.onOpenGlobalDeskLeaderboard();
      })}
      onRecall={props.onOpenRecall && act(props.onOpenRecall)}
      onBuy={act(() => {
        props.onCloseLoyaltyReward();
        setStore({ open: true, view: 'deposit' });
      })}
      trailing={
        <>
          <NotificationsBell
            memberId={memberId}
            open={notificationsOpen}
            onToggle={() => {
              if (notificationsOpen) return setNotificationsOpen(false);
              closeBetHistory();
              setFeedOpen(false);
              setWatchlistOpen(false);
              props.onCloseGlobalDeskLeaderboard();
              props.onCloseLoyaltyReward();
              setNotificationsOpen(true);
            }}
          />
          <AccountMenu
            menu={accountMenu}
            label={label}
            avatarUrl={props.userAvatarUrl}
            onToggle={act(accountMenu.toggle)}
            onProfile={() => {
              if (!memberId) props.onToast('Sign in to view your profile.');
              else setProfileMemberId(memberId);
            }}
            onOpenSettings={props.onOpenSettings}
            canLogout={!!props.onWorkspaceLogout}
          />
        </>
      }
    />
  );

  const bodyOverride = props.loyaltyRewardOpen ? (
    <LoyaltyRewardPage onClose={props.onCloseLoyaltyReward} onToast={props.onToast} />
  ) : props.globalDeskLeaderboardOpen ? (
    <LeaderboardPage onClose={props.onCloseGlobalDeskLeaderboard} onToast={props.onToast} />
  ) : feedOpen ? (
    <FounderUpdatesFeed
      onToast={props.onToast}
      onOpenProfile={setProfileMemberId}
      memberId={memberId}
      navRequest={props.founderUpdatesNavRequest ?? null}
      onNavHandled={props.onFounderUpdatesNavHandled}
    />
  ) : undefined;

  return (
    <div className={`home-launcher${props.animationsPaused ? ' home-launcher--animations-paused' : ''}`}>
      <PolyTerminalBookmarksProvider userId={memberId}>
        <PredictionFeed
          onToast={props.onToast}
          polyTerminalToolbar={toolbar}
          polyTerminalNotifications={
            notificationsOpen ? (
              <ErrorBoundary>
                <NotificationsPage
                  onClose={() => setNotificationsOpen(false)}
                  onToast={props.onToast}
                  onLogout={props.onWorkspaceLogout}
                  onOpenPost={(request) => {
                    setNotificationsOpen(false);
                    props.onRequestFounderUpdatesNav?.(request);
                  }}
                />
              </ErrorBoundary>
            ) : undefined
          }
          polyTerminalBodyOverride={bodyOverride}
          polyTerminalBodyOverrideLayout={
            props.loyaltyRewardOpen || props.globalDeskLeaderboardOpen ? 'leaderboard' : feedOpen || watchlistOpen ? 'feed' : 'leaderboard'
          }
          polyWatchlistOpen={watchlistOpen}
          onDismissPolyTerminalOverlays={() => {
            setNotificationsOpen(false);
            closeBetHistory();
            setFeedOpen(false);
            setWatchlistOpen(false);
            props.onCloseGlobalDeskLeaderboard();
            props.onCloseLoyaltyReward();
          }}
          tradeLedgerOpen={betHistory.open}
          tradeLedgerHighlightEventId={betHistory.highlight}
          tradeLedgerFocusNonce={betHistory.focusNonce}
          onRequestTradeLedger={(marketId) => {
            setNotificationsOpen(false);
            setFeedOpen(false);
            setWatchlistOpen(false);
            betHistory.showMarket(marketId);
          }}
          onTradeLedgerHighlightConsumed={betHistory.highlightConsumed}
          onCloseTradeLedger={closeBetHistory}
          loyaltyRewardOpen={props.loyaltyRewardOpen}
          onCloseLoyaltyReward={props.onCloseLoyaltyReward}
          onOpenLoyaltyRewardFromCategoryStrip={() => {
            setNotificationsOpen(false);
            closeBetHistory();
            setFeedOpen(false);
            setWatchlistOpen(false);
            props.onCloseGlobalDeskLeaderboard();
            props.onOpenLoyaltyReward();
          }}
          onRequestOpenDeposit={() => setStore({ open: true, view: 'deposit' })}
        />
      </PolyTerminalBookmarksProvider>
      <ZorvaStore
        open={store.open}
        initialStoreView={store.view}
        onClose={() => setStore((s) => ({ ...s, open: false }))}
        onToast={props.onToast}
        zorvaBalance={balance}
        polyPortfolioExposure={exposure}
        avatarUrl={props.userAvatarUrl ?? null}
        avatarLabel={label}
      />
      {profileMemberId && (
        <UpdatesProfileModal
          memberId={profileMemberId}
          viewer={user}
          onClose={() => setProfileMemberId(null)}
          onToast={props.onToast}
          onLogout={props.onWorkspaceLogout}
        />
      )}
    </div>
  );
}
