// Comments and replies under staff posts (`update_comments`). Authors, ownership and lengths are
// enforced by the backend; the checks here only give the member a message first.
import type { RealtimeChannel } from '@supabase/supabase-js';
import { isSupabaseConfigured, liveChannelName, supabase } from '../backend';
import { BODY_LIMIT, NOT_CONFIGURED, backendMessage, firstJoined, isWebAddress, profileIdOf, signedInAccountId, text, trimmedText } from './shared';

export interface UpdateComment {
  id: string;
  founder_update_id: string;
  user_id: string;
  parent_id: string | null;
  body: string;
  created_at: string;
  authorLabel: string;
  avatarUrl: string | null;
}

export interface CommentNode extends UpdateComment {
  replies: CommentNode[];
}

export const COMMENT_COLUMNS = 'id, founder_update_id, user_id, parent_id, body, created_at, users!user_id ( display_name, username, avatar_url )';
export const COMMENT_LENGTH_MESSAGE = 'Comment must be 1–2000 characters.';

type Row = Record<string, unknown>;

/** Label and picture of a comment's joined author. */
export function commentAuthorLabel(joined: unknown): { authorLabel: string; avatarUrl: string | null } {
  const author = firstJoined(joined);
  if (!author) return { authorLabel: 'Member', avatarUrl: null };
  const username = trimmedText(author.username);
  const displayName = trimmedText(author.display_name);
  const authorLabel = username ? `@${username}` : displayName || 'Member';
  return { authorLabel, avatarUrl: isWebAddress(author.avatar_url) ? (author.avatar_url as string) : null };
}

export function readUpdateComment(row: Row): UpdateComment {
  const parent = trimmedText(row.parent_id);
  return {
    id: text(row.id),
    founder_update_id: text(row.founder_update_id),
    user_id: text(row.user_id),
    parent_id: parent || null,
    body: text(row.body),
    created_at: text(row.created_at),
    ...commentAuthorLabel(row.users),
  };
}

/**
 * Nests comments under their parents, oldest first. A comment whose parent is not in the list is
 * shown as a root, so nothing loaded is ever hidden.
 */
export function buildCommentTree(comments: UpdateComment[]): CommentNode[] {
  const nodes = new Map<string, CommentNode>();
  for (const comment of comments) nodes.set(comment.id, { ...comment, replies: [] });
  const roots: CommentNode[] = [];
  for (const comment of comments) {
    const node = nodes.get(comment.id) as CommentNode;
    const parentId = (comment.parent_id ?? '').trim();
    const parent = parentId && parentId !== comment.id ? nodes.get(parentId) : undefined;
    if (parent) parent.replies.push(node);
    else roots.push(node);
  }
  return roots;
}

export async function fetchUpdateComments(postId: string): Promise<UpdateComment[]> {
  const id = (postId ?? '').trim();
  if (!isSupabaseConfigured() || !id) return [];
  try {
    const { data, error } = await supabase
      .from('update_comments')
      .select(COMMENT_COLUMNS)
      .eq('founder_update_id', id)
      .order('created_at', { ascending: true });
    if (error) {
      console.warn('[updateComments] fetchUpdateComments', error);
      return [];
    }
    return ((data ?? []) as Row[]).map(readUpdateComment);
  } catch (error) {
    console.warn('[updateComments] fetchUpdateComments', error);
    return [];
  }
}

export async function countUpdateComments(postId: string): Promise<number> {
  const id = (postId ?? '').trim();
  if (!isSupabaseConfigured() || !id) return 0;
  try {
    const { count, error } = await supabase
      .from('update_comments')
      .select('id', { count: 'exact', head: true })
      .eq('founder_update_id', id);
    if (error) {
      console.warn('[updateComments] countUpdateComments', error);
      return 0;
    }
    return count ?? 0;
  } catch (error) {
    console.warn('[updateComments] countUpdateComments', error);
    return 0;
  }
}

const bodyFits = (body: string) => body.length >= 1 && body.length <= BODY_LIMIT;

export async function postUpdateComment(postId: string, body: string, parentId: string | null = null): Promise<void> {
  if (!isSupabaseConfigured()) throw new Error(NOT_CONFIGURED);
  const account = await signedInAccountId();
  if (!account) throw new Error('Sign in to comment.');
  const { id: userId } = await profileIdOf(account);
  if (!userId) throw new Error('Cloud profile not found. Try signing in again.');
  const trimmed = (body ?? '').trim();
  if (!bodyFits(trimmed)) throw new Error(COMMENT_LENGTH_MESSAGE);
  const parent = (parentId ?? '').trim();
  const { error } = await supabase.from('update_comments').insert({
    founder_update_id: (postId ?? '').trim(),
    user_id: userId,
    parent_id: parent || null,
    body: trimmed,
  });
  if (error) throw new Error(backendMessage(error) || 'Could not post comment.');
}

export async function editUpdateComment(commentId: string, body: string): Promise<void> {
  if (!isSupabaseConfigured()) throw new Error(NOT_CONFIGURED);
  if (!(await signedInAccountId())) throw new Error('Sign in to edit.');
  const id = (commentId ?? '').trim();
  if (!id) throw new Error('Missing comment.');
  const trimmed = (body ?? '').trim();
  if (!bodyFits(trimmed)) throw new Error(COMMENT_LENGTH_MESSAGE);
  const { error } = await supabase.from('update_comments').update({ body: trimmed }).eq('id', id);
  if (error) throw new Error(backendMessage(error) || 'Could not save comment.');
}

export async function deleteUpdateComment(commentId: string): Promise<void> {
  if (!isSupabaseConfigured()) throw new Error(NOT_CONFIGURED);
  if (!(await signedInAccountId())) throw new Error('Sign in to delete.');
  const id = (commentId ?? '').trim();
  if (!id) throw new Error('Missing comment.');
  const { error } = await supabase.from('update_comments').delete().eq('id', id);
  if (error) throw new Error(backendMessage(error) || 'Could not delete comment.');
}

/** Calls back with the post id of every change to any comment; the caller removes the channel. */
export function subscribeUpdateComments(onChange: (founderUpdateId: string) => void): RealtimeChannel {
  return supabase
    .channel(liveChannelName('update_comments'))
    .on('postgres_changes', { event: '*', schema: 'public', table: 'update_comments' }, (payload) => {
      const postId = trimmedText((payload.new as Row | undefined)?.founder_update_id) || trimmedText((payload.old as Row | undefined)?.founder_update_id);
      if (postId) onChange(postId);
    })
    .subscribe();
}
