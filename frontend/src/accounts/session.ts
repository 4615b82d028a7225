// The hosted session as the app's start-up and session hooks see it: the signed-in account (and
// its sign-in address), changes to it, and a fresh client. The one place the app group reaches
// the hosted session.
import type { AuthChangeEvent, Session } from '@supabase/supabase-js';
import { endHostedSession, hasStoredSession } from './authFlows';
import { closeLiveChannels, onCurrentClientAuthStateChange, supabase } from '../backend';

export interface SessionAccount {
  id: string | null;
  email: string | null;
}

/** The stored session's account; a failed read counts as none. */
export async function readSessionAccount(): Promise<SessionAccount> {
  const { data } = await supabase.auth.getSession();
  return { id: data.session?.user?.id ?? null, email: data.session?.user?.email ?? null };
}

export type SessionListener = (event: AuthChangeEvent, session: Session | null) => void;

/** Follows the current client's session changes (a reset client's listener ends with it). */
export function onSessionChange(listener: SessionListener): () => void {
  return onCurrentClientAuthStateChange(listener);
}

/** Ends the hosted client's live channels (another member's or none's); the one client stays. */
export function restartHostedClient(): void {
  closeLiveChannels();
}

export { endHostedSession, hasStoredSession };
