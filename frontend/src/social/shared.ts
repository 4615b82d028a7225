// Small helpers shared by the social modules' hosted calls.
import { readOwnProfile } from '../accounts';
import { isSupabaseConfigured, onCurrentClientAuthStateChange, supabase } from '../backend';

export const NOT_CONFIGURED = 'Supabase is not configured.';
export const BODY_LIMIT = 2000;

type Row = Record<string, unknown>;

/** The backend's error text, or '' when it carries none. */
export function backendMessage(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (error && typeof error === 'object' && typeof (error as { message?: unknown }).message === 'string') {
    return (error as { message: string }).message;
  }
  return '';
}

export const text = (value: unknown): string =>
  typeof value === 'string' ? value : value === null || value === undefined ? '' : String(value);

export const trimmedText = (value: unknown): string => (typeof value === 'string' ? value.trim() : '');

export const isWebAddress = (value: unknown): value is string => typeof value === 'string' && /^https?:\/\//i.test(value.trim());

/** A joined row arrives as an object or as a list; the first element of a list counts, and empty is absent. */
export function firstJoined(value: unknown): Row | null {
  const candidate = Array.isArray(value) ? value[0] : value;
  if (!candidate || typeof candidate !== 'object' || Array.isArray(candidate)) return null;
  return Object.keys(candidate).length ? (candidate as Row) : null;
}

/** The signed-in account's id, or null. */
export async function signedInAccountId(): Promise<string | null> {
  const { data, error } = await supabase.auth.getUser();
  if (error || !data.user) return null;
  return data.user.id;
}

/** The account of the session the client holds, or null; unlike `signedInAccountId` it asks no server. */
export async function sessionAccountId(): Promise<string | null> {
  const { data, error } = await supabase.auth.getSession();
  if (error || !data.session?.user) return null;
  return data.session.user.id;
}

/** The `users` row of the signed-in account: its id, an error text, or null when there is no row. */
export async function profileIdOf(accountId: string): Promise<{ id: string | null; error: unknown }> {
  const { profile, error } = await readOwnProfile(accountId);
  if (error) return { id: null, error };
  const id = trimmedText(profile?.id);
  return { id: id || null, error: null };
}

/** Ends a live channel made by one of the subscribe functions; a failure to end it is ignored. */
export function removeLiveChannel(channel: { unsubscribe?: unknown } | null | undefined): void {
  if (!channel) return;
  try {
    void supabase.removeChannel(channel as Parameters<typeof supabase.removeChannel>[0]).catch(() => undefined);
  } catch {
    // The client is gone already; so is the channel.
  }
}

/** Every change of the sign-in state; answers the function that stops listening. */
export function onSignInStateChange(listener: () => void): () => void {
  if (!isSupabaseConfigured()) return () => undefined;
  try {
    return onCurrentClientAuthStateChange(() => listener());
  } catch {
    return () => undefined;
  }
}

/**
 * The page's confirmation prompt. Inside the shell `window.confirm` answers a promise, in a plain
 * browser a boolean; only an answer of true is a yes, so a prompt still pending never counts.
 */
export async function confirmPrompt(message: string): Promise<boolean> {
  try {
    const answer: unknown = await (window.confirm as (text: string) => unknown)(message);
    return answer === true;
  } catch {
    return false;
  }
}

/** The first letter of a label without its leading at sign, upper-cased; "?" when empty. */
export function labelLetter(label: string): string {
  const first = Array.from(label.replace(/^@/, '').trim())[0];
  return first ? first.toUpperCase() : '?';
}
