// A member's notifications (`notifications`). The backend creates every row from its triggers;
// the page reads them, marks them read and deletes them, always as the signed-in member.
import type { RealtimeChannel } from '@supabase/supabase-js';
import { isSupabaseConfigured, liveChannelName, supabase } from '../backend';
import { backendMessage, firstJoined, profileIdOf, sessionAccountId, text, trimmedText } from './shared';
import { formatZorvaAmount } from '../economy';

export interface NotificationActor {
  username: string;
  display_name: string;
  avatar_url: string | null;
}

export interface ZorvaNotification {
  id: string;
  user_id: string;
  actor_id: string | null;
  type: string;
  metadata: Record<string, unknown>;
  read: boolean;
  created_at: string;
  actor?: NotificationActor | null;
  product?: { name?: unknown } | null;
}

export const UNREAD_CHANGED_EVENT = 'zorva-notifications-unread-changed';
const COLUMNS = 'id, user_id, actor_id, type, metadata, read, created_at';
const COLUMNS_WITH_ACTOR = `${COLUMNS}, actor:users!actor_id ( username, display_name, avatar_url )`;
const PREVIEW_CHUNK = 120;
// Rows per keyed page: below the backend's cap on an answer, which no read relies on.
export const NOTIFICATIONS_PAGE = 500;
const STORED_PREVIEW_LIMIT = 400;
const SHOWN_PREVIEW_LIMIT = 200;

type Row = Record<string, unknown>;

function readActor(value: unknown): NotificationActor | null {
  const actor = firstJoined(value);
  if (!actor) return null;
  return {
    username: text(actor.username),
    display_name: text(actor.display_name),
    avatar_url: typeof actor.avatar_url === 'string' ? actor.avatar_url : null,
  };
}

export function readNotification(row: Row): ZorvaNotification {
  const metadata = row.metadata && typeof row.metadata === 'object' && !Array.isArray(row.metadata) ? { ...(row.metadata as Row) } : {};
  const actorId = trimmedText(row.actor_id);
  const notification: ZorvaNotification = {
    id: text(row.id),
    user_id: text(row.user_id),
    actor_id: actorId || null,
    type: text(row.type),
    metadata,
    read: row.read === true,
    created_at: text(row.created_at),
    actor: readActor(row.actor),
  };
  const product = firstJoined(row.product);
  if (product) notification.product = product;
  return notification;
}

/** The signed-in member's `users` id, or null. */
export async function resolveOwnerUserId(): Promise<string | null> {
  if (!isSupabaseConfigured()) return null;
  try {
    const account = await sessionAccountId();
    if (!account) return null;
    const { id, error } = await profileIdOf(account);
    if (error) console.error('[notifications] resolveOwnerUserId', error);
    return id;
  } catch (error) {
    console.error('[notifications] resolveOwnerUserId', error);
    return null;
  }
}

/** Fills in actors that the join did not bring, from one read of `users`. */
export async function attachNotificationActors(rows: ZorvaNotification[]): Promise<ZorvaNotification[]> {
  const ids = [...new Set(rows.filter((r) => r.actor_id && !r.actor).map((r) => r.actor_id as string))];
  if (!ids.length) return rows;
  try {
    const { data, error } = await supabase.from('users').select('id, username, display_name, avatar_url').in('id', ids);
    if (error || !data) return rows;
    const found = new Map<string, NotificationActor>();
    for (const user of data as Row[]) {
      const username = trimmedText(user.username) || 'user';
      found.set(text(user.id), {
        username,
        display_name: trimmedText(user.display_name) || username,
        avatar_url: trimmedText(user.avatar_url) || null,
      });
    }
    return rows.map((r) => (r.actor_id && !r.actor && found.has(r.actor_id) ? { ...r, actor: found.get(r.actor_id) } : r));
  } catch {
    return rows;
  }
}

const collapse = (value: string) => value.replace(/\s+/g, ' ').trim();
const hasPreview = (row: ZorvaNotification) => typeof row.metadata.body_preview === 'string' && row.metadata.body_preview.trim() !== '';

