import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useUser } from '../accounts';
import { isSupabaseConfigured } from '../backend';
import { CommentItem } from './CommentItem';
import { OwnPictureButton } from './OwnPictureButton';
import { BODY_LIMIT, backendMessage } from './shared';
import { buildCommentTree, fetchUpdateComments, postUpdateComment, type UpdateComment } from './updateComments';

export const REVEAL_FLASH_MS = 2200;
export const REVEAL_DONE_MS = 500;

export interface CommentThreadProps {
  postId: string;
  memberId: string | null;
  onToast: (text: string) => void;
  onOpenProfile: (memberId: string) => void;
  refresh: number;
  revealCommentId?: string | null;
  onRevealDone?: () => void;
}

/** A post's comments, oldest first, with the composer on top. */
export function CommentThread(props: CommentThreadProps) {
  const { postId, memberId, onToast, refresh, revealCommentId, onRevealDone } = props;
  const { user } = useUser();
  const [comments, setComments] = useState<UpdateComment[]>([]);
  const [loading, setLoading] = useState(isSupabaseConfigured());
  const [text, setText] = useState('');
  const [posting, setPosting] = useState(false);
  const [reloads, setReloads] = useState(0);
  const [flashId, setFlashId] = useState<string | null>(null);
  const revealedKey = useRef<string | null>(null);
  const mounted = useRef(true);
  const doneRef = useRef(onRevealDone);
  doneRef.current = onRevealDone;
  const toastRef = useRef(onToast);
  toastRef.current = onToast;

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  useEffect(() => {
    if (!isSupabaseConfigured()) {
      setComments([]);
      setLoading(false);
      return;
    }
    setLoading(true);
    fetchUpdateComments(postId).then(
      (rows) => {
        if (!mounted.current) return;
        setComments(rows);
        setLoading(false);
      },
      () => {
        if (!mounted.current) return;
        setComments([]);
        setLoading(false);
      },
    );
  }, [postId, refresh, reloads]);

  const reload = useCallback(() => setReloads((n) => n + 1), []);
  const roots = useMemo(() => buildCommentTree(comments), [comments]);

  // Each post-and-comment pair is revealed once; clearing the target forgets it.
  useEffect(() => {
    if (loading) return;
    const target = (revealCommentId ?? '').trim();
    if (!target) {
      revealedKey.current = null;
      return;
    }
    const key = `${postId}\u0000${target}`;
    if (revealedKey.current === key) return;
    revealedKey.current = key;
    if (!comments.some((c) => c.id === target)) {
      toastRef.current('That comment is no longer in the thread.');
      doneRef.current?.();
      return;
    }
    const frame = requestAnimationFrame(() => {
      document.getElementById(`fu-comment-${target}`)?.scrollIntoView({ behavior: 'smooth', block: 'center' });
    });
    setFlashId(target);
    const report = setTimeout(() => doneRef.current?.(), REVEAL_DONE_MS);
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(report);
    };
  }, [comments, loading, revealCommentId, postId]);

  useEffect(() => {
    if (!flashId) return;
    const timer = setTimeout(() => setFlashId(null), REVEAL_FLASH_MS);
    return () => clearTimeout(timer);
  }, [flashId]);

  const post = async () => {
    const body = text.trim();
    if (!body || posting) return;
    setPosting(true);
    try {
      await postUpdateComment(postId, body, null);
      if (!mounted.current) return;
      setText('');
      reload();
    } catch (error) {
      onToast(backendMessage(error) || 'Could not post comment.');
    } finally {
      if (mounted.current) setPosting(false);
    }
  };

  return (
    <div className="fu-thread">
      {memberId ? (
        <div className="fu-thread__composer">
          <OwnPictureButton user={user} memberId={memberId} onOpenProfile={props.onOpenProfile} />
          <textarea
            className="fu-textarea"
            rows={3}
            placeholder="Add a comment…"
            aria-label="New comment"
            maxLength={BODY_LIMIT}
            value={text}
            onChange={(event) => setText(event.target.value.slice(0, BODY_LIMIT))}
          />
          <div className="fu-row">
            <span className="fu-counter mono">{text.length} / 2000</span>
            <button type="button" className="btn btn--primary" disabled={posting || !text.trim()} onClick={() => void post()}>
              {posting ? 'Posting…' : 'Post comment'}
            </button>
          </div>
        </div>
      ) : (
        <p className="fu-muted">Sign in to join the discussion.</p>
      )}
      {loading ? (
        <p className="fu-muted">Loading comments…</p>
      ) : roots.length === 0 ? (
        <p className="fu-muted">No comments yet.</p>
      ) : (
        roots.map((node) => (
          <CommentItem
            key={node.id}
            node={node}
            depth={0}
            postId={postId}
            memberId={memberId}
            onToast={onToast}
            onOpenProfile={props.onOpenProfile}
            onReload={reload}
            flashId={flashId}
          />
        ))
      )}
    </div>
  );
}
