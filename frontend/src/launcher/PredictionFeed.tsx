// The dashboard's market section: category bar, topic sidebars, the grid of cards and the
// overlays that take the grid's place.
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { useUser } from '../accounts';
import { isSupabaseConfigured } from '../backend';
import { House, LoaderCircle, Search } from '../design';
import {
  BetHistorySheet,
  StakeDialog,
  ledgerStakeTarget,
  useLateMirrorIds,
  useStakeTotals,
  useTradeLedger,
  type PolyTradeLedgerRow,
} from '../economy';
import { onPageEvent, PageEvent } from '../shell';
import { CategoryTabs } from './CategoryTabs';
import {
  PolyMarketCard,
  PolyNewEventTeaserCard,
  SIDEBAR_CATEGORIES,
  TAB_CATEGORIES,
  TOPIC_RULES,
  isSidebarCategory,
  matchesCategory,
  type SidebarCategory,
  ENDING_SOON_WINDOW_MS,
  byVolumeThenNewest,
  newestFirst,
  marketOutcomeOptions,
  normalizeOutcomeLines,
  type MarketEventRow,
  type Side,
  NewEventsCategoryFilters,
  readCategorySwitches,
  saveCategorySwitches,
  type CategorySwitches,
  PolyEventSearchOverlay,
  PolyWatchlistView,
  TopicSidebar,
  usePolyTerminalFeed,
} from '../markets';

export interface PredictionFeedProps {
  onToast?: (text: string) => void;
  polyTerminalToolbar?: ReactNode;
  polyTerminalBodyOverride?: ReactNode;
  polyTerminalBodyOverrideLayout?: 'leaderboard' | 'feed';
  polyTerminalNotifications?: ReactNode;
  polyWatchlistOpen?: boolean;
  onDismissPolyTerminalOverlays?: () => void;
  tradeLedgerOpen?: boolean;
  tradeLedgerHighlightEventId?: string | null;
  tradeLedgerFocusNonce?: number;
  onRequestTradeLedger?: (marketId: string) => void;
  onTradeLedgerHighlightConsumed?: () => void;
  onCloseTradeLedger?: () => void;
  loyaltyRewardOpen?: boolean;
  onCloseLoyaltyReward?: () => void;
  onOpenLoyaltyRewardFromCategoryStrip?: () => void;
  onRequestOpenDeposit?: () => void;
}

type Topics = Record<SidebarCategory, string | null>;
const NO_TOPICS = Object.fromEntries(SIDEBAR_CATEGORIES.map((c) => [c, null])) as Topics;

const WITH_CATEGORY_FIRST = new Set(['Sports', 'Culture', 'Politics']);

/** The rows a view shows, before the "New" filters. */
export function visibleRows(rows: MarketEventRow[], category: string, topic: string | null, now = Date.now()): MarketEventRow[] {
  if (category === 'Ending Soon') {
    const end = (row: MarketEventRow) => (row.end_date ? Date.parse(row.end_date) : NaN);
    return rows
      .filter((row) => {
        const time = end(row);
        return Number.isFinite(time) && time > now && time <= now + ENDING_SOON_WINDOW_MS;
      })
      .sort((a, b) => end(a) - end(b));
  }
  if (category === 'Trending') return byVolumeThenNewest(rows);
  const newest = newestFirst(rows);
  if (isSidebarCategory(category) && topic) {
    const rule = TOPIC_RULES[category];
    const base = WITH_CATEGORY_FIRST.has(category) ? newest.filter((row) => matchesCategory(row, category)) : newest;
    return base.filter((row) => rule(row, topic));
  }
  return newest;
}

export function passesNewFilters(row: MarketEventRow, switches: CategorySwitches): boolean {
  const on = Object.entries(switches).filter(([, enabled]) => enabled);
  if (on.length === Object.keys(switches).length) return true;
  return on.some(([category]) => matchesCategory(row, category));
}

interface StakeTarget {
  market: MarketEventRow;
  side: Side;
  gammaMarketId: string | null;
}

