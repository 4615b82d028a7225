// What the dashboard asks of the hosted side itself.
import { fetchUserByAuthUserId, readSessionAccount, type UserProfile } from '../accounts';
import { isSupabaseConfigured } from '../backend';

/** The stored session's profile, read afresh; null without a hosted side or a session. May reject. */
export async function readFreshOwnProfile(): Promise<UserProfile | null> {
  if (!isSupabaseConfigured()) return null;
  const { id } = await readSessionAccount();
  if (!id) return null;
  return fetchUserByAuthUserId(id);
}
