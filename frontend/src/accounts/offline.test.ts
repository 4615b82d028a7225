import { describe, expect, it, vi } from 'vitest';
import { FAKE_ANON_KEY, useBuildSettings } from '../test/settings';
import { getSupabaseClient, resetSupabaseClient } from '../backend';
import { NETWORK_FAILURE } from '../shell';
import { endHostedSession } from './authFlows';
import { checkUsernameAvailabilityDetailed, getCurrentUserId } from './cloudAccount';

const base64url = (value: object) => Buffer.from(JSON.stringify(value)).toString('base64url');

function storeSession(storageKey: string) {
  const expiresAt = Math.floor(Date.now() / 1000) + 3600;
  const accessToken = `${base64url({ alg: 'HS256', typ: 'JWT' })}.${base64url({ sub: 'u1', exp: expiresAt, role: 'authenticated' })}.c2ln`;
  localStorage.setItem(
    storageKey,
    JSON.stringify({
      access_token: accessToken,
      refresh_token: 'r1',
      token_type: 'bearer',
      expires_in: 3600,
      expires_at: expiresAt,
      user: { id: 'u1', aud: 'authenticated', email: 'a@zorva.invalid', app_metadata: {}, user_metadata: {}, created_at: '' },
    }),
  );
}

describe('with the backend unreachable', () => {
  it('removes the stored session when the backend cannot be reached', async () => {
    // Nothing listens on port 1: every request fails as a network failure.
    useBuildSettings({ SUPABASE_URL: 'http://127.0.0.1:1', SUPABASE_ANON_KEY: FAKE_ANON_KEY });
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const storageKey = (getSupabaseClient().auth as unknown as { storageKey: string }).storageKey;
    resetSupabaseClient();
    storeSession(storageKey);
    const { data } = await getSupabaseClient().auth.getSession();
    expect(data.session?.user.id).toBe('u1');

    await endHostedSession();

    expect(localStorage.getItem(storageKey)).toBeNull();
    expect(warn.mock.calls.some((call) => String(call[0]).startsWith('[authFlows] hosted sign-out failed'))).toBe(true);
    resetSupabaseClient();
    const after = await getSupabaseClient().auth.getSession();
    expect(after.data.session).toBeNull();
  });

  it('the signed-in member cannot be told: the id lookup fails, it does not answer "nobody"', async () => {
    useBuildSettings({ SUPABASE_URL: 'http://127.0.0.1:1', SUPABASE_ANON_KEY: FAKE_ANON_KEY });
    const storageKey = (getSupabaseClient().auth as unknown as { storageKey: string }).storageKey;
    resetSupabaseClient();
    storeSession(storageKey);
    await expect(getCurrentUserId()).rejects.toThrow(/fetch/i);
    localStorage.removeItem(storageKey);
    resetSupabaseClient();
    await expect(getCurrentUserId()).resolves.toBeNull();
    resetSupabaseClient();
  });

  it('the username check answers a sentence, not the text of the network layer', async () => {
    useBuildSettings({ SUPABASE_URL: 'http://127.0.0.1:1', SUPABASE_ANON_KEY: FAKE_ANON_KEY });
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await expect(checkUsernameAvailabilityDetailed('trader_7')).resolves.toEqual({ status: 'error', message: NETWORK_FAILURE });
    expect(error.mock.calls[0][0]).toBe('[cloudAccount] checkUsernameAvailabilityDetailed');
    // The table client tries a read again a few times before it answers.
  }, 20_000);
});