async function readBodies(table: 'founder_updates' | 'update_comments', ids: string[]): Promise<Map<string, string>> {
  const bodies = new Map<string, string>();
  const chunks: string[][] = [];
  for (let start = 0; start < ids.length; start += PREVIEW_CHUNK) chunks.push(ids.slice(start, start + PREVIEW_CHUNK));
  // The chunks go out together: one after the other they made a long list wait a round trip each.
  await Promise.all(
    chunks.map(async (chunk) => {
      try {
        const { data, error } = await supabase.from(table).select('id, body').in('id', chunk);
        if (error) {
          console.warn('[notifications] body previews', table, error);
          return;
        }
        for (const row of (data ?? []) as Row[]) bodies.set(text(row.id), text(row.body));
      } catch (error) {
        console.warn('[notifications] body previews', table, error);
      }
    }),
  );
  return bodies;
}

/** Previews of the post or comment a row names, for rows that carry none (made before the backend stored them). */
export async function attachNotificationBodyPreviews(rows: ZorvaNotification[]): Promise<ZorvaNotification[]> {
  const wanted = (row: ZorvaNotification): ['founder_updates' | 'update_comments', string] | null => {
    if (hasPreview(row)) return null;
    if (row.type === 'UPDATE_POST') return ['founder_updates', trimmedText(row.metadata.founder_update_id)];
    if (row.type === 'UPDATE_COMMENT_REPLY') return ['update_comments', trimmedText(row.metadata.reply_comment_id)];
    return null;
  };
  const postIds = new Set<string>();
  const commentIds = new Set<string>();
  for (const row of rows) {
    const target = wanted(row);
    if (target?.[1]) (target[0] === 'founder_updates' ? postIds : commentIds).add(target[1]);
  }
  if (!postIds.size && !commentIds.size) return rows;
  const [posts, comments] = await Promise.all([readBodies('founder_updates', [...postIds]), readBodies('update_comments', [...commentIds])]);
  return rows.map((row) => {
    const target = wanted(row);
    const body = target ? (target[0] === 'founder_updates' ? posts : comments).get(target[1]) : undefined;
    if (body === undefined) return row;
    return { ...row, metadata: { ...row.metadata, body_preview: collapse(body).slice(0, STORED_PREVIEW_LIMIT) } };
  });
}

/** Where a page of the list ends: the next page starts right after this row. */
export interface NotificationsCursor {
  created_at: string;
  id: string;
}

// Newest first, ties by id; a page after a cursor starts within the list's index (created_at at
// most the cursor's) and skips the rows of the same time up to the cursor's id.
async function selectOwn(userId: string, withActor: boolean, after: NotificationsCursor | null, limit: number) {
  let query = supabase
    .from('notifications')
    .select(withActor ? COLUMNS_WITH_ACTOR : COLUMNS)
    .eq('user_id', userId);
  if (after) {
    query = query.lte('created_at', after.created_at).or(`created_at.lt."${after.created_at}",id.lt.${after.id}`);
  }
  return query.order('created_at', { ascending: false }).order('id', { ascending: false }).limit(limit);
}

/** One page of the member's notifications, newest first, after a cursor (null: from the newest). */
export async function fetchNotificationsPage(
  after: NotificationsCursor | null,
  limit = NOTIFICATIONS_PAGE,
): Promise<{ rows: ZorvaNotification[]; next: NotificationsCursor | null }> {
  if (!isSupabaseConfigured()) return { rows: [], next: null };
  const userId = await resolveOwnerUserId();
  if (!userId) throw new Error('Not authenticated');
  let answer = await selectOwn(userId, true, after, limit);
  if (answer.error) {
    console.warn('[notifications] fetchNotifications with actors', answer.error);
    answer = await selectOwn(userId, false, after, limit);
    if (answer.error) throw new Error(backendMessage(answer.error) || 'Could not load notifications.');
  }
  const raw = (answer.data ?? []) as unknown as Row[];
  const rows = await attachNotificationBodyPreviews(await attachNotificationActors(raw.map(readNotification)));
  const last = raw[raw.length - 1];
  return { rows, next: last ? { created_at: text(last.created_at), id: text(last.id) } : null };
}

