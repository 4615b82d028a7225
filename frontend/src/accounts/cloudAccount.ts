// The member's profile row in the hosted `users` table and the operations on it.
import { isNetworkFailure, memberFailureText } from '../shell';
import { buildSettings, isSupabaseConfigured, supabase } from '../backend';
import { syncAuthEmailToUsername } from './authSync';
import { USERNAME_PATTERN, USERNAME_RULE_MESSAGE, avatarExtension, normalizeUsername, validateAvatarFile } from './usernameRules';

export const NOT_CONFIGURED = 'Supabase is not configured.';

export const USER_COLUMNS =
  'id,auth_user_id,workspace_path,display_name,username,avatar_url,location,created_at,updated_at,follower_count,following_count,is_admin';

export interface UserProfile {
  id: string;
  auth_user_id: string | null;
  workspace_path: string;
  display_name: string;
  username: string;
  avatar_url: string | null;
  location: string | null;
  follower_count: number;
  following_count: number;
  created_at?: string;
  updated_at?: string;
  is_admin: boolean;
}

export type UsernameAvailability =
  | { status: 'available' }
  | { status: 'taken' }
  | { status: 'error'; message: string }
  | { status: 'unavailable_service' };

type Row = Record<string, unknown>;

const text = (value: unknown) => (typeof value === 'string' ? value : value === null || value === undefined ? '' : String(value));
const blankToNull = (value: unknown) => {
  const t = typeof value === 'string' ? value.trim() : '';
  return t ? t : null;
};
const count = (value: unknown) => {
  const n = Number(value);
  return value === null || value === undefined || value === '' || !Number.isFinite(n) ? 0 : n;
};
const backendMessage = (error: unknown): string =>
  error && typeof error === 'object' && typeof (error as { message?: unknown }).message === 'string' ? (error as { message: string }).message : '';

export function mapUserRow(row: Row): UserProfile {
  const profile: UserProfile = {
    id: text(row.id),
    auth_user_id: blankToNull(row.auth_user_id),
    workspace_path: blankToNull(row.workspace_path) ?? 'Documents/ZORVA',
    display_name: text(row.display_name),
    username: text(row.username),
    avatar_url: row.avatar_url === null || row.avatar_url === undefined ? null : text(row.avatar_url),
    location: blankToNull(row.location),
    follower_count: count(row.follower_count),
    following_count: count(row.following_count),
    is_admin: row.is_admin === true,
  };
  if (row.created_at !== null && row.created_at !== undefined) profile.created_at = text(row.created_at);
  if (row.updated_at !== null && row.updated_at !== undefined) profile.updated_at = text(row.updated_at);
  return profile;
}

export async function checkUsernameAvailabilityDetailed(username: string, excludeId?: string): Promise<UsernameAvailability> {
  if (!isSupabaseConfigured()) return { status: 'unavailable_service' };
  const name = normalizeUsername(username);
  if (name.length < 3) return { status: 'error', message: 'Username too short.' };
  // Asked of the backend, which also counts a name that another account's sign-in address holds.
  const { data: taken, error } = await supabase.rpc('username_is_taken', { p_username: name, p_exclude_id: excludeId || null });
  if (error) {
    console.error('[cloudAccount] checkUsernameAvailabilityDetailed', error);
    return { status: 'error', message: memberFailureText(backendMessage(error), 'Could not check username.') };
  }
  return taken === true ? { status: 'taken' } : { status: 'available' };
}

/** One read of a `users` row: the profile (null when there is none) or the backend's error. */
export interface ProfileRead {
  profile: UserProfile | null;
  error: unknown;
}

async function readUserBy(column: 'id' | 'auth_user_id', value: string): Promise<ProfileRead> {
  const { data, error } = await supabase.from('users').select(USER_COLUMNS).eq(column, value).maybeSingle();
  if (error) return { profile: null, error };
  return { profile: data ? mapUserRow(data as Row) : null, error: null };
}

// The signed-in member's own row, shared by its readers: a start asks for it from a dozen places
// at once (session, workspace placement, stores, launcher, notifications). Kept per sign-in
// account and hosted client, so another account or a fresh client never sees it; forgotten on
// sign-in, sign-out and every change this page makes to the row. A failed or empty read is not
// kept: the next reader asks again.
// (The client's session object stands for the client: a fresh client has its own.)
let ownRow: { client: unknown; accountId: string; read: Promise<ProfileRead> } | null = null;

