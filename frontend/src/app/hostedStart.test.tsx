// The start of the app against a hosted backend: the member's own `users` row is read once and
// shared (over a whole start, and until a sign-in, a sign-out or a change of the row), and a new
// member's first product is made in the hosted tables. The hosted client runs unchanged against a
// fake backend behind fetch that counts the reads of that row.
import { render, screen, waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { FAKE_ANON_KEY, useBuildSettings } from '../test/settings';
import { App, type AppServices } from './App';
import { AppTabsProvider } from './AppTabsProvider';
import { createMyAppsStore } from '../launcher';
import { ShellProvider } from '../shell';
import { createFakeBridge, type FakeBridge } from '../shell/testing/fakeBridge';
import { attachMemoryFs } from '../shell/testing/memoryFs';
import { createPinnedBookmarksStore, createPlainFileStorage, createWorkspaceStore } from '../workspace';
import { supabase } from '../backend';
import { endHostedSession, fetchUserByAuthUserId, forgetOwnProfile, readOwnProfile, updateUserWorkspacePath } from '../accounts';

const BACKEND = 'http://127.0.0.1:1';
const ACCOUNT = '0d5e7c1a-0000-4000-8000-000000000001';
const ROOT = '/home/u/Documents/ZORVA/accounts/' + ACCOUNT;
const user = { id: ACCOUNT, aud: 'authenticated', role: 'authenticated', email: 'desk@zorva.invalid', app_metadata: {}, user_metadata: {}, created_at: '' };
const row = {
  id: ACCOUNT,
  auth_user_id: ACCOUNT,
  workspace_path: `Documents/ZORVA/accounts/${ACCOUNT}`,
  display_name: 'desk',
  username: 'desk',
  avatar_url: null,
  location: null,
  follower_count: 0,
  following_count: 1,
  is_admin: false,
};

let ownReads: number;
let failOwnRead: boolean;
let tables: Map<string, unknown[]>;

// A backend that knows the one account: its session and its row. Other tables hold what was
// written to them (the one member's rows, so filters are not needed) and answer it to every read.
async function fakeBackend(input: RequestInfo | URL, init: RequestInit = {}): Promise<Response> {
  const url = new URL(input instanceof Request ? input.url : String(input));
  const method = (init.method ?? 'GET').toUpperCase();
  const headers = new Headers(init.headers);
  const json = (body: unknown, status = 200) => new Response(JSON.stringify(body), { status, headers: { 'Content-Type': 'application/json', 'Content-Range': '0-0/0' } });
  if (url.pathname === '/auth/v1/user') return json(user);
  if (url.pathname === '/auth/v1/logout') return new Response(null, { status: 204 });
  if (url.pathname === '/auth/v1/token') {
    return json({ access_token: 'token-2', refresh_token: 'refresh-2', token_type: 'bearer', expires_in: 3600, expires_at: Math.floor(Date.now() / 1000) + 3600, user });
  }
  if (!url.pathname.startsWith('/rest/v1/')) return json({});
  const single = (headers.get('Accept') ?? '').includes('vnd.pgrst.object');
  if (method === 'GET' && url.pathname === '/rest/v1/users' && url.searchParams.get('auth_user_id') === `eq.${ACCOUNT}`) {
    ownReads += 1;
    if (failOwnRead) return json({ message: 'permission denied', code: '42501' }, 401);
    return json(single ? row : [row]);
  }
  const stored = tables.get(url.pathname) ?? [];
  if (method === 'GET' || method === 'HEAD') return single ? (stored[0] ? json(stored[0]) : json({ message: 'no rows' }, 406)) : json(stored);
  const sent: unknown = init.body ? JSON.parse(String(init.body)) : null;
  const rows = Array.isArray(sent) ? sent : sent ? [sent] : [];
  if (method === 'POST') tables.set(url.pathname, [...stored, ...rows]);
  return json(single ? (rows[0] ?? null) : rows, method === 'POST' ? 201 : 200);
}

function signedIn() {
  useBuildSettings({ SUPABASE_URL: BACKEND, SUPABASE_ANON_KEY: FAKE_ANON_KEY });
  const expires = Math.floor(Date.now() / 1000) + 3600;
  localStorage.setItem(
    'sb-127-auth-token',
    JSON.stringify({ access_token: 'token', refresh_token: 'refresh', token_type: 'bearer', expires_in: 3600, expires_at: expires, user }),
  );
}

function startApp({ unlockedInThisSession = true } = {}) {
  const fake: FakeBridge = createFakeBridge({
    'plugin:global-shortcut|register': () => null,
    'plugin:global-shortcut|unregister': () => null,
    config_tabs_get: () => null,
    config_tabs_set: () => null,
  });
  const fs = attachMemoryFs(fake);
  fs.write(`${ROOT}/settings.json`, '{}');
  localStorage.setItem('zorva_workspace_path', ROOT);
  if (unlockedInThisSession) sessionStorage.setItem('zorva_workspace_unlocked_v1', '1');
  else sessionStorage.removeItem('zorva_workspace_unlocked_v1');
  const storage = createPlainFileStorage(fake.shell);
  const workspaceStore = createWorkspaceStore(storage);
  const services: AppServices = {
    storage,
    workspaceStore,
    myApps: createMyAppsStore(fake.shell, workspaceStore),
    pinnedBookmarks: createPinnedBookmarksStore(fake.shell, workspaceStore),
    sleep: async () => undefined,
  };
  render(
    <ShellProvider shell={fake.shell}>
      <AppTabsProvider>
        <App services={services} />
      </AppTabsProvider>
    </ShellProvider>,
  );
  return fs;
}

beforeEach(() => {
  ownReads = 0;
  // The member's one product, so that the start makes none.
  const product = { product_id: 'app-1', metadata: { id: 'app-1', name: 'App #1', phase: 'active' }, created_at: '', last_modified: '' };
  tables = new Map([['/rest/v1/workspace_product_settings', [product]]]);
  failOwnRead = false;
  forgetOwnProfile();
  vi.stubGlobal('fetch', vi.fn(fakeBackend));
  vi.spyOn(console, 'info').mockImplementation(() => undefined);
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  return () => vi.unstubAllGlobals();
});

describe("a new member's first start", () => {
  it('makes the first product once, in the hosted tables, never as a workspace folder', async () => {
    signedIn();
    tables.delete('/rest/v1/workspace_product_settings');
    const fs = startApp();
    expect(await screen.findByRole('button', { name: 'Account menu (desk)' }, { timeout: 10_000 })).toBeInTheDocument();
    const hostedProducts = tables.get('/rest/v1/workspace_product_settings') ?? [];
    expect(hostedProducts).toEqual([expect.objectContaining({ metadata: expect.objectContaining({ name: 'App #1', phase: 'active' }) })]);
    expect([...fs.folders, ...fs.files.keys()].filter((path) => path.startsWith(`${ROOT}/products`))).toEqual([]);
  }, 30_000);
});

describe('a fresh start of the window', () => {
  it.each([
    { stored: true, first: 'ZORVA Loading...', then: 'Account menu (desk)' },
    { stored: false, first: 'Welcome to the empire.', then: null },
  ])('with a stored session: $stored', async ({ stored, first, then }) => {
    if (stored) signedIn();
    else useBuildSettings({ SUPABASE_URL: BACKEND, SUPABASE_ANON_KEY: FAKE_ANON_KEY });
    // Whatever the window paints, in order, until it settles.
    const seen: string[] = [];
    const note = () => {
      const text = screen.queryByText('Welcome to the empire.') ? 'Welcome to the empire.' : screen.queryByText('ZORVA Loading...') ? 'ZORVA Loading...' : null;
      if (text && seen[seen.length - 1] !== text) seen.push(text);
    };
    const observer = new MutationObserver(note);
    observer.observe(document.body, { childList: true, subtree: true, characterData: true });
    startApp({ unlockedInThisSession: false });
    note();
    expect(seen[0]).toBe(first);
    if (then) expect(await screen.findByRole('button', { name: then }, { timeout: 10_000 })).toBeInTheDocument();
    else await waitFor(() => expect(screen.getByRole('button', { name: 'Create Account' })).toBeInTheDocument());
    observer.disconnect();
    note();
    expect(seen.includes('Welcome to the empire.')).toBe(!stored);
  }, 30_000);
});

describe("the member's own row", () => {
  it('is read once over a start of the app, however many places ask for it', async () => {
    signedIn();
    startApp();
    expect(await screen.findByRole('button', { name: 'Account menu (desk)' }, { timeout: 10_000 })).toBeInTheDocument();
    // The launcher, the stores and the social views ask after the first screen is up.
    await new Promise((resolve) => setTimeout(resolve, 1000));
    expect(ownReads).toBe(1);

    // A refreshed token reads the row afresh: changes made elsewhere (an admin flag) show then.
    await supabase.auth.refreshSession();
    await waitFor(() => expect(ownReads).toBe(2));
  }, 30_000);

  it('is read again after a change of the row or a new sign-in, never once signed out, and after a failed read', async () => {
    signedIn();
    const steps: { name: string; between: () => Promise<unknown> | void; reads: number }[] = [
      { name: 'nothing', between: () => undefined, reads: 0 },
      { name: 'a new workspace path', between: () => updateUserWorkspacePath(ACCOUNT, 'Elsewhere'), reads: 1 },
      { name: 'a sign-out', between: () => endHostedSession(), reads: 0 },
      { name: 'a sign-in', between: () => signedIn(), reads: 1 },
    ];
    await fetchUserByAuthUserId(ACCOUNT);
    for (const step of steps) {
      const before = ownReads;
      await step.between();
      await Promise.all([fetchUserByAuthUserId(ACCOUNT), readOwnProfile(ACCOUNT)]);
      expect(ownReads - before, step.name).toBe(step.reads);
    }

    forgetOwnProfile();
    failOwnRead = true;
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await expect(fetchUserByAuthUserId(ACCOUNT)).resolves.toBeNull();
    failOwnRead = false;
    await expect(fetchUserByAuthUserId(ACCOUNT)).resolves.toMatchObject({ id: ACCOUNT, username: 'desk' });
    expect(ownReads).toBe(5);
  });

  it('is not served for another account, and each reader gets its own copy', async () => {
    signedIn();
    const first = await fetchUserByAuthUserId(ACCOUNT);
    first!.username = 'changed here';
    expect((await fetchUserByAuthUserId(ACCOUNT))?.username).toBe('desk');
    expect(await fetchUserByAuthUserId('another-account')).toBeNull();
    expect(ownReads).toBe(1);
  });
});