/** Every notification of the member, newest first, read page by page until a page comes back empty. */
export async function fetchNotifications(): Promise<ZorvaNotification[]> {
  const all: ZorvaNotification[] = [];
  let after: NotificationsCursor | null = null;
  for (;;) {
    const page = await fetchNotificationsPage(after);
    all.push(...page.rows);
    if (!page.next) return all;
    after = page.next;
  }
}

export async function countUnreadNotifications(): Promise<number> {
  if (!isSupabaseConfigured()) return 0;
  const userId = await resolveOwnerUserId();
  if (!userId) return 0;
  const { count, error } = await supabase
    .from('notifications')
    .select('id', { count: 'exact', head: true })
    .eq('user_id', userId)
    .eq('read', false);
  if (error) throw new Error(backendMessage(error) || 'Could not count notifications.');
  return count ?? 0;
}

export async function markNotificationRead(id: string): Promise<void> {
  if (!isSupabaseConfigured()) return;
  const { error } = await supabase.from('notifications').update({ read: true }).eq('id', id);
  if (error) throw new Error(backendMessage(error) || 'Could not mark notification read.');
}

export async function markAllNotificationsRead(): Promise<void> {
  if (!isSupabaseConfigured()) return;
  const userId = await resolveOwnerUserId();
  if (!userId) throw new Error('Not authenticated');
  const { error } = await supabase.from('notifications').update({ read: true }).eq('user_id', userId).eq('read', false);
  if (error) throw new Error(backendMessage(error) || 'Could not mark notifications read.');
}

export async function clearAllNotifications(): Promise<void> {
  if (!isSupabaseConfigured()) return;
  const userId = await resolveOwnerUserId();
  if (!userId) throw new Error('Not authenticated');
  const { error } = await supabase.from('notifications').delete().eq('user_id', userId);
  if (error) throw new Error(backendMessage(error) || 'Could not clear notifications.');
}

async function readOne(id: string): Promise<ZorvaNotification | null> {
  const query = (columns: string) => supabase.from('notifications').select(columns).eq('id', id).maybeSingle();
  let answer = await query(COLUMNS_WITH_ACTOR);
  if (answer.error) answer = await query(COLUMNS);
  if (answer.error || !answer.data) return null;
  const [row] = await attachNotificationBodyPreviews(await attachNotificationActors([readNotification(answer.data as unknown as Row)]));
  return row;
}

/** New notifications of one member, read again with actor and preview. */
export function subscribeNotifications(userId: string, onInsert: (row: ZorvaNotification) => void): RealtimeChannel {
  return supabase
    .channel(liveChannelName('notifications', userId))
    .on('postgres_changes', { event: 'INSERT', schema: 'public', table: 'notifications', filter: `user_id=eq.${userId}` }, (payload) => {
      const id = trimmedText((payload.new as Row | undefined)?.id);
      if (!id) return;
      void readOne(id)
        .then((row) => row && onInsert(row))
        .catch((error) => console.warn('[notifications] live insert', error));
    })
    .subscribe();
}

/** Tells every listener the unread count, or asks them to count again. */
export function announceUnreadCount(count?: unknown): void {
  const detail = typeof count === 'number' && !Number.isNaN(count) ? { unreadCount: Math.max(0, Math.floor(count)) } : undefined;
  window.dispatchEvent(detail ? new CustomEvent(UNREAD_CHANGED_EVENT, { detail }) : new CustomEvent(UNREAD_CHANGED_EVENT));
}

/** The bell's badge: nothing for 0, the number up to 99, then "99+". */
export function unreadBadgeText(count: number): string {
  if (!(count > 0)) return '';
  return count > 99 ? '99+' : String(Math.floor(count));
}