/** Forgets the shared own row; the next reader reads it afresh. */
export function forgetOwnProfile(): void {
  ownRow = null;
}

/**
 * The `users` row of a sign-in account, read once while it stays the same; none once the session
 * has ended (a reader late after sign-out reads nothing). May reject.
 */
export async function readOwnProfile(accountId: string): Promise<ProfileRead> {
  const client: unknown = supabase.auth;
  const { data } = await supabase.auth.getSession();
  if (!data.session) {
    forgetOwnProfile();
    return { profile: null, error: null };
  }
  let entry = ownRow;
  if (!entry || entry.client !== client || entry.accountId !== accountId) {
    const fresh = { client, accountId, read: readUserBy('auth_user_id', accountId) };
    const drop = () => {
      if (ownRow === fresh) ownRow = null;
    };
    fresh.read.then(({ profile }) => profile || drop(), drop);
    ownRow = entry = fresh;
  }
  // Each reader gets its own copy to keep or change.
  return entry.read.then(({ profile, error }) => ({ profile: profile && { ...profile }, error }));
}

async function fetchUserBy(read: () => Promise<ProfileRead>, tag: string): Promise<UserProfile | null> {
  if (!isSupabaseConfigured()) return null;
  try {
    const { profile, error } = await read();
    if (error) console.error(tag, error);
    return profile;
  } catch (error) {
    console.error(tag, error);
    return null;
  }
}

export const fetchUserById = (id: string) => fetchUserBy(() => readUserBy('id', id), '[cloudAccount] fetchUserById');
export const fetchUserByAuthUserId = (id: string) => fetchUserBy(() => readOwnProfile(id), '[cloudAccount] fetchUserByAuthUserId');

export async function getCurrentUserProfile(): Promise<UserProfile | null> {
  if (!isSupabaseConfigured()) return null;
  const { data, error } = await supabase.auth.getUser();
  if (error || !data.user) return null;
  return fetchUserByAuthUserId(data.user.id);
}

/**
 * The signed-in member's `users` id; null when nobody is signed in or the account has no row.
 * Rejects when the backend could not be asked: an unreachable backend is not a signed-out member,
 * and a caller that took it for one would report "not signed in" or write somewhere else.
 */
export async function getCurrentUserId(): Promise<string | null> {
  if (!isSupabaseConfigured()) return null;
  const { data, error } = await supabase.auth.getUser();
  if (error) {
    if (isNetworkFailure(error)) throw error;
    return null;
  }
  if (!data.user) return null;
  const { profile, error: readError } = await readOwnProfile(data.user.id);
  if (readError) throw new Error(backendMessage(readError) || 'Could not read the signed-in profile.');
  const id = profile?.id.trim() ?? '';
  return id ? id : null;
}

export async function followOwnerAccount(userId: string): Promise<void> {
  const id = userId.trim();
  const owner = buildSettings.OWNER_ACCOUNT_ID.trim();
  if (!id || !owner || id.toLowerCase() === owner.toLowerCase()) return;
  // The row counts whom the member follows.
  forgetOwnProfile();
  const { error } = await supabase
    .from('follows')
    .insert({ follower_id: id, following_id: owner, suppress_follow_notification: true });
  if (error) console.error('[cloudAccount] default follow', backendMessage(error));
}

export async function createUserProfile({ userId, username }: { userId: string; username: string }): Promise<UserProfile> {
  if (!isSupabaseConfigured()) throw new Error(NOT_CONFIGURED);
  const name = normalizeUsername(username);
  forgetOwnProfile();
  const { data, error } = await supabase
    .from('users')
    .insert({
      id: userId,
      auth_user_id: userId,
      workspace_path: `Documents/ZORVA/accounts/${userId}`,
      display_name: name.slice(0, 50),
      username: name,
      avatar_url: null,
    })
    .select(USER_COLUMNS)
    .maybeSingle();
  if (error || !data) throw new Error(backendMessage(error) || 'Could not create profile.');
  await followOwnerAccount(userId);
  return mapUserRow(data as Row);
}

