import { useEffect, useRef, useState } from 'react';
import { fetchUserById, type UserProfile, useUser } from '../accounts';
import { isSupabaseConfigured } from '../backend';
import { PictureOrLetter } from '../design';
import { CommentThread } from './CommentThread';
import { EditBox } from './EditBox';
import { EditDeleteButtons } from './EditDeleteButtons';
import { FounderPostBody } from './FounderPostBody';
import { deleteFounderUpdate, saveFounderUpdate, type FounderUpdate } from './founderUpdates';
import { BODY_LIMIT, confirmPrompt, isWebAddress, labelLetter } from './shared';
import { isOwnerAccount } from './staff';
import { countUpdateComments } from './updateComments';
import { useBusyRun } from './useBusyRun';
import { useEditText } from './useEditText';

export interface PostAuthor {
  label: string;
  picture: string | null;
}

/** How a profile names a post's author; the fallback names the kind of author. */
export function authorOf(profile: Pick<UserProfile, 'username' | 'display_name' | 'avatar_url'> | null, fallback: string): PostAuthor {
  if (!profile) return { label: fallback, picture: null };
  const username = (profile.username ?? '').trim();
  const label = username ? `@${username}` : (profile.display_name ?? '').trim() || fallback;
  return { label, picture: isWebAddress(profile.avatar_url) ? (profile.avatar_url as string).trim() : null };
}

export interface FounderUpdateCardProps {
  post: FounderUpdate;
  memberId: string | null;
  /** The owner account's profile as the feed fetched it: undefined while it loads, null when missing. */
  ownerProfile: UserProfile | null | undefined;
  commentTick: number;
  onToast: (text: string) => void;
  onOpenProfile: (memberId: string) => void;
  onChanged: (change: { deletedId?: string }) => void;
  highlightCommentId?: string | null;
  onHighlightDone?: () => void;
  fetchImpl?: typeof fetch;
}

const postTime = (value: string) => {
  const at = new Date(value);
  return Number.isNaN(at.getTime()) ? '' : at.toLocaleTimeString(undefined, { hour: 'numeric', minute: '2-digit', second: '2-digit', hour12: true });
};

export function FounderUpdateCard(props: FounderUpdateCardProps) {
  const { post, memberId, onToast } = props;
  const { user } = useUser();
  const authorId = post.author_user_id.trim();
  const byOwner = isOwnerAccount(authorId);
  const [fetchedAuthor, setFetchedAuthor] = useState<UserProfile | null | undefined>(undefined);
  const edit = useEditText(post.body);
  const { busy, run, isBusy } = useBusyRun(onToast);
  const [count, setCount] = useState<number | null>(null);
  const [commentsOpen, setCommentsOpen] = useState(false);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  useEffect(() => {
    if (byOwner) return;
    let current = true;
    setFetchedAuthor(undefined);
    fetchUserById(authorId).then(
      (profile) => current && setFetchedAuthor(profile),
      () => current && setFetchedAuthor(null),
    );
    return () => {
      current = false;
    };
  }, [authorId, byOwner]);

  useEffect(() => {
    let current = true;
    if (!isSupabaseConfigured()) {
      setCount(0);
      return;
    }
    countUpdateComments(post.id).then(
      (n) => current && setCount(n),
      () => current && setCount(0),
    );
    return () => {
      current = false;
    };
  }, [post.id, props.commentTick]);

  // A highlight request opens the comments.
  useEffect(() => {
    if (props.highlightCommentId) setCommentsOpen(true);
  }, [props.highlightCommentId]);

  let author: PostAuthor;
  if (byOwner) {
    if (memberId && isOwnerAccount(memberId) && user && user.id === memberId) author = authorOf(user, 'Founder');
    else author = props.ownerProfile ? authorOf(props.ownerProfile, 'Founder') : { label: 'Founder', picture: null };
  } else {
    author = fetchedAuthor === undefined ? { label: '…', picture: null } : authorOf(fetchedAuthor, 'Team');
  }

  const staffActions = Boolean(memberId) && (isOwnerAccount(memberId) || (user?.is_admin === true && memberId === post.author_user_id));

  const save = async () => {
    const body = edit.text.slice(0, BODY_LIMIT).trim();
    if (!body) return onToast('Post must not be empty.');
    if (await run(() => saveFounderUpdate(post.id, body).then(() => undefined), 'Could not save.')) {
      if (mounted.current) edit.done();
      props.onChanged({});
    }
  };

  const remove = async () => {
    if (isBusy()) return;
    if (!(await confirmPrompt('Delete this founder update and all of its comments? This cannot be undone.'))) return;
    if (await run(() => deleteFounderUpdate(post.id), 'Could not delete.')) props.onChanged({ deletedId: post.id });
  };

  const toggleText = count === null ? '…' : count === 0 ? 'Add a comment' : `${count} ${count === 1 ? 'comment' : 'comments'}`;
  return (
    <article id={`founder-update-card-${post.id}`} className="fu-card">
      <button
        type="button"
        className="fu-card__author"
        aria-label={`${author.label} profile`}
        title={author.label}
        onClick={() => authorId && props.onOpenProfile(authorId)}
      >
        <PictureOrLetter src={author.picture} fallback={<span>{labelLetter(author.label)}</span>} />
      </button>
      <div className="fu-card__main">
        <div className="fu-card__head">
          <span className="fu-card__label">{author.label}</span>
          <span className="fu-card__time">{postTime(post.created_at)}</span>
          {staffActions && (
            <span className="fu-card__actions">
              <EditDeleteButtons
                busy={busy}
                onEdit={edit.open}
                onDelete={() => void remove()}
              />
            </span>
          )}
        </div>
        {edit.editing ? (
          <EditBox
            className="fu-card__edit"
            rows={8}
            label="Edit founder update"
            edit={edit}
            busy={busy}
            saveDisabled={busy}
            busyText="Saving…"
            onSave={() => void save()}
          />
        ) : (
          <FounderPostBody body={post.body} fetchImpl={props.fetchImpl} />
        )}
        <div className="fu-card__comments">
          <button type="button" className="fu-comments-toggle" aria-expanded={commentsOpen} onClick={() => setCommentsOpen((open) => !open)}>
            {toggleText}
          </button>
          {commentsOpen && (
            <CommentThread
              postId={post.id}
              memberId={memberId}
              onToast={onToast}
              onOpenProfile={props.onOpenProfile}
              refresh={props.commentTick}
              revealCommentId={props.highlightCommentId ?? null}
              onRevealDone={props.onHighlightDone}
            />
          )}
        </div>
      </div>
    </article>
  );
}
