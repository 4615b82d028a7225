// What the tests against a running stand-in share (scripts/with-standin sets its address and key;
// without them those tests skip): its service key, and new members signed up with a profile row.
import { createHash } from 'node:crypto';
import { mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { createClient, type SupabaseClient } from '@supabase/supabase-js';

export const backendUrl = process.env.ZORVA_BACKEND_URL ?? '';
export const anonKey = process.env.ZORVA_BACKEND_ANON_KEY ?? '';
export const emailDomain = process.env.ZORVA_AUTH_EMAIL_DOMAIN || 'zorva.invalid';
export const PASSWORD = 'correct-horse-9';
/** A staff post's notifications are made by a database job; on the stand-in its first run can wait for the next minute. */
export const POST_NOTICES_WITHIN = 90_000;

/** A username no earlier run has taken: lower case, at most 20 characters. */
export const uniqueName = (prefix: string) => `${prefix}_${Date.now().toString(36)}${Math.floor(Math.random() * 1e6)}`.slice(0, 20).toLowerCase();

/** The stand-in's service key, from the secrets beside its settings file. */
export function serviceKey(): string {
  const settingsFile = process.env.ZORVA_SETTINGS_ENV ?? '';
  return (JSON.parse(readFileSync(join(dirname(settingsFile), 'secrets.json'), 'utf8')) as { serviceKey: string }).serviceKey;
}

/** Signs a new member up on the client and makes their `users` row, as sign-up does. */
export async function signUpWithProfile(client: SupabaseClient, prefix: string): Promise<{ id: string; username: string; email: string }> {
  const username = uniqueName(prefix);
  const email = `${username}@${emailDomain}`;
  const { data, error } = await client.auth.signUp({ email, password: PASSWORD });
  if (error || !data.user) throw error ?? new Error('no user');
  const id = data.user.id;
  const inserted = await client.from('users').insert({
    id, auth_user_id: id, workspace_path: `Documents/ZORVA/accounts/${id}`, display_name: username, username, avatar_url: null,
  });
  if (inserted.error) throw new Error(inserted.error.message);
  return { id, username, email };
}

const pause = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

function holderAlive(folder: string): boolean {
  let pid = 0;
  try {
    pid = Number(readFileSync(join(folder, 'pid'), 'utf8'));
  } catch {
    // Made a moment ago, its owner not yet written: taken.
    return true;
  }
  try {
    process.kill(pid, 0);
    return true;
  } catch (error) {
    return (error as NodeJS.ErrnoException).code !== 'ESRCH';
  }
}

/**
 * Runs `work` as the only staff-post block among the test files using this stand-in. A staff post
 * notifies every member, so a file's post lands in another file's member's notifications: a test
 * that posts, or that reads a member's whole list, takes its turn. The files run in parallel
 * processes, so the turn is a folder made atomically; a folder left by a process that died is
 * taken over.
 */
export async function inStaffPostTurn<T>(work: () => Promise<T>): Promise<T> {
  const folder = join(tmpdir(), `zorva-staff-post-turn-${createHash('sha256').update(backendUrl).digest('hex').slice(0, 16)}`);
  for (;;) {
    try {
      mkdirSync(folder);
      writeFileSync(join(folder, 'pid'), String(process.pid));
      break;
    } catch (error) {
      if ((error as NodeJS.ErrnoException).code !== 'EEXIST') throw error;
      if (!holderAlive(folder)) rmSync(folder, { recursive: true, force: true });
      else await pause(25);
    }
  }
  try {
    return await work();
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

/** Waits until the member holds a notification about the staff post (every member's row exists then). */
export async function awaitPostNotified(postId: string, memberId: string): Promise<void> {
  const service = createClient(backendUrl, serviceKey(), { auth: { persistSession: false, autoRefreshToken: false } });
  for (;;) {
    const { count, error } = await service
      .from('notifications')
      .select('id', { count: 'exact', head: true })
      .eq('user_id', memberId)
      .eq('metadata->>founder_update_id', postId);
    if (error) throw new Error(error.message);
    if ((count ?? 0) > 0) return;
    await pause(25);
  }
}