export function PredictionFeed(props: PredictionFeedProps) {
  const { user } = useUser();
  const userId = user?.id ?? null;
  const configured = isSupabaseConfigured();
  const feed = usePolyTerminalFeed();
  const { loadFirstPage, loadMore, loadNewRemoteEvents } = feed;
  const [category, setCategory] = useState<string>('New');
  const [topics, setTopics] = useState<Topics>(NO_TOPICS);
  const [searchOpen, setSearchOpen] = useState(false);
  const [stake, setStake] = useState<StakeTarget | null>(null);
  const [switches, setSwitches] = useState<CategorySwitches>(() => readCategorySwitches(userId));
  const topic = isSidebarCategory(category) ? topics[category] : null;
  // The feed's rows, with the mirror ids that a first stake has made since they loaded.
  const feedRows = useLateMirrorIds(feed.rows);

  const propsRef = useRef(props);
  propsRef.current = props;
  const dismiss = useCallback(() => propsRef.current.onDismissPolyTerminalOverlays?.(), []);

  useEffect(() => {
    setSwitches(readCategorySwitches(userId));
  }, [userId]);

  const firstDisplay = useRef(true);
  useEffect(() => {
    setSearchOpen(false);
    setTopics((previous) => {
      const next = { ...NO_TOPICS };
      if (isSidebarCategory(category)) next[category] = previous[category];
      return next;
    });
    if (firstDisplay.current) firstDisplay.current = false;
    else dismiss();
  }, [category, dismiss]);

  useEffect(() => {
    loadFirstPage(category, topic);
  }, [category, topic, loadFirstPage]);

  const onStake = useCallback(
    (market: MarketEventRow, side: Side, line?: { gammaMarketId?: string | null }) => {
      if (!userId) {
        propsRef.current.onToast?.('Sign in to stake ZORVA.');
        return;
      }
      setStake({ market, side, gammaMarketId: line?.gammaMarketId?.trim() || null });
    },
    [userId],
  );

  /** Opens a market on YES: on its leading outcome line when it has several. */
  const openMarket = useCallback(
    (market: MarketEventRow) => {
      const lines = normalizeOutcomeLines(market.outcome_lines);
      if (lines.length > 1) {
        const leading = lines.reduce((best, line) => (line.yesPct > best.yesPct ? line : best), lines[0]);
        if (leading.gammaMarketId) return onStake(market, 'YES', { gammaMarketId: leading.gammaMarketId });
      }
      onStake(market, 'YES');
    },
    [onStake],
  );

  useEffect(
    () =>
      onPageEvent(PageEvent.pulseTickerOpenStake, (detail) => {
        const ev = (detail as { ev?: MarketEventRow } | null)?.ev;
        if (ev && typeof ev === 'object') openMarket(ev);
      }),
    [openMarket],
  );

  const ledger = useTradeLedger({ userId, open: props.tradeLedgerOpen === true, loadedMarkets: feedRows, onToast: props.onToast });
  const openLedgerRow = useCallback(
    async (row: PolyTradeLedgerRow) => {
      if (!userId) return propsRef.current.onToast?.('Sign in to open markets.');
      const target = await ledgerStakeTarget(row, feedRows);
      if (!target.ok) return propsRef.current.onToast?.(target.message);
      setStake({ market: target.market, side: target.side, gammaMarketId: target.gammaMarketId });
    },
    [userId, feedRows],
  );

  const shown = useMemo(() => visibleRows(feedRows, category, topic), [feedRows, category, topic]);
  const filtered = useMemo(() => (category === 'New' ? shown.filter((row) => passesNewFilters(row, switches)) : shown), [shown, category, switches]);
  const marketIds = useMemo(() => feedRows.map((row) => row.id).filter(Boolean), [feedRows]);
  const stakeTotals = useStakeTotals(userId, marketIds);
  const stakeOptions = useMemo(() => (stake ? marketOutcomeOptions(stake.market) : []), [stake]);

  const changeSwitches = (next: CategorySwitches) => {
    setSwitches(next);
    saveCategorySwitches(userId, next);
  };

  const chooseTab = (tab: string) => {
    dismiss();
    if (tab !== category) setCategory(tab);
  };

  const goHome = () => {
    dismiss();
    setSearchOpen(false);
    setCategory('New');
    setTopics(NO_TOPICS);
  };

  // The watchlist and the reward page stand in for the category views: no category is lit there.
  const categoryShown = props.polyWatchlistOpen !== true && props.loyaltyRewardOpen !== true;
  const leaderboardOverride = props.polyTerminalBodyOverride !== undefined && props.polyTerminalBodyOverride !== null && (props.polyTerminalBodyOverrideLayout ?? 'leaderboard') === 'leaderboard';
  const ledgerOpen = props.tradeLedgerOpen === true;

  const gridStack = () => {
    if (feed.loading) {
      return (
        <div className="poly-feed__status" role="status">
          <LoaderCircle className="poly-feed__spinner" size={18} aria-hidden="true" />
          LOADING MARKETS…
        </div>
      );
    }
    if (feed.error && feedRows.length === 0) {
      return (
        <div className="poly-feed__status poly-feed__status--error" role="alert">
          {feed.error}
        </div>
      );
    }
    if (feedRows.length === 0) return <div className="poly-feed__status">NO ACTIVE MARKETS LOADED — CHECK NETWORK OR CORS / PROXY SETUP</div>;
    if (shown.length === 0) return <div className="poly-feed__status">NO MARKETS IN THIS CATEGORY — TRY ANOTHER TAB</div>;
    const filters = category === 'New' ? <NewEventsCategoryFilters switches={switches} onChange={changeSwitches} /> : null;
    if (category === 'New' && filtered.length === 0) {
      return (
        <>
          {filters}
          <div className="poly-feed__status">NO EVENTS FOR THE SELECTED CATEGORIES — TURN A CATEGORY BACK ON ABOVE</div>
        </>
      );
    }
    return (
      <>
        {filters}
        <div className="poly-feed__scroll">
          {feed.hasNewerEventsAvailable && !feed.loading && filtered.length > 0 && (
            <button type="button" className="poly-feed__load-new" disabled={feed.loadingNewEvents} onClick={() => loadNewRemoteEvents(category, topic)}>
              {feed.loadingNewEvents ? 'LOADING…' : 'LOAD NEW EVENTS'}
            </button>
          )}
          <div className="poly-grid">
            {filtered.map((row) => {
              const key = row.id || `gamma-${row.external_id}`;
              if (category === 'New') return <PolyNewEventTeaserCard key={key} ev={row} onOpenStakeModal={openMarket} onCardSurfaceClick={openMarket} />;
              const id = row.id.trim();
              return (
                <PolyMarketCard
                  key={key}
                  ev={row}
                  showUrgencyCountdown={category === 'Ending Soon'}
                  youBetZorva={id ? (stakeTotals[id] ?? 0) : 0}
                  onYouBetLedgerClick={props.onRequestTradeLedger}
                  onStake={onStake}
                  onCardSurfaceClick={openMarket}
                />
              );
            })}
          </div>
          {feed.hasMore && (
            <button type="button" className="poly-feed__load-more" disabled={feed.loadingMore} onClick={() => loadMore(category)}>
              {feed.loadingMore ? 'LOADING…' : 'LOAD MORE'}
            </button>
          )}
        </div>
      </>
    );
  };

  const mainRow = !configured ? (
    <p className="poly-feed__status poly-feed__status--offline" role="status">
      CLOUD NOT CONFIGURED — TERMINAL OFFLINE
    </p>
  ) : (
    <div className="poly-feed__main">
      {isSidebarCategory(category) && (
        <TopicSidebar category={category} activeSelection={topic} onSelect={(next) => setTopics((previous) => ({ ...previous, [category]: next }))} />
      )}
      <div
        className={`poly-feed__grid-stack dashboard-poly-grid-stack${ledgerOpen ? ' poly-feed__grid-stack--behind dashboard-poly-grid-stack--ledger-open' : ''}`}
        aria-hidden={ledgerOpen || undefined}
      >
        {gridStack()}
      </div>
    </div>
  );

  const body = props.polyTerminalNotifications ? (
    props.polyTerminalNotifications
  ) : props.polyWatchlistOpen ? (
    <PolyWatchlistView
      catalogRows={feedRows}
      stakeByMarketId={stakeTotals}
      onRequestTradeLedger={props.onRequestTradeLedger}
      onStake={onStake}
      onCardOpen={openMarket}
    />
  ) : props.polyTerminalBodyOverride ? (
    <div
      className={`poly-feed__override${leaderboardOverride ? '' : ' poly-feed__override--feed'}`}
      data-zorva-poly-inner-scroll={leaderboardOverride ? '' : undefined}
    >
      {props.polyTerminalBodyOverride}
    </div>
  ) : (
    <>
      {mainRow}
      {ledgerOpen && (
        <BetHistorySheet
          userId={userId}
          ledger={ledger}
          loadedMarkets={feedRows}
          highlightEventId={props.tradeLedgerHighlightEventId ?? null}
          focusNonce={props.tradeLedgerFocusNonce}
          onHighlightConsumed={props.onTradeLedgerHighlightConsumed}
          onClose={props.onCloseTradeLedger}
          onOpenStake={(row) => void openLedgerRow(row)}
        />
      )}
    </>
  );

  return (
    <section
      className="poly-feed home-launcher__section"
      aria-label={ledgerOpen ? 'Markets with bet history open' : 'Markets'}
      data-zorva-poly-inner-scroll={leaderboardOverride && !props.polyTerminalNotifications && !props.polyWatchlistOpen ? '' : undefined}
    >
      <div className="poly-feed__head">
        {configured && (
          <div className="poly-feed__categories" role="toolbar" aria-label="Market categories">
            <button type="button" className="poly-feed__home" aria-label="Home — new markets and clear overlays" aria-pressed={categoryShown && category === 'New'} onClick={goHome}>
              <House size={16} aria-hidden="true" />
            </button>
            <CategoryTabs>
              {TAB_CATEGORIES.map((tab) => (
                <button key={tab} type="button" className="poly-feed__tab" aria-pressed={categoryShown && category === tab} onClick={() => chooseTab(tab)}>
                  {tab.toUpperCase()}
                </button>
              ))}
            </CategoryTabs>
            <button
              type="button"
              className="poly-feed__search"
              aria-label="Search Polymarket events"
              onClick={() => {
                dismiss();
                setSearchOpen(true);
              }}
            >
              <Search size={16} aria-hidden="true" />
            </button>
            {props.onOpenLoyaltyRewardFromCategoryStrip && (
              <button
                type="button"
                className={`poly-feed__reward dashboard-poly-reward-btn${props.loyaltyRewardOpen ? ' dashboard-poly-reward-btn--active' : ''}`}
                aria-pressed={props.loyaltyRewardOpen === true}
                aria-label={props.loyaltyRewardOpen ? 'Close loyalty reward' : 'Open loyalty reward'}
                onClick={() => (props.loyaltyRewardOpen ? props.onCloseLoyaltyReward?.() : props.onOpenLoyaltyRewardFromCategoryStrip?.())}
              >
                REWARD
              </button>
            )}
          </div>
        )}
        {props.polyTerminalToolbar}
      </div>
      <div className="launcher-body">{body}</div>
      <PolyEventSearchOverlay
        open={searchOpen}
        onClose={() => setSearchOpen(false)}
        onSelectEvent={(ev) => {
          setSearchOpen(false);
          openMarket(ev);
        }}
      />
      <StakeDialog
        open={stake !== null}
        event={stake?.market ?? null}
        initialOutcome={stake?.side ?? null}
        gammaMarketId={stake?.gammaMarketId ?? null}
        marketOptions={stakeOptions}
        userId={userId}
        avatarUrl={user?.avatar_url ?? null}
        displayLabel={user?.username?.trim() || user?.display_name?.trim() || ''}
        onClose={() => setStake(null)}
        onToast={(text) => props.onToast?.(text)}
        onOpenDeposit={
          props.onRequestOpenDeposit
            ? () => {
                setStake(null);
                props.onRequestOpenDeposit?.();
              }
            : undefined
        }
      />
    </section>
  );
}
