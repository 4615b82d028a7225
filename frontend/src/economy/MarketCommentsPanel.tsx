// The stake dialog's third column: the catalogue's public comments of the event, then the members' own.
import { useCallback, useEffect, useRef, useState } from 'react';
import { PictureOrLetter } from '../design';
import { fetchGammaEventComments } from '../markets';
import { LoaderCircle, Send } from './icons';
import { COMMENT_MAX_LENGTH, fetchMarketComments, postMarketComment, type MarketComment } from './marketComments';

export interface MarketCommentsPanelProps {
  open: boolean;
  eventId: string | null | undefined;
  eventSlug?: string | null;
  userId: string | null;
  avatarUrl: string | null;
  displayLabel: string;
  onToast: (text: string) => void;
}

export function commentTime(value: string | null): string {
  if (!value) return '';
  const time = Date.parse(value);
  if (!Number.isFinite(time)) return '';
  return new Date(time).toLocaleString(undefined, { month: 'short', day: 'numeric', hour: '2-digit', minute: '2-digit' });
}

const initial = (label: string, fallback = '') => (label.trim()[0] ?? fallback).toUpperCase();

// Unsent comments per member and event, for the page's life: placing a stake closes the dialog,
// and the text typed beside it is there again when the market is opened next. A few dozen at most.
const unsentDrafts = new Map<string, string>();
const DRAFTS_KEPT = 40;
const draftKey = (userId: string | null, eventId: string) => `${userId ?? ''}\n${eventId}`;

function keepDraft(key: string, text: string) {
  unsentDrafts.delete(key);
  if (!text) return;
  unsentDrafts.set(key, text);
  // Maps keep insertion order: the first key is the draft touched longest ago.
  if (unsentDrafts.size > DRAFTS_KEPT) unsentDrafts.delete(unsentDrafts.keys().next().value as string);
}

export function MarketCommentsPanel({ open, eventId, eventSlug, userId, avatarUrl, displayLabel, onToast }: MarketCommentsPanelProps) {
  const id = (eventId ?? '').trim();
  const key = draftKey(userId, id);
  const [publicItems, setPublicItems] = useState<MarketComment[]>([]);
  const [memberItems, setMemberItems] = useState<MarketComment[]>([]);
  const [loading, setLoading] = useState(false);
  const [draft, setDraft] = useState('');
  const [posting, setPosting] = useState(false);
  const feedRef = useRef<HTMLDivElement>(null);
  const generation = useRef(0);

  const load = useCallback(async () => {
    const mine = ++generation.current;
    setLoading(true);
    const [fromCatalogue, fromMembers] = await Promise.all([
      fetchGammaEventComments(id, { eventSlug: eventSlug ?? null, limit: 50 }).catch(() => []),
      fetchMarketComments(id, 80).catch(() => []),
    ]);
    if (mine !== generation.current) return;
    setPublicItems(fromCatalogue as MarketComment[]);
    setMemberItems(fromMembers);
    setLoading(false);
  }, [id, eventSlug]);

  useEffect(() => {
    if (!open || !id) {
      generation.current += 1;
      setPublicItems([]);
      setMemberItems([]);
      setDraft('');
      setLoading(false);
      return;
    }
    setDraft(unsentDrafts.get(key) ?? '');
    void load();
  }, [open, id, key, load]);

  const editDraft = (text: string) => {
    setDraft(text);
    keepDraft(key, text);
  };

  const items = [...publicItems, ...memberItems];
  useEffect(() => {
    if (loading || items.length === 0) return;
    const frame = requestAnimationFrame(() => {
      const feed = feedRef.current;
      if (feed) feed.scrollTop = feed.scrollHeight;
    });
    return () => cancelAnimationFrame(frame);
    // Every change of the lists scrolls to the newest.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [loading, publicItems, memberItems]);

  const post = async () => {
    if (posting) return;
    if (!draft.trim()) return onToast('Write something for the war log.');
    if (!userId) return onToast('Sign in to post.');
    setPosting(true);
    try {
      await postMarketComment(id, draft);
      editDraft('');
      onToast('Posted to war log.');
      void load();
    } catch (error) {
      onToast((error instanceof Error && error.message) || 'Could not post.');
    } finally {
      setPosting(false);
    }
  };

  return (
    <div className="poly-stake-social">
      <h3 className="poly-stake-social__title">Social pulse</h3>
      <div className="poly-stake-social__feed" ref={feedRef} role="log" aria-label="Market comments">
        {loading ? (
          <p className="poly-stake-social__status">Loading comments…</p>
        ) : items.length === 0 ? (
          <p className="poly-stake-social__status">No comments yet. Open the floor below.</p>
        ) : (
          items.map((item) => (
            <article key={`${item.source}-${item.id}`} className={`poly-stake-social__item poly-stake-social__item--${item.source}`}>
              <PictureOrLetter
                className="poly-stake-social__avatar"
                src={item.avatarUrl}
                referrerPolicy="no-referrer"
                fallback={<span className="poly-stake-social__avatar poly-stake-social__avatar--initial">{initial(item.authorLabel)}</span>}
              />
              <div className="poly-stake-social__item-body">
                <div className="poly-stake-social__meta">
                  <span className="poly-stake-social__author">{item.authorLabel}</span>
                  <time className="poly-stake-social__time">{commentTime(item.createdAt)}</time>
                </div>
                <p className="poly-stake-social__text">{item.body}</p>
              </div>
            </article>
          ))
        )}
      </div>
      <form
        className="poly-stake-social__composer"
        onSubmit={(event) => {
          event.preventDefault();
          void post();
        }}
      >
        <PictureOrLetter
          className="poly-stake-social__avatar"
          src={avatarUrl}
          referrerPolicy="no-referrer"
          fallback={<span className="poly-stake-social__avatar poly-stake-social__avatar--initial">{initial(displayLabel, '?')}</span>}
        />
        <label className="visually-hidden" htmlFor="poly-stake-comment">
          Comment
        </label>
        <textarea
          id="poly-stake-comment"
          className="poly-stake-social__input"
          rows={3}
          maxLength={COMMENT_MAX_LENGTH}
          placeholder={userId ? 'Add a comment...' : 'Sign in to post'}
          disabled={!userId || posting}
          value={draft}
          onChange={(event) => editDraft(event.target.value)}
        />
        <button
          type="submit"
          className="poly-stake-social__post"
          aria-label={posting ? 'Posting' : 'Post comment'}
          title={posting ? 'Posting…' : 'Post'}
          disabled={!userId || posting || !draft.trim()}
        >
          {posting ? (
            <LoaderCircle className="poly-stake-social__post-icon poly-stake-social__post-icon--spin" size={16} aria-hidden="true" />
          ) : (
            <Send className="poly-stake-social__post-icon" size={16} aria-hidden="true" />
          )}
        </button>
      </form>
    </div>
  );
}
