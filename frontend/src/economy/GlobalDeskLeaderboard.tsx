// The leaderboard's body: members and the market's public traders on one board, twelve cards a page.
import { useCallback, useEffect, useRef, useState } from 'react';
import { useUser } from '../accounts';
import { PictureOrLetter } from '../design';
import { fetchPolymarketLeaderboardPage } from '../markets';
import { onPageEvent, PageEvent } from '../shell';
import { formatZorvaDollars } from './currency';
import { ChevronLeft, ChevronRight } from './icons';
import { fetchGlobalDeskInternalRows, LEADERBOARD_PAGE_SIZE, leaderboardPageItems, leaderboardValue, mergeLeaderboards, type GlobalDeskEntry } from './leaderboard';
import './economy.css';

export const LEADERBOARD_RELOAD_MS = 25_000;

export interface GlobalDeskLeaderboardProps {
  enabled: boolean;
  onToast: (text: string) => void;
}

type Board = { status: 'loading' } | { status: 'failed'; error: string } | { status: 'ready'; entries: GlobalDeskEntry[] };

export function GlobalDeskLeaderboard({ enabled, onToast }: GlobalDeskLeaderboardProps) {
  const { user } = useUser();
  const memberId = user?.id?.trim() || null;
  const [board, setBoard] = useState<Board>({ status: 'loading' });
  const [pageIndex, setPageIndex] = useState(0);
  const toastRef = useRef(onToast);
  toastRef.current = onToast;
  const generation = useRef(0);

  const load = useCallback(async () => {
    const mine = ++generation.current;
    setBoard({ status: 'loading' });
    const [publicRows, memberRows] = await Promise.allSettled([fetchPolymarketLeaderboardPage(0), fetchGlobalDeskInternalRows()]);
    if (mine !== generation.current) return;
    if (publicRows.status === 'rejected') {
      const reason = publicRows.reason;
      const error = (reason instanceof Error && reason.message) || 'Could not load leaderboard.';
      setBoard({ status: 'failed', error });
      toastRef.current(error);
      return;
    }
    const members = memberRows.status === 'fulfilled' ? memberRows.value : [];
    setBoard({ status: 'ready', entries: mergeLeaderboards(publicRows.value, members) });
    setPageIndex(0);
  }, []);

  useEffect(() => {
    if (!enabled) return;
    void load();
    const timer = setInterval(() => void load(), LEADERBOARD_RELOAD_MS);
    const off = onPageEvent(PageEvent.balanceRefresh, () => void load());
    return () => {
      generation.current += 1;
      clearInterval(timer);
      off();
    };
  }, [enabled, load]);

  if (board.status === 'loading') return <p className="global-desk-lb-status">Loading…</p>;
  if (board.status === 'failed') return <p className="global-desk-lb-status global-desk-lb-status--error">{board.error}</p>;
  const { entries } = board;
  if (entries.length === 0) return <p className="global-desk-lb-status">No entries.</p>;

  const pageCount = Math.ceil(entries.length / LEADERBOARD_PAGE_SIZE);
  const page = Math.min(pageIndex, pageCount - 1);
  const selfKey = memberId ? `zorva:${memberId}` : null;
  const position = selfKey ? entries.findIndex((entry) => entry.kind === 'zorva' && entry.sortKey === selfKey) + 1 : 0;
  const rankLine = !memberId ? 'Sign in to see your rank.' : position > 0 ? `You are ranked #${position}` : 'You are not listed on this leaderboard yet.';
  const items = leaderboardPageItems(pageCount, page);

  return (
    <div className="global-desk-lb">
      <p className="global-desk-lb__rank">{rankLine}</p>
      <div className="global-desk-lb__grid" role="list" aria-label="Leaderboard entries">
        {entries.slice(page * LEADERBOARD_PAGE_SIZE, (page + 1) * LEADERBOARD_PAGE_SIZE).map((entry, i) => {
          const n = page * LEADERBOARD_PAGE_SIZE + i + 1;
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
        <button type="button" className="global-desk-lb-pagination__chevron" aria-label="Previous page" disabled={page === 0} onClick={() => setPageIndex(page - 1)}>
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
                onClick={() => setPageIndex(item - 1)}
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
          onClick={() => setPageIndex(page + 1)}
        >
          <ChevronRight size={14} aria-hidden="true" />
        </button>
      </nav>
    </div>
  );
}