export async function uploadAvatar(userId: string, file: File): Promise<string> {
  const type = file.type || 'image/jpeg';
  const objectName = `${userId}.${avatarExtension(type)}`;
  const bucket = supabase.storage.from('avatars');
  const { error } = await bucket.upload(objectName, file, { cacheControl: '3600', upsert: true, contentType: type });
  if (error) {
    console.error('[cloudAccount] avatar upload', error);
    throw new Error(backendMessage(error) || 'Avatar upload failed.');
  }
  const address = bucket.getPublicUrl(objectName).data.publicUrl;
  return `${address}${address.includes('?') ? '&' : '?'}v=${Date.now()}`;
}

export async function saveProfilePhoto(userId: string, file: File | null | undefined): Promise<void> {
  if (!file || file.size === 0) return;
  if (!isSupabaseConfigured()) throw new Error(NOT_CONFIGURED);
  const invalid = validateAvatarFile(file);
  if (invalid) throw new Error(invalid);
  const avatarUrl = await uploadAvatar(userId, file);
  forgetOwnProfile();
  const { error } = await supabase.from('users').update({ avatar_url: avatarUrl }).eq('id', userId);
  if (error) throw new Error(backendMessage(error) || 'Could not save profile photo.');
}

export async function updateProfile(input: {
  userId: string;
  username: string;
  currentUsernameLower: string;
  location: string | null;
  avatar_file?: File | null;
}): Promise<{ user: UserProfile; usernameChanged: boolean }> {
  if (!isSupabaseConfigured()) throw new Error(NOT_CONFIGURED);
  const username = normalizeUsername(input.username);
  if (!USERNAME_PATTERN.test(username)) throw new Error(USERNAME_RULE_MESSAGE);
  const location = (input.location ?? '').trim().slice(0, 160) || null;
  const usernameChanged = username !== normalizeUsername(input.currentUsernameLower);
  if (usernameChanged) {
    const availability = await checkUsernameAvailabilityDetailed(username, input.userId);
    if (availability.status === 'taken') throw new Error('That username is already taken.');
    if (availability.status === 'error') throw new Error(availability.message);
    if (availability.status === 'unavailable_service') throw new Error('Could not verify username. Try again.');
    const { data: auth, error: authError } = await supabase.auth.getUser();
    if (authError || !auth.user) throw new Error('Not authenticated.');
    const { data: row, error: rowError } = await supabase.from('users').select('auth_user_id').eq('id', input.userId).maybeSingle();
    if (rowError || !row) throw new Error('Profile not found.');
    const owner = blankToNull((row as Row).auth_user_id);
    if (!owner || owner !== auth.user.id) throw new Error('You can only change your own profile username.');
    await syncAuthEmailToUsername(username);
  }
  let avatarUrl: string | undefined;
  if (input.avatar_file && input.avatar_file.size > 0) {
    const invalid = validateAvatarFile(input.avatar_file);
    if (invalid) throw new Error(invalid);
    avatarUrl = await uploadAvatar(input.userId, input.avatar_file);
  }
  // The username itself was written with the address above; members cannot write it directly,
  // nor updated_at, which the backend stamps on every change.
  const patch: Row = { display_name: username.slice(0, 50), location };
  if (avatarUrl !== undefined) patch.avatar_url = avatarUrl;
  forgetOwnProfile();
  const { data, error } = await supabase.from('users').update(patch).eq('id', input.userId).select(USER_COLUMNS).maybeSingle();
  if (error || !data) throw new Error(backendMessage(error) || 'Could not update profile.');
  return { user: mapUserRow(data as Row), usernameChanged };
}

export async function updateUserWorkspacePath(userId: string, path: string): Promise<void> {
  if (!isSupabaseConfigured()) throw new Error(NOT_CONFIGURED);
  forgetOwnProfile();
  const { error } = await supabase
    .from('users')
    .update({ workspace_path: path.trim() || 'Documents/ZORVA' })
    .eq('id', userId.trim());
  if (error) {
    console.error('[cloudAccount] updateUserWorkspacePath', error);
    throw new Error(backendMessage(error) || 'Could not save workspace path.');
  }
}
