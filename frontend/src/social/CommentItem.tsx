import { useState } from 'react';
import { useUser } from '../accounts';
import { PictureOrLetter } from '../design';
import { EditBox } from './EditBox';
import { EditDeleteButtons } from './EditDeleteButtons';
import { OwnPictureButton } from './OwnPictureButton';
import { BODY_LIMIT, confirmPrompt, labelLetter } from './shared';
import { deleteUpdateComment, editUpdateComment, postUpdateComment, type CommentNode } from './updateComments';
import { useBusyRun } from './useBusyRun';
import { useEditText } from './useEditText';

export interface CommentItemProps {
  node: CommentNode;
  depth: number;
  postId: string;
  memberId: string | null;
  onToast: (text: string) => void;
  onOpenProfile: (memberId: string) => void;
  onReload: () => void;
  flashId?: string | null;
}

// One formatter for every comment: making one per call dominated the render of long threads.
let timeFormat: Intl.DateTimeFormat | null = null;
const commentTime = (value: string) => {
  const at = new Date(value);
  if (Number.isNaN(at.getTime())) return '';
  timeFormat ??= new Intl.DateTimeFormat(undefined, { year: 'numeric', month: 'numeric', day: 'numeric', hour: 'numeric', minute: 'numeric', second: 'numeric' });
  return timeFormat.format(at);
};

/** One comment with its replies beneath it. */
export function CommentItem(props: CommentItemProps) {
  const { node, depth, memberId, onToast, onReload } = props;
  const { user } = useUser();
  const [replyOpen, setReplyOpen] = useState(false);
  const [replyText, setReplyText] = useState('');
  const edit = useEditText(node.body);
  const { busy, run, isBusy } = useBusyRun(onToast);

  const postReply = async () => {
    if (!memberId) return onToast('Sign in to reply.');
    const body = replyText.trim();
    if (!body) return;
    if (await run(() => postUpdateComment(props.postId, body, node.id), 'Could not reply.')) {
      setReplyText('');
      setReplyOpen(false);
      onReload();
    }
  };

  const save = async () => {
    const body = edit.text.slice(0, BODY_LIMIT).trim();
    if (!body) return onToast('Comment cannot be empty.');
    if (await run(() => editUpdateComment(node.id, body), 'Could not save.')) {
      edit.done();
      onReload();
    }
  };

  const remove = async () => {
    if (isBusy()) return;
    if (!(await confirmPrompt('Delete this comment? Replies will be removed too.'))) return;
    if (await run(() => deleteUpdateComment(node.id), 'Could not delete.')) onReload();
  };

  const own = Boolean(memberId) && memberId === node.user_id;
  const indent = depth > 0 ? 8 + (depth - 1) * 12 : 0;
  return (
    <>
      <div
        id={`fu-comment-${node.id}`} className={`fu-comment${depth > 0 ? ' fu-comment--reply' : ''}${props.flashId === node.id ? ' fu-comment--flash' : ''}`}
        style={depth > 0 ? { marginLeft: indent } : undefined}
      >
        <button
          type="button"
          className="fu-avatar fu-avatar--small"
          title="View profile"
          aria-label={`View profile: ${node.authorLabel}`}
          onClick={() => props.onOpenProfile(node.user_id)}
        >
          <PictureOrLetter src={node.avatarUrl} fallback={labelLetter(node.authorLabel)} />
        </button>
        <div className="fu-comment__main">
          <div className="fu-comment__head">
            <span className="fu-comment__label">{node.authorLabel}</span>
            <span className="fu-comment__time">{commentTime(node.created_at)}</span>
          </div>
          {edit.editing ? (
            <EditBox
              className="fu-comment__edit"
              rows={3}
              label="Edit comment"
              edit={edit}
              busy={busy}
              saveDisabled={busy || !edit.text.trim()}
              busyText="…"
              onSave={() => void save()}
            />
          ) : (
            <p className="fu-comment__body">{node.body}</p>
          )}
          {!edit.editing && (
            <div className="fu-comment__actions">
              {memberId && (
                <button
                  type="button"
                  className={`fu-link-button${replyOpen ? ' fu-link-button--active' : ''}`}
                  aria-pressed={replyOpen}
                  onClick={() => setReplyOpen((open) => !open)}
                >
                  Reply
                </button>
              )}
              {own && (
                <EditDeleteButtons
                  busy={busy}
                  onEdit={() => {
                    setReplyOpen(false);
                    edit.open();
                  }}
                  onDelete={() => void remove()}
                />
              )}
            </div>
          )}
          {replyOpen && !edit.editing && (
            <div className="fu-reply-form">
              <OwnPictureButton user={user} memberId={memberId} onOpenProfile={props.onOpenProfile} />
              <textarea
                className="fu-textarea"
                rows={2}
                placeholder="Write a reply…"
                aria-label="Reply text"
                maxLength={BODY_LIMIT}
                value={replyText}
                onChange={(event) => setReplyText(event.target.value.slice(0, BODY_LIMIT))}
              />
              <button type="button" className="btn btn--primary" disabled={busy || !replyText.trim()} onClick={() => void postReply()}>
                {busy ? '…' : 'Post reply'}
              </button>
            </div>
          )}
        </div>
      </div>
      {node.replies.map((reply) => (
        <CommentItem key={reply.id} {...props} node={reply} depth={depth + 1} />
      ))}
    </>
  );
}
