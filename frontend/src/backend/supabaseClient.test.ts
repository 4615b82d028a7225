import { describe, expect, it, vi } from 'vitest';
import { FAKE_ANON_KEY, useBuildSettings } from '../test/settings';
import {
  GLOBAL_CLIENT_PROPERTY,
  checkCloudConfiguration,
  getSupabaseClient,
  isSupabaseConfigured,
  liveChannelName,
  onCurrentClientAuthStateChange,
  resetSupabaseClient,
  supabase,
} from './supabaseClient';

describe('hosted client', () => {
  it('refuses to create a client without both settings', () => {
    useBuildSettings({ SUPABASE_URL: '', SUPABASE_ANON_KEY: FAKE_ANON_KEY });
    expect(isSupabaseConfigured()).toBe(false);
    expect(() => getSupabaseClient()).toThrow(/^Supabase is not configured\..*SUPABASE_URL.*SUPABASE_ANON_KEY/);
    expect('auth' in supabase).toBe(false);
    useBuildSettings({ SUPABASE_URL: 'http://127.0.0.1:1', SUPABASE_ANON_KEY: '  ' });
    expect(() => getSupabaseClient()).toThrow(/^Supabase is not configured\./);
  });

  it('shares one client through the global property until reset', () => {
    useBuildSettings({ SUPABASE_URL: 'http://127.0.0.1:1', SUPABASE_ANON_KEY: FAKE_ANON_KEY });
    const first = getSupabaseClient();
    expect(getSupabaseClient()).toBe(first);
    expect((globalThis as Record<string, unknown>)[GLOBAL_CLIENT_PROPERTY]).toBe(first);
    expect(supabase.auth).toBe(first.auth);
    resetSupabaseClient();
    expect((globalThis as Record<string, unknown>)[GLOBAL_CLIENT_PROPERTY]).toBeUndefined();
    const second = getSupabaseClient();
    expect(second).not.toBe(first);
    expect(supabase.auth).toBe(second.auth);
  });

  it('reset removes the live channels of the old client and stops its refreshing', () => {
    useBuildSettings({ SUPABASE_URL: 'http://127.0.0.1:1', SUPABASE_ANON_KEY: FAKE_ANON_KEY });
    const client = getSupabaseClient();
    const removeAll = vi.spyOn(client, 'removeAllChannels');
    const stopRefresh = vi.spyOn(client.auth, 'stopAutoRefresh');
    resetSupabaseClient();
    expect(removeAll).toHaveBeenCalledOnce();
    expect(stopRefresh).toHaveBeenCalledOnce();
  });

  it('reset disposes of the old client: no listener, cross-tab channel, visibility callback or timer stays', async () => {
    useBuildSettings({ SUPABASE_URL: 'http://127.0.0.1:1', SUPABASE_ANON_KEY: FAKE_ANON_KEY });
    const client = getSupabaseClient();
    await client.auth.getSession();
    client.auth.onAuthStateChange(() => undefined);
    const inner = client.auth as unknown as {
      stateChangeEmitters: Map<string, unknown>;
      broadcastChannel: BroadcastChannel | null;
      visibilityChangedCallback: unknown;
      autoRefreshTicker: unknown;
    };
    expect(inner.stateChangeEmitters.size).toBeGreaterThan(0);
    expect(inner.broadcastChannel).not.toBeNull();
    resetSupabaseClient();
    await vi.waitFor(() => {
      expect(inner.stateChangeEmitters.size).toBe(0);
      expect(inner.broadcastChannel).toBeNull();
    });
    expect(inner.visibilityChangedCallback).toBeNull();
    expect(inner.autoRefreshTicker).toBeNull();
  });

  it('a listener of the current client hears each announcement once, never through a reset client', async () => {
    useBuildSettings({ SUPABASE_URL: 'http://127.0.0.1:1', SUPABASE_ANON_KEY: FAKE_ANON_KEY });
    const heard: string[] = [];
    const stop = onCurrentClientAuthStateChange((event) => {
      heard.push(event);
    });
    const first = getSupabaseClient();
    await first.auth.getSession();
    resetSupabaseClient();
    await first.auth.getSession();
    const second = getSupabaseClient();
    await second.auth.getSession();
    await vi.waitFor(() => expect(heard).toEqual(['INITIAL_SESSION', 'INITIAL_SESSION']));
    heard.length = 0;

    // Another window of the page announces a sign-in over the cross-tab channel.
    const storageKey = (second.auth as unknown as { storageKey: string }).storageKey;
    const otherTab = new BroadcastChannel(storageKey);
    otherTab.postMessage({ event: 'SIGNED_IN', session: null });
    await vi.waitFor(() => expect(heard).toEqual(['SIGNED_IN']));
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(heard).toEqual(['SIGNED_IN']);

    stop();
    otherTab.postMessage({ event: 'SIGNED_IN', session: null });
    await new Promise((resolve) => setTimeout(resolve, 50));
    otherTab.close();
    expect(heard).toEqual(['SIGNED_IN']);
  });

  it('logs what is missing of the configuration', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    useBuildSettings({ SUPABASE_URL: ' ', SUPABASE_ANON_KEY: '' });
    checkCloudConfiguration();
    expect(error.mock.calls.map((c) => c[0])).toEqual([
      '[ZORVA] Cloud configuration incomplete (project URL).',
      '[ZORVA] Cloud configuration incomplete (public key).',
    ]);
  });

  it('names two channels on the same subject differently', () => {
    const a = liveChannelName('game-balances', 'u1');
    const b = liveChannelName('game-balances', 'u1');
    expect(a).toMatch(/^game-balances:u1:[0-9a-f-]{36}$/);
    expect(a).not.toBe(b);
    expect(liveChannelName('founder_updates')).toMatch(/^founder_updates:[0-9a-f-]{36}$/);
  });
});