function amountOf(value: unknown): number | null {
  if (typeof value === 'number') return Number.isFinite(value) ? value : null;
  if (typeof value === 'bigint') return Number(value);
  if (typeof value === 'string' && value.trim() !== '') {
    const n = Number(value.trim());
    return Number.isFinite(n) ? n : null;
  }
  return null;
}

function actorLabel(row: ZorvaNotification): string {
  const username = trimmedText(row.actor?.username);
  if (username) return `@${username}`;
  return trimmedText(row.actor?.display_name) || 'Someone';
}

function appName(row: ZorvaNotification): string {
  const name = trimmedText(row.product?.name) || trimmedText(row.metadata.product_name) || trimmedText(row.metadata.productName);
  return name ? ` ${name}` : '';
}

const isDecision = (row: ZorvaNotification, decision: string) => trimmedText(row.metadata.decision).toLowerCase() === decision;

/** The sentence a row shows. */
export function notificationLine(row: ZorvaNotification): string {
  const actor = actorLabel(row);
  const meta = row.metadata;
  switch (row.type) {
    case 'FOLLOW':
      return `${actor} followed you`;
    case 'LIKE':
      return `${actor} liked your app${appName(row)}.`;
    case 'INVESTMENT': {
      const amount = amountOf(meta.amount);
      return amount === null
        ? `${actor} invested in your app${appName(row)}.`
        : `${actor} invested ${formatZorvaAmount(amount)} in your app${appName(row)}.`;
    }
    case 'APP_SUBMISSION':
      return `${actor} submitted “${trimmedText(meta.name) || 'an app'}” for the App Directory`;
    case 'APP_SUBMISSION_DECISION': {
      const name = trimmedText(meta.name) || 'Your submission';
      if (isDecision(row, 'approved')) return `Your app “${name}” was approved for the Directory`;
      if (isDecision(row, 'rejected')) return `Your app “${name}” was not approved for the Directory`;
      return `Update on your app submission “${name}”`;
    }
    case 'UPDATE_POST': {
      const username = trimmedText(row.actor?.username);
      const displayName = trimmedText(row.actor?.display_name);
      const who = username ? `@${username}` : displayName ? `@${displayName}` : 'Someone';
      return `${who} posted a new blog.`;
    }
    case 'UPDATE_COMMENT_REPLY':
      if (meta.for_post_author === true) {
        return meta.comment_is_root === true ? `${actor} commented on your blog post.` : `${actor} replied on your blog post.`;
      }
      return `${actor} replied to your comment.`;
    default:
      return 'New notification';
  }
}

/** A preview as shown: white space collapsed, at most 200 characters. */
export function shortenPreview(value: string): string {
  const collapsed = collapse(value);
  return collapsed.length > SHOWN_PREVIEW_LIMIT ? `${collapsed.slice(0, SHOWN_PREVIEW_LIMIT - 1)}…` : collapsed;
}

/** The quoted text under a row's line, or null. */
export function notificationSnippet(row: ZorvaNotification): string | null {
  const pick = (value: unknown) => (typeof value === 'string' && value.trim() ? shortenPreview(value) : null);
  if (row.type === 'UPDATE_POST' || row.type === 'UPDATE_COMMENT_REPLY') return pick(row.metadata.body_preview);
  if (row.type === 'APP_SUBMISSION_DECISION' && isDecision(row, 'rejected')) return pick(row.metadata.rejection_reason);
  return null;
}

/** Where a click on a row leads: a post, with a comment to reveal, or nowhere. */
export function notificationTarget(row: ZorvaNotification): { founderUpdateId: string; highlightCommentId: string | null } | null {
  const postId = trimmedText(row.metadata.founder_update_id);
  if (!postId) return null;
  if (row.type === 'UPDATE_POST') return { founderUpdateId: postId, highlightCommentId: null };
  if (row.type === 'UPDATE_COMMENT_REPLY') return { founderUpdateId: postId, highlightCommentId: trimmedText(row.metadata.reply_comment_id) || null };
  return null;
}
