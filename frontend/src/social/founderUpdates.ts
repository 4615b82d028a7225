// Staff posts ("founder updates"): reads, writes and the live channel of `founder_updates`.
// The backend decides who may publish, edit and delete; these checks only give the member a
// message before a round trip.
import type { RealtimeChannel } from '@supabase/supabase-js';
import { isSupabaseConfigured, liveChannelName, supabase } from '../backend';
import { BODY_LIMIT, NOT_CONFIGURED, backendMessage, profileIdOf, signedInAccountId, text, trimmedText } from './shared';

export interface FounderUpdate {
  id: string;
  body: string;
  author_user_id: string;
  created_at: string;
}

export interface FounderUpdatesNavRequest {
  founderUpdateId: string;
  highlightCommentId: string | null;
  nonce: number;
}

export type FounderUpdateChange =
  | { type: 'INSERT'; row: FounderUpdate }
  | { type: 'UPDATE'; row: FounderUpdate }
  | { type: 'DELETE'; id: string };

export const FOUNDER_UPDATE_COLUMNS = 'id, body, author_user_id, created_at';
export const LAST_VIEWED_KEY = 'zorva.founder_updates.last_viewed_created_at';
export const FOUNDER_UPDATE_INSERTED_EVENT = 'zorva-founder-update-inserted';
export const FEED_SIZE = 50;
export const POST_LENGTH_MESSAGE = 'Post must be 1–2000 characters.';

type Row = Record<string, unknown>;

export function readFounderUpdate(row: Row): FounderUpdate {
  return { id: text(row.id), body: text(row.body), author_user_id: text(row.author_user_id), created_at: text(row.created_at) };
}

const bodyFits = (body: string) => body.length >= 1 && body.length <= BODY_LIMIT;

export function clampFeedCount(count: number): number {
  const whole = Math.floor(Number(count));
  if (!Number.isFinite(whole)) return FEED_SIZE;
  return Math.min(100, Math.max(1, whole));
}

export async function fetchFounderUpdates(count: number = FEED_SIZE): Promise<FounderUpdate[]> {
  if (!isSupabaseConfigured()) return [];
  try {
    const { data, error } = await supabase
      .from('founder_updates')
      .select(FOUNDER_UPDATE_COLUMNS)
      .order('created_at', { ascending: false })
      .limit(clampFeedCount(count));
    if (error) {
      console.warn('[founderUpdates] fetchFounderUpdates', error);
      return [];
    }
    return ((data ?? []) as Row[]).map(readFounderUpdate);
  } catch (error) {
    console.warn('[founderUpdates] fetchFounderUpdates', error);
    return [];
  }
}

export async function fetchLatestCreatedAt(): Promise<string | null> {
  if (!isSupabaseConfigured()) return null;
  try {
    const { data, error } = await supabase
      .from('founder_updates')
      .select('created_at')
      .order('created_at', { ascending: false })
      .limit(1)
      .maybeSingle();
    if (error) {
      console.warn('[founderUpdates] fetchLatestCreatedAt', error);
      return null;
    }
    const latest = trimmedText((data as Row | null)?.created_at);
    return latest || null;
  } catch (error) {
    console.warn('[founderUpdates] fetchLatestCreatedAt', error);
    return null;
  }
}

/** The signed-in member's `users` id for a new post. */
export async function resolvePublisherUserId(): Promise<string> {
  const account = await signedInAccountId();
  if (!account) throw new Error('Sign in to publish.');
  const { id, error } = await profileIdOf(account);
  if (error) throw new Error(backendMessage(error) || 'Could not resolve profile.');
  if (!id) throw new Error('Profile not linked for this session.');
  return id;
}

