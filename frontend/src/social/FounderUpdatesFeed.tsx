import { Fragment, useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { fetchUserById, type UserProfile } from '../accounts';
import { buildSettings, isSupabaseConfigured } from '../backend';
import { FounderUpdateCard } from './FounderUpdateCard';
import {
  FEED_SIZE,
  FOUNDER_UPDATE_INSERTED_EVENT,
  fetchFounderUpdates,
  readFounderUpdate,
  subscribeFounderUpdates,
  type FounderUpdate,
  type FounderUpdatesNavRequest,
} from './founderUpdates';
import { removeLiveChannel } from './shared';
import { subscribeUpdateComments } from './updateComments';

export const NAV_HANDLED_DELAY_MS = 450;

export interface FounderUpdatesFeedProps {
  onToast: (text: string) => void;
  onOpenProfile: (memberId: string) => void;
  memberId: string | null;
  navRequest?: FounderUpdatesNavRequest | null;
  onNavHandled?: () => void;
  fetchImpl?: typeof fetch;
}

const instant = (value: string) => {
  const t = Date.parse(value);
  return Number.isNaN(t) ? 0 : t;
};

/** Newest first; equal times keep their order. */
export function sortPosts(posts: FounderUpdate[]): FounderUpdate[] {
  return posts
    .map((post, index) => ({ post, index }))
    .sort((a, b) => instant(b.post.created_at) - instant(a.post.created_at) || a.index - b.index)
    .map((entry) => entry.post);
}

/** A load keeps held posts the answer lacks (a live insert may be newer than the read); the answer's copy wins. */
export function mergePosts(held: FounderUpdate[], answered: FounderUpdate[]): FounderUpdate[] {
  const answeredIds = new Set(answered.map((p) => p.id));
  return sortPosts([...answered, ...held.filter((p) => !answeredIds.has(p.id))]);
}

const dayKey = (value: string) => {
  const at = new Date(value);
  return Number.isNaN(at.getTime()) ? '' : `${at.getFullYear()}-${at.getMonth()}-${at.getDate()}`;
};

const dayHeading = (value: string) => {
  const at = new Date(value);
  return Number.isNaN(at.getTime()) ? '' : at.toLocaleDateString(undefined, { weekday: 'long', month: 'long', day: 'numeric', year: 'numeric' });
};

export function FounderUpdatesFeed(props: FounderUpdatesFeedProps) {
  const { onToast, memberId, navRequest, onNavHandled } = props;
  const configured = isSupabaseConfigured();
  const [posts, setPosts] = useState<FounderUpdate[]>([]);
  const [loading, setLoading] = useState(configured);
  const [ticks, setTicks] = useState<Record<string, number>>({});
  const [ownerProfile, setOwnerProfile] = useState<UserProfile | null | undefined>(undefined);
  const handledNonces = useRef(new Set<number>());
  const scrolledNonces = useRef(new Set<number>());
  // The frame of a pending scroll: a later run of the request's effect (the request reported
  // handled, a live change of the list) must not cancel it, or the scroll never happens.
  const scrollFrame = useRef(0);
  const mounted = useRef(true);
  const toastRef = useRef(onToast);
  toastRef.current = onToast;
  const handledRef = useRef(onNavHandled);
  handledRef.current = onNavHandled;

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      cancelAnimationFrame(scrollFrame.current);
    };
  }, []);

  const load = useCallback(() => {
    if (!isSupabaseConfigured()) {
      setPosts([]);
      setLoading(false);
      return;
    }
    setLoading(true);
    fetchFounderUpdates(FEED_SIZE).then(
      (answer) => {
        if (!mounted.current) return;
        setPosts((held) => mergePosts(held, answer));
        setLoading(false);
      },
      () => {
        if (!mounted.current) return;
        setPosts([]);
        setLoading(false);
      },
    );
  }, []);

  useEffect(load, [load]);

  // The owner's profile, once per feed.
  useEffect(() => {
    const owner = (buildSettings.OWNER_ACCOUNT_ID ?? '').trim();
    if (!owner || !configured) {
      setOwnerProfile(null);
      return;
    }
    let current = true;
    fetchUserById(owner).then(
      (profile) => current && setOwnerProfile(profile),
      () => current && setOwnerProfile(null),
    );
    return () => {
      current = false;
    };
  }, [configured]);

  useEffect(() => {
    if (!configured) return;
    const insert = (row: FounderUpdate) => setPosts((held) => (held.some((p) => p.id === row.id) ? held : [row, ...held]));
    const posts = subscribeFounderUpdates((change) => {
      if (change.type === 'INSERT') insert(change.row);
      else if (change.type === 'UPDATE') setPosts((held) => held.map((p) => (p.id === change.row.id ? change.row : p)));
      else setPosts((held) => held.filter((p) => p.id !== change.id));
    });
    const comments = subscribeUpdateComments((postId) => setTicks((t) => ({ ...t, [postId]: (t[postId] ?? 0) + 1 })));
    const onInserted = (event: Event) => {
      const detail = (event as CustomEvent).detail as Record<string, unknown> | undefined;
      if (detail && typeof detail === 'object' && detail.id) insert(readFounderUpdate(detail));
    };
    window.addEventListener(FOUNDER_UPDATE_INSERTED_EVENT, onInserted);
    return () => {
      window.removeEventListener(FOUNDER_UPDATE_INSERTED_EVENT, onInserted);
      removeLiveChannel(posts);
      removeLiveChannel(comments);
    };
  }, [configured]);

  const shown = useMemo(() => sortPosts(posts), [posts]);

  const finish = useCallback((nonce: number) => {
    handledNonces.current.add(nonce);
    handledRef.current?.();
  }, []);

  // Navigation requests: each nonce is handled once, and only against a loaded feed.
  useEffect(() => {
    if (!navRequest || loading || handledNonces.current.has(navRequest.nonce)) return;
    const { nonce, founderUpdateId, highlightCommentId } = navRequest;
    if (!shown.some((p) => p.id === founderUpdateId)) {
      toastRef.current('That founder update is not in the loaded feed.');
      finish(nonce);
      return;
    }
    if (!scrolledNonces.current.has(nonce)) {
      scrolledNonces.current.add(nonce);
      scrollFrame.current = requestAnimationFrame(() => {
        document.getElementById(`founder-update-card-${founderUpdateId}`)?.scrollIntoView({ behavior: 'smooth', block: 'center' });
      });
    }
    if (highlightCommentId) return;
    const timer = setTimeout(() => finish(nonce), NAV_HANDLED_DELAY_MS);
    return () => {
      clearTimeout(timer);
    };
  }, [navRequest, loading, shown, finish]);

  const pendingHighlight =
    navRequest && navRequest.highlightCommentId && !handledNonces.current.has(navRequest.nonce) ? navRequest : null;

  const onChanged = useCallback(
    ({ deletedId }: { deletedId?: string }) => {
      // A load keeps held posts it did not answer, so a post deleted here leaves the list now.
      if (deletedId) setPosts((held) => held.filter((p) => p.id !== deletedId));
      load();
    },
    [load],
  );

  let content;
  // A reload keeps the held cards (and their open threads) under the note.
  const loadingNote = configured && loading ? <p className="fu-feed__note">Loading…</p> : null;
  if (!configured) content = <p className="fu-feed__note">Connect Supabase to load updates.</p>;
  else if (shown.length === 0) content = loadingNote ?? <p className="fu-feed__note">No posts yet.</p>;
  else
    content = shown.map((post, index) => {
      const day = dayKey(post.created_at);
      const heading = index === 0 || day !== dayKey(shown[index - 1].created_at);
      return (
        <Fragment key={post.id}>
          {heading && <h2 className="fu-feed__day">{dayHeading(post.created_at)}</h2>}
          <FounderUpdateCard
            post={post}
            memberId={memberId}
            ownerProfile={ownerProfile}
            commentTick={ticks[post.id] ?? 0}
            onToast={onToast}
            onOpenProfile={props.onOpenProfile}
            onChanged={onChanged}
            highlightCommentId={pendingHighlight?.founderUpdateId === post.id ? pendingHighlight.highlightCommentId : null}
            onHighlightDone={pendingHighlight?.founderUpdateId === post.id ? () => finish(pendingHighlight.nonce) : undefined}
            fetchImpl={props.fetchImpl}
          />
        </Fragment>
      );
    });

  return (
    <section className="fu-feed" aria-label="ZORVA Blog">
      <div className="fu-feed__column">
        {shown.length > 0 && loadingNote}
        {content}
      </div>
    </section>
  );
}
