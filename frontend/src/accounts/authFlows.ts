// Sign-up and log-in as plain operations over the hosted client; what they do to this device's
// workspace comes in through `AccountDeps`. The screens show what they throw.
import { closeLiveChannels, isSupabaseConfigured, supabase } from '../backend';
import {
  checkUsernameAvailabilityDetailed,
  createUserProfile,
  fetchUserByAuthUserId,
  forgetOwnProfile,
  saveProfilePhoto,
  NOT_CONFIGURED,
  type UserProfile,
} from './cloudAccount';
import {
  PASSWORD_MIN_LENGTH,
  USERNAME_PATTERN,
  USERNAME_RULE_MESSAGE,
  authEmailLocalPart,
  normalizeUsername,
  usernameToZorvaEmail,
} from './usernameRules';
import type { UsernameCheckState } from './useUsernameCheck';

/**
 * What signing up or logging in does on this device beyond the hosted account: the workspace
 * folder, the starting app set and pins live in groups above this one, so the app provides them.
 * A failure in either undoes the half-made session like any other sign-up or log-in failure.
 */
export interface AccountDeps {
  /** Runs once the new member's profile (and picture) exist. */
  setUpNewMember(profile: UserProfile): Promise<void>;
  /** Runs once the logged-in member's profile matches the username typed. */
  adoptMember(member: { accountId: string; profile: UserProfile; extraName: string | null }): Promise<void>;
}

const messageOf = (error: unknown, fallback: string) =>
  error instanceof Error && error.message ? error.message : typeof error === 'string' && error ? error : fallback;

/** A failure as one line of text for the console (a console may print an error object's other fields). */
export const failureMessage = (error: unknown) => messageOf(error, String(error));

async function signOutOnce(scope: 'global' | 'local'): Promise<unknown> {
  try {
    const { error } = await supabase.auth.signOut({ scope });
    return error ?? null;
  } catch (error) {
    return error;
  }
}

/** Where the hosted client keeps its session on this device ('' when it cannot say). */
function sessionStorageKey(): string {
  try {
    return (supabase.auth as unknown as { storageKey?: string }).storageKey ?? '';
  } catch {
    return '';
  }
}

/** Whether this device keeps a session that the client will restore (read without the network). */
export function hasStoredSession(): boolean {
  const key = sessionStorageKey();
  if (!key) return false;
  try {
    return localStorage.getItem(key) !== null;
  } catch {
    return false;
  }
}

/**
 * Ends the hosted session. When the backend cannot be reached (or refuses), the session is ended
 * on this device only, and the stored tokens are removed even if the client cannot do that
 * without the server, so that no session outlives a log-out.
 */
export async function endHostedSession(): Promise<void> {
  forgetOwnProfile();
  const failure = await signOutOnce('global');
  if (failure === null) return;
  console.warn('[authFlows] hosted sign-out failed; ending the session on this device', failure);
  if ((await signOutOnce('local')) === null) return;
  const storageKey = sessionStorageKey();
  if (!storageKey) return;
  for (const key of [storageKey, `${storageKey}-code-verifier`, `${storageKey}-user`]) {
    try {
      localStorage.removeItem(key);
    } catch {
      // Storage failures are ignored.
    }
  }
}

async function endHalfMadeSession(): Promise<void> {
  closeLiveChannels();
  await endHostedSession();
}

/** The checks made before anything is sent; answers the failure text or null. */
export function signUpPrecheck(username: string, password: string, check: UsernameCheckState): string | null {
  const name = normalizeUsername(username);
  if (!name || name.length < 3 || !USERNAME_PATTERN.test(name)) return USERNAME_RULE_MESSAGE;
  if (check.status === 'taken' || check.status === 'invalid' || check.status === 'error' || check.status === 'unavailable') {
    return check.message || 'Choose a different username.';
  }
  if (check.status === 'checking') return 'Please wait for the username check to finish.';
  if (password.length < PASSWORD_MIN_LENGTH) return 'Password must be at least 8 characters.';
  if (!isSupabaseConfigured()) return NOT_CONFIGURED;
  return null;
}

export async function signUp(
  input: { username: string; password: string; photo: File | null },
  deps: AccountDeps,
): Promise<void> {
  const username = normalizeUsername(input.username);
  const availability = await checkUsernameAvailabilityDetailed(username);
  if (availability.status === 'taken') throw new Error('That username is already taken.');
  if (availability.status === 'error') throw new Error(availability.message);
  if (availability.status === 'unavailable_service') throw new Error('Could not verify username. Check Supabase configuration.');
  try {
    closeLiveChannels();
    const { data, error } = await supabase.auth.signUp({
      email: usernameToZorvaEmail(username),
      password: input.password,
      options: { data: { display_name: username } },
    });
    if (error) throw new Error(error.message || 'Sign up failed.');
    const userId = data.user?.id;
    if (!userId) {
      throw new Error(
        'No user id returned. Enable email sign-in and disable confirmation in Supabase, or check your project settings.',
      );
    }
    const profile = await createUserProfile({ userId, username });
    if (input.photo) await saveProfilePhoto(userId, input.photo);
    await deps.setUpNewMember(profile);
  } catch (error) {
    await endHalfMadeSession();
    throw new Error(messageOf(error, 'Sign up failed.'));
  }
}

export async function logIn(input: { username: string; password: string }, deps: AccountDeps): Promise<void> {
  const username = normalizeUsername(input.username);
  if (!username) throw new Error('Enter your username.');
  if (!input.password) throw new Error('Enter your password.');
  if (!isSupabaseConfigured()) throw new Error(NOT_CONFIGURED);
  try {
    closeLiveChannels();
    const { data, error } = await supabase.auth.signInWithPassword({ email: usernameToZorvaEmail(username), password: input.password });
    if (error) throw new Error(error.message || 'Login failed.');
    const session = data.session;
    const accountId = session?.user?.id;
    if (!accountId) throw new Error('No active session after login.');
    forgetOwnProfile();
    const profile = await fetchUserByAuthUserId(accountId);
    if (!profile) throw new Error('Profile not found. Complete signup on this Supabase project first.');
    const profileUsername = profile.username.toLowerCase();
    if (profileUsername !== username) {
      await endHostedSession();
      throw new Error(`Your username is @${profile.username}. Sign in with that handle — @${username} is no longer valid.`);
    }
    await deps.adoptMember({ accountId, profile, extraName: authEmailLocalPart(session?.user?.email) });
  } catch (error) {
    await endHalfMadeSession();
    throw new Error(messageOf(error, 'Login failed.'));
  }
}
