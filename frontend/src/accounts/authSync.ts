// Changes the member's username: the profile name and the sign-in address, in one server step.
import { isSupabaseConfigured, supabase, withTimeout } from '../backend';
import { normalizeUsername } from './usernameRules';

export const AUTH_SYNC_ERROR_MESSAGES: Record<string, string> = {
  invalid_username: 'Username must be 3–20 characters (letters, numbers, underscore).',
  not_authenticated: 'Not authenticated.',
  no_profile: 'Profile not found.',
  username_taken: 'That username is already taken.',
  server_misconfigured: 'Server is misconfigured. Try again later.',
  profile_lookup_failed: 'Could not verify profile. Try again.',
  auth_update_failed: 'Could not update username. Try again.',
};

const SYNC_TIMEOUT_MS = 14_000;
const TRY_AGAIN = 'Could not update username. Try again.';

type Body = { ok?: unknown; error?: unknown; message?: unknown } | null;

async function errorBody(error: unknown): Promise<Body> {
  // A function's error answer carries the response; its body holds the error code.
  const context = (error as { context?: unknown } | null)?.context;
  if (context && typeof (context as Response).json === 'function') {
    try {
      return (await (context as Response).clone().json()) as Body;
    } catch {
      return null;
    }
  }
  return null;
}

async function refreshSession(): Promise<void> {
  try {
    await supabase.auth.refreshSession();
  } catch {
    // The next refresh picks the new address up.
  }
}

export async function syncAuthEmailToUsername(username: string): Promise<void> {
  if (!isSupabaseConfigured()) throw new Error('Supabase is not configured.');
  const name = normalizeUsername(username);
  const { data } = await supabase.auth.getUser();
  if (!data.user) throw new Error('Not authenticated.');
  // One server step moves the profile name and the address together: moving the address here
  // first would leave them apart whenever the second write fails, and members cannot write the
  // profile name themselves.
  const { data: body, error: invokeError } = await withTimeout(
    supabase.functions.invoke('sync-zorva-auth-email', { body: { username_lower: name } }),
    SYNC_TIMEOUT_MS,
    'sync-zorva-auth-email invoke timed out',
  );
  if (invokeError) {
    const answer = await errorBody(invokeError);
    const code = typeof answer?.error === 'string' ? answer.error : '';
    if (code && AUTH_SYNC_ERROR_MESSAGES[code]) throw new Error(AUTH_SYNC_ERROR_MESSAGES[code]);
    console.error('[authSync] sync-zorva-auth-email invoke', invokeError);
    const message = typeof answer?.message === 'string' ? answer.message.trim() : '';
    throw new Error(message || invokeError.message || TRY_AGAIN);
  }
  const answer = body as Body;
  if (answer?.ok === true) {
    await refreshSession();
    return;
  }
  const code = typeof answer?.error === 'string' ? answer.error : '';
  if (code === 'username_taken') throw new Error('That username is already taken.');
  if (code === 'auth_update_failed' && typeof answer?.message === 'string' && answer.message.trim()) throw new Error(answer.message);
  if (code && AUTH_SYNC_ERROR_MESSAGES[code]) throw new Error(AUTH_SYNC_ERROR_MESSAGES[code]);
  console.error('[authSync] sync-zorva-auth-email unexpected body', answer);
  throw new Error(TRY_AGAIN);
}
