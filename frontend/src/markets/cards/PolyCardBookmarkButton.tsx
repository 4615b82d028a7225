import { Bookmark } from '../../design';
import { marketWatchKey, type MarketEventRow } from '../marketRecord';
import { usePolyTerminalBookmarksOptional } from '../watchlist';

/** The watchlist toggle; nothing outside the watchlist provider or for a market without a key. */
export function PolyCardBookmarkButton({ ev }: { ev: MarketEventRow }) {
  const bookmarks = usePolyTerminalBookmarksOptional();
  if (!bookmarks || !marketWatchKey(ev)) return null;
  const pressed = bookmarks.isMarketBookmarked(ev);
  return (
    <button
      type="button"
      className={`dashboard-poly-card__bookmark${pressed ? ' dashboard-poly-card__bookmark--on' : ''}`}
      aria-pressed={pressed}
      aria-label={pressed ? 'Remove from watchlist' : 'Add to watchlist'}
      onClick={(event) => {
        event.stopPropagation();
        bookmarks.toggleBookmark(ev);
      }}
    >
      <Bookmark size={18} aria-hidden="true" fill={pressed ? 'currentColor' : 'none'} />
    </button>
  );
}
