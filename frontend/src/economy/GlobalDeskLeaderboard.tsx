// The leaderboard's body: members and the market's public traders on one board, twelve cards a page.
import { useCallback, useEffect, useRef, useState } from 'react';
import { useUser } from '../accounts';
import { PictureOrLetter } from '../design';
import { fetchPolymarketLeaderboardPage } from '../markets';
import { onPageEvent, PageEvent, type Loadable } from '../shell';
import { formatZorvaDollars } from './currency';
import { ChevronLeft, ChevronRight } from './icons';
import {
  boardPosition,
  type DeskStanding,
  fetchGlobalDeskInternalRows,
  fetchGlobalDeskStanding,
  type GlobalDeskEntry,
  LEADERBOARD_PAGE_SIZE,
  leaderboardPageItems,
  leaderboardValue,
  memberWindow,
  mergedBoardPage,
} from './leaderboard';
import './economy.css';

export const LEADERBOARD_RELOAD_MS = 25_000;

export interface GlobalDeskLeaderboardProps {
  enabled: boolean;
  onToast: (text: string) => void;
}

type Card = { entry: GlobalDeskEntry; position: number };
// standing is null when the member read failed: the public traders are shown alone.
type BoardPage = { publicEntries: GlobalDeskEntry[]; standing: DeskStanding | null; page: number; cards: Card[] };