export async function publishFounderUpdate(body: string): Promise<FounderUpdate> {
  if (!isSupabaseConfigured()) throw new Error(NOT_CONFIGURED);
  const trimmed = (body ?? '').trim();
  if (!bodyFits(trimmed)) throw new Error(POST_LENGTH_MESSAGE);
  const authorUserId = await resolvePublisherUserId();
  const { data, error } = await supabase
    .from('founder_updates')
    .insert({ body: trimmed, author_user_id: authorUserId })
    .select(FOUNDER_UPDATE_COLUMNS)
    .single();
  if (error || !data) throw new Error(backendMessage(error) || 'Could not publish update.');
  const row = readFounderUpdate(data as Row);
  try {
    window.dispatchEvent(new CustomEvent(FOUNDER_UPDATE_INSERTED_EVENT, { detail: row }));
  } catch {
    // The post is published either way.
  }
  return row;
}

export async function saveFounderUpdate(id: string, body: string): Promise<FounderUpdate> {
  if (!isSupabaseConfigured()) throw new Error(NOT_CONFIGURED);
  const trimmed = (body ?? '').trim();
  if (!bodyFits(trimmed)) throw new Error(POST_LENGTH_MESSAGE);
  const postId = (id ?? '').trim();
  if (!postId) throw new Error('Missing post.');
  const { data, error } = await supabase
    .from('founder_updates')
    .update({ body: trimmed })
    .eq('id', postId)
    .select(FOUNDER_UPDATE_COLUMNS)
    .single();
  if (error || !data) throw new Error(backendMessage(error) || 'Could not save update.');
  return readFounderUpdate(data as Row);
}

export async function deleteFounderUpdate(id: string): Promise<void> {
  if (!isSupabaseConfigured()) throw new Error(NOT_CONFIGURED);
  const postId = (id ?? '').trim();
  if (!postId) throw new Error('Missing post.');
  const { error } = await supabase.from('founder_updates').delete().eq('id', postId);
  if (error) throw new Error(backendMessage(error) || 'Could not delete post.');
}

/** Every change of the posts; the caller removes the channel when done. */
export function subscribeFounderUpdates(onChange: (change: FounderUpdateChange) => void): RealtimeChannel {
  return supabase
    .channel(liveChannelName('founder_updates'))
    .on('postgres_changes', { event: '*', schema: 'public', table: 'founder_updates' }, (payload) => {
      const next = (payload.new ?? {}) as Row;
      const old = (payload.old ?? {}) as Row;
      if ((payload.eventType === 'INSERT' || payload.eventType === 'UPDATE') && trimmedText(next.id)) {
        onChange({ type: payload.eventType, row: readFounderUpdate(next) });
      } else if (payload.eventType === 'DELETE' && trimmedText(old.id)) {
        onChange({ type: 'DELETE', id: text(old.id) });
      }
    })
    .subscribe();
}

/** New posts only, for the new-post dot; the caller removes the channel when done. */
export function subscribeFounderUpdateInserts(onInsert: (row: FounderUpdate) => void): RealtimeChannel {
  return supabase
    .channel(liveChannelName('founder_updates'))
    .on('postgres_changes', { event: 'INSERT', schema: 'public', table: 'founder_updates' }, (payload) => {
      const next = (payload.new ?? {}) as Row;
      if (trimmedText(next.id)) onInsert(readFounderUpdate(next));
    })
    .subscribe();
}

function storedLastViewed(): string | null {
  try {
    return window.localStorage.getItem(LAST_VIEWED_KEY);
  } catch {
    return null;
  }
}

/** Whether the newest post is later than the newest this installation has shown. */
export function hasUnseenFounderUpdate(latestCreatedAt: string | null | undefined): boolean {
  if (!latestCreatedAt) return false;
  const latest = Date.parse(latestCreatedAt);
  if (Number.isNaN(latest)) return false;
  const stored = storedLastViewed();
  const seen = stored === null ? Number.NaN : Date.parse(stored);
  if (Number.isNaN(seen)) return true;
  return latest > seen;
}

/** Records the newest post shown; a storage that refuses the write is ignored. */
export function rememberLastViewedCreatedAt(createdAt: string): void {
  try {
    window.localStorage.setItem(LAST_VIEWED_KEY, createdAt);
  } catch {
    // The dot shows again next time; nothing else depends on it.
  }
}
