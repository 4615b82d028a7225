import { useEffect, useRef, useState } from 'react';
import { fetchUserByAuthUserId, useUser } from '../accounts';
import { isSupabaseConfigured, supabase } from '../backend';
import { PictureOrLetter } from '../design';
import {
  BunkerLevelWidget,
  LeaderboardPage,
  LoyaltyRewardPage,
  ZorvaStore,
  computeNetWorth,
  fetchPolyPortfolioExposure,
  fetchUserBalance,
  formatZorvaDollars,
} from '../economy';
import { PolyTerminalBookmarksProvider } from '../markets';
import { ErrorBoundary, dispatchPageEvent, onPageEvent, PageEvent, useDismissableLayer, useEscapeLayer } from '../shell';
import {
  FOUNDER_UPDATE_INSERTED_EVENT,
  FounderUpdatesFeed,
  NotificationsBell,
  NotificationsPage,
  UpdatesProfileModal,
  fetchLatestCreatedAt,
  hasUnseenFounderUpdate,
  rememberLastViewedCreatedAt,
  removeLiveChannel,
  subscribeFounderUpdateInserts,
  type FounderUpdatesNavRequest,
} from '../social';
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
  const [betHistoryOpen, setBetHistoryOpen] = useState(false);
  const [feedOpen, setFeedOpen] = useState(false);
  const [watchlistOpen, setWatchlistOpen] = useState(false);
  const [balance, setBalance] = useState<number | null>(null);
  const [exposure, setExposure] = useState<number | null>(null);
  const [menuOpen, setMenuOpen] = useState(false);
  const [loggingOut, setLoggingOut] = useState(false);
  const loggingOutRef = useRef(false);
  const menuRef = useRef<HTMLDivElement>(null);

  const [newPostDot, setNewPostDot] = useState(false);
  const feedOpenRef = useRef(feedOpen);
  feedOpenRef.current = feedOpen;

  const [ledgerHighlight, setLedgerHighlight] = useState<string | null>(null);
  const [ledgerFocusNonce, setLedgerFocusNonce] = useState(0);

  const closeBetHistory = () => {
    setBetHistoryOpen(false);
    setLedgerHighlight(null);
  };

  // A fresh profile for the whole page, once per mount.
  useEffect(() => {
    let mounted = true;
    if (!isSupabaseConfigured()) return;
    void (async () => {
      try {
        const { data } = await supabase.auth.getSession();
        const accountId = data.session?.user?.id;
        if (!accountId) return;
        const profile = await fetchUserByAuthUserId(accountId);
        if (mounted && profile) dispatchPageEvent(PageEvent.cloudProfileUpdated, profile);
      } catch {
        // The profile the page holds stays.
      }
    })();
    return () => {
      mounted = false;
    };
  }, []);

  useEffect(() => {
    let current = true;
    const read = () => {
      if (!memberId || !isSupabaseConfigured()) {
        setBalance(null);
        setExposure(null);
        return;
      }
      void Promise.all([fetchUserBalance(memberId), fetchPolyPortfolioExposure().catch(() => 0)]).then(([liquid, open]) => {
        if (!current) return;
        setBalance(liquid);
        setExposure(open);
      });
    };
    read();
    const offBalance = onPageEvent(PageEvent.balanceRefresh, read);
    const offProfile = onPageEvent(PageEvent.cloudProfileUpdated, read);
    return () => {
      current = false;
      offBalance();
      offProfile();
    };
  }, [memberId]);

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

  // The new-post dot: checked on mount and on every post published from this page; a live
  // insert marks it seen while the feed is open and shows it otherwise.
  useEffect(() => {
    if (!isSupabaseConfigured()) return;
    let current = true;
    const check = () => {
      void fetchLatestCreatedAt().then((latest) => {
        if (current) setNewPostDot(hasUnseenFounderUpdate(latest));
      });
    };
    check();
    window.addEventListener(FOUNDER_UPDATE_INSERTED_EVENT, check);
    const channel = subscribeFounderUpdateInserts((row) => {
      if (!current) return;
      if (feedOpenRef.current) {
        rememberLastViewedCreatedAt(row.created_at);
        setNewPostDot(false);
      } else setNewPostDot(true);
    });
    return () => {
      current = false;
      window.removeEventListener(FOUNDER_UPDATE_INSERTED_EVENT, check);
      removeLiveChannel(channel);
    };
  }, []);

  useEffect(() => {
    if (!feedOpen || !isSupabaseConfigured()) return;
    let current = true;
    void fetchLatestCreatedAt().then((latest) => {
      if (!current) return;
      if (latest) rememberLastViewedCreatedAt(latest);
      setNewPostDot(false);
    });
    return () => {
      current = false;
    };
  }, [feedOpen]);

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
  useDismissableLayer(menuOpen, () => setMenuOpen(false), { parts: [menuRef] });

  const act = (action: () => void) => () => {
    setNotificationsOpen(false);
    action();
  };

  const logout = async () => {
    setMenuOpen(false);
    if (!props.onWorkspaceLogout || loggingOutRef.current) return;
    loggingOutRef.current = true;
    setLoggingOut(true);
    try {
      await props.onWorkspaceLogout();
    } catch (error) {
      console.error('[DashboardLauncherScreen] logout', error);
      props.onToast('Could not log out. Try again.');
    } finally {
      loggingOutRef.current = false;
      setLoggingOut(false);
    }
  };

  const avatarText = (label.trim()[0] ?? '?').toUpperCase();
  // A picture that cannot be shown gives way to the letter, as when there is none.
  const toolbar = (
    <div className="launcher-toolbar" role="toolbar" aria-label="Dashboard">
      <button
        type="button"
        className="launcher-toolbar__button"
        aria-pressed={feedOpen}
        aria-label={newPostDot ? 'ZORVA Blog — founder updates, new post' : 'ZORVA Blog — founder updates'}
        onClick={act(() => {
          props.onCloseGlobalDeskLeaderboard();
          props.onCloseLoyaltyReward();
          closeBetHistory();
          setWatchlistOpen(false);
          setFeedOpen((open) => !open);
        })}
      >
        {newPostDot && <span className="launcher-toolbar__dot" aria-hidden="true" />}
        ZORVA BLOG
      </button>
      <button
        type="button"
        className="launcher-toolbar__button"
        aria-pressed={betHistoryOpen}
        aria-label="Bet history"
        onClick={act(() => {
          setFeedOpen(false);
          setWatchlistOpen(false);
          if (!betHistoryOpen) {
            props.onCloseGlobalDeskLeaderboard();
            props.onCloseLoyaltyReward();
          }
          setLedgerHighlight(null);
          setBetHistoryOpen(!betHistoryOpen);
        })}
      >
        BET HISTORY
      </button>
      <button
        type="button"
        className="launcher-toolbar__button"
        aria-pressed={watchlistOpen}
        aria-label="Watchlist"
        onClick={act(() => {
          props.onCloseGlobalDeskLeaderboard();
          props.onCloseLoyaltyReward();
          setFeedOpen(false);
          closeBetHistory();
          setWatchlistOpen((open) => !open);
        })}
      >
        WATCHLIST
      </button>
      <BunkerLevelWidget
        totalPortfolio={balance === null ? null : computeNetWorth(balance, exposure ?? 0)}
        onOpenLevels={act(() => {
          props.onCloseLoyaltyReward();
          setStore({ open: true, view: 'levels' });
        })}
      />
      <button
        type="button"
        className="launcher-toolbar__button"
        aria-pressed={props.globalDeskLeaderboardOpen}
        aria-label={props.globalDeskLeaderboardOpen ? 'Close Zorva Empire leaderboard' : 'Open Zorva Empire leaderboard'}
        onClick={act(() => {
          if (props.globalDeskLeaderboardOpen) return props.onCloseGlobalDeskLeaderboard();
          setFeedOpen(false);
          closeBetHistory();
          setWatchlistOpen(false);
          props.onCloseLoyaltyReward();
          props.onOpenGlobalDeskLeaderboard();
        })}
      >
        LEADERBOARD
      </button>
      {props.onOpenRecall && (
        <button type="button" className="launcher-toolbar__button" title="Capture and browse recalls" onClick={act(props.onOpenRecall)}>
          RECALL
        </button>
      )}
      <span className="launcher-toolbar__spacer" />
      <button
        type="button"
        className="launcher-toolbar__button launcher-toolbar__button--buy"
        aria-label="Buy ZORVA — open store"
        onClick={act(() => {
          props.onCloseLoyaltyReward();
          setStore({ open: true, view: 'deposit' });
        })}
      >
        Buy ZORVA
      </button>
      <div className="launcher-balance" title="Liquid ZORVA in your account (game_balances.balance), excluding open Poly stake.">
        <span className="launcher-balance__label">Balance</span>
        <span className="launcher-balance__value mono" title="Liquid ZORVA only — same as available for new stakes.">
          {balance === null ? '—' : formatZorvaDollars(balance)}
        </span>
      </div>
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
      <div ref={menuRef}>
        <button
          type="button"
          className="launcher-avatar"
          aria-label={`Account menu (${label})`}
          aria-haspopup="menu"
          aria-expanded={menuOpen}
          onClick={act(() => setMenuOpen((open) => !open))}
        >
          <PictureOrLetter src={props.userAvatarUrl} referrerPolicy="no-referrer" fallback={avatarText} />
        </button>
        {menuOpen && (
          <div className="launcher-menu" role="menu">
            <button
              type="button"
              role="menuitem"
              onClick={() => {
                setMenuOpen(false);
                if (!memberId) props.onToast('Sign in to view your profile.');
                else setProfileMemberId(memberId);
              }}
            >
              Profile
            </button>
            {props.onOpenSettings && (
              <button
                type="button"
                role="menuitem"
                onClick={() => {
                  setMenuOpen(false);
                  props.onOpenSettings?.();
                }}
              >
                Admin
              </button>
            )}
            {props.onWorkspaceLogout && (
              <button type="button" role="menuitem" disabled={loggingOut} onClick={() => void logout()}>
                {loggingOut ? '…' : 'Logout'}
              </button>
            )}
          </div>
        )}
      </div>
    </div>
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
          tradeLedgerOpen={betHistoryOpen}
          tradeLedgerHighlightEventId={ledgerHighlight}
          tradeLedgerFocusNonce={ledgerFocusNonce}
          onRequestTradeLedger={(marketId) => {
            setNotificationsOpen(false);
            setFeedOpen(false);
            setWatchlistOpen(false);
            setLedgerHighlight(marketId);
            setLedgerFocusNonce((n) => n + 1);
            setBetHistoryOpen(true);
          }}
          onTradeLedgerHighlightConsumed={() => setLedgerHighlight(null)}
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