export function GlobalDeskLeaderboard({ enabled, onToast }: GlobalDeskLeaderboardProps) {
  const { user } = useUser();
  const memberId = user?.id?.trim() || null;
  const [board, setBoard] = useState<Loadable<BoardPage>>({ status: 'loading' });
  const toastRef = useRef(onToast);
  toastRef.current = onToast;
  const generation = useRef(0);
  const pageRequest = useRef(0);
  // The page the member chose: a refresh shows it again.
  const chosenPage = useRef(0);

  // The first load shows "Loading…" and page 1; a refresh keeps the board in view until the new one
  // is there, on the member's page (the last page when the board has shrunk below it).
  const load = useCallback(async (refresh: boolean) => {
    const mine = ++generation.current;
    pageRequest.current += 1;
    if (!refresh) {
      chosenPage.current = 0;
      setBoard({ status: 'loading' });
    }
    const wanted = chosenPage.current;
    const first = memberWindow(0, 0);
    const [publicRows, standing, firstMembers] = await Promise.allSettled([
      fetchPolymarketLeaderboardPage(0),
      fetchGlobalDeskStanding(),
      wanted === 0 ? fetchGlobalDeskInternalRows(first.offset, first.limit) : Promise.resolve(null),
    ]);
    if (mine !== generation.current) return;
    if (publicRows.status === 'rejected') {
      const reason = publicRows.reason;
      const error = (reason instanceof Error && reason.message) || 'Could not load leaderboard.';
      setBoard({ status: 'failed', message: error });
      toastRef.current(error);
      return;
    }
    const publicEntries = publicRows.value;
    const known = standing.status === 'fulfilled' ? standing.value : null;
    const pageCount = Math.ceil((publicEntries.length + (known?.memberCount ?? 0)) / LEADERBOARD_PAGE_SIZE);
    const page = Math.max(0, Math.min(wanted, pageCount - 1));
    const span = memberWindow(page, publicEntries.length);
    let memberRows: GlobalDeskEntry[] = [];
    if (known && page === 0 && firstMembers.status === 'fulfilled' && firstMembers.value) memberRows = firstMembers.value;
    else if (known && known.memberCount > 0) {
      memberRows = await fetchGlobalDeskInternalRows(span.offset, span.limit);
      if (mine !== generation.current) return;
    }
    setBoard({
      status: 'ready',
      value: { publicEntries, standing: known, page, cards: mergedBoardPage(publicEntries, memberRows, span.offset, page) },
    });
  }, []);

  // The page's cards are read when it is chosen; the shown page stays until they arrive.
  const showPage = useCallback(async (index: number, publicEntries: GlobalDeskEntry[], standing: DeskStanding | null) => {
    const mine = generation.current;
    const request = ++pageRequest.current;
    chosenPage.current = index;
    const span = memberWindow(index, publicEntries.length);
    const members = standing && standing.memberCount > 0 ? await fetchGlobalDeskInternalRows(span.offset, span.limit) : [];
    if (mine !== generation.current || request !== pageRequest.current) return;
    const cards = mergedBoardPage(publicEntries, members, span.offset, index);
    setBoard((current) => (current.status === 'ready' ? { status: 'ready', value: { ...current.value, page: index, cards } } : current));
  }, []);

  useEffect(() => {
    if (!enabled) return;
    void load(false);
    const timer = setInterval(() => void load(true), LEADERBOARD_RELOAD_MS);
    const off = onPageEvent(PageEvent.balanceRefresh, () => void load(true));
    return () => {
      generation.current += 1;
      clearInterval(timer);
      off();
    };
  }, [enabled, load]);

  if (board.status === 'loading') return <p className="global-desk-lb-status">Loading…</p>;
  if (board.status === 'failed') return <p className="global-desk-lb-status global-desk-lb-status--error">{board.message}</p>;
  const { publicEntries, standing, cards } = board.value;
  const total = publicEntries.length + (standing?.memberCount ?? 0);
  if (total === 0) return <p className="global-desk-lb-status">No entries.</p>;

  const pageCount = Math.ceil(total / LEADERBOARD_PAGE_SIZE);
  const page = Math.min(board.value.page, pageCount - 1);
  const goTo = (index: number) => void showPage(index, publicEntries, standing);
  const selfKey = memberId ? `zorva:${memberId}` : null;
  const position = memberId && standing ? (boardPosition(publicEntries, standing) ?? 0) : 0;
  const rankLine = !memberId ? 'Sign in to see your rank.' : position > 0 ? `You are ranked #${position}` : 'You are not listed on this leaderboard yet.';
  const items = leaderboardPageItems(pageCount, page);

  return (
    <div className="global-desk-lb">
      <p className="global-desk-lb__rank">{rankLine}</p>
      <div className="global-desk-lb__grid" role="list" aria-label="Leaderboard entries">
        {cards.map(({ entry, position: n }) => {
          const amount = formatZorvaDollars(leaderboardValue(entry));
          const self = selfKey !== null && entry.kind === 'zorva' && entry.sortKey === selfKey;
          const lord = n === 1;
          return (
            <div
              key={entry.sortKey}
              role="listitem"
              className={`global-desk-lb-card${self ? ' global-desk-lb-card--self' : ''}${lord ? ' global-desk-lb-card--lord' : ''}`}
              aria-label={lord ? `Rank 1, ZORVA LORD, ${entry.username}, net worth ${amount}` : `Rank ${n}, ${entry.username}, net worth ${amount}`}
            >
              {lord && <span className="global-desk-lb-card__lord-ribbon">ZORVA LORD</span>}
              <span className="global-desk-lb-card__rank">#{n}</span>
              <span className="global-desk-lb-card__name">{entry.username}</span>
              <PictureOrLetter
                src={entry.avatarUrl}
                className="global-desk-lb-card__avatar"
                referrerPolicy="no-referrer"
                fallback={<span className="global-desk-lb-card__avatar global-desk-lb-card__avatar--initial">{(entry.username.trim()[0] ?? '?').toUpperCase()}</span>}
              />
              <span className="global-desk-lb-card__value mono">{amount}</span>
            </div>
          );
        })}
      </div>
      <nav className="global-desk-lb-pagination" aria-label="Leaderboard pages">
        <button type="button" className="global-desk-lb-pagination__chevron" aria-label="Previous page" disabled={page === 0} onClick={() => goTo(page - 1)}>
          <ChevronLeft size={14} aria-hidden="true" />
        </button>
        {items.map((item, i) => (
          <span key={`${item}-${i}`} className="global-desk-lb-pagination__item">
            {i > 0 && <span className="global-desk-lb-pagination__sep"> | </span>}
            {item === 'ellipsis' ? (
              <span className="global-desk-lb-pagination__ellipsis">…</span>
            ) : (
              <button
                type="button"
                className={`global-desk-lb-pagination__btn${item === page + 1 ? ' global-desk-lb-pagination__btn--active' : ''}`}
                aria-current={item === page + 1 ? 'page' : undefined}
                onClick={() => goTo(item - 1)}
              >
                {item}
              </button>
            )}
          </span>
        ))}
        <button
          type="button"
          className="global-desk-lb-pagination__chevron"
          aria-label="Next page"
          disabled={page >= pageCount - 1}
          onClick={() => goTo(page + 1)}
        >
          <ChevronRight size={14} aria-hidden="true" />
        </button>
      </nav>
    </div>
  );
}
