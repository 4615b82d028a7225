// What the tests against a running stand-in share (scripts/with-standin sets its address and key;
// without them those tests skip): its service key, and new members signed up with a profile row.
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import type { SupabaseClient } from '@supabase/supabase-js';

export const backendUrl = process.env.ZORVA_BACKEND_URL ?? '';
export const anonKey = process.env.ZORVA_BACKEND_ANON_KEY ?? '';
export const emailDomain = process.env.ZORVA_AUTH_EMAIL_DOMAIN || 'zorva.invalid';
export const PASSWORD = 'correct-horse-9';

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
