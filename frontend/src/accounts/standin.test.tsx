// Account flows against a real hosted backend (the local stand-in in CI). They run only when
// ZORVA_BACKEND_URL and ZORVA_BACKEND_ANON_KEY are set, and skip otherwise.
import { fireEvent, render, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { useBuildSettings } from '../test/settings';
import { createClient } from '@supabase/supabase-js';
import { anonKey, backendUrl, emailDomain, serviceKey } from '../test/standin';
import { App, createAccountDeps, type AppServices, AppTabsProvider } from '../app';
import { resetSupabaseClient, supabase, supabaseClientsCreated } from '../backend';
import { createMyAppsStore } from '../launcher';
import { ShellProvider } from '../shell';
import { createFakeBridge, type FakeBridge } from '../shell/testing/fakeBridge';
import { attachMemoryFs, type MemoryFs } from '../shell/testing/memoryFs';
import { createPlainFileStorage, createPinnedBookmarksStore, createWorkspaceStore } from '../workspace';
import { endHostedSession, logIn, signUp, type AccountDeps } from './authFlows';
import { restartHostedClient } from './session';
import { checkUsernameAvailabilityDetailed, fetchUserByAuthUserId, updateProfile } from './cloudAccount';

const PASSWORD = 'correct-horse-9';

const serviceClient = () => createClient(backendUrl, serviceKey(), { auth: { persistSession: false, autoRefreshToken: false } });

const uniqueName = (prefix: string) => `${prefix}_${Date.now().toString(36)}${Math.floor(Math.random() * 1e4)}`.slice(0, 20);

let fake: FakeBridge;
let fs: MemoryFs;
let deps: AccountDeps & { services: AppServices };

describe.skipIf(!backendUrl || !anonKey)('accounts against the hosted backend', () => {
  beforeEach(async () => {
    useBuildSettings({ SUPABASE_URL: backendUrl, SUPABASE_ANON_KEY: anonKey, AUTH_EMAIL_DOMAIN: emailDomain, OWNER_ACCOUNT_ID: process.env.ZORVA_OWNER_ACCOUNT_ID ?? '' });
    fake = createFakeBridge({
      'plugin:global-shortcut|register': () => null,
      'plugin:global-shortcut|unregister': () => null,
      config_tabs_get: () => null,
      config_tabs_set: () => null,
    });
    fs = attachMemoryFs(fake);
    const storage = createPlainFileStorage(fake.shell);
    const workspaceStore = createWorkspaceStore(storage);
    const myApps = createMyAppsStore(fake.shell, workspaceStore);
    const pinnedBookmarks = createPinnedBookmarksStore(fake.shell, workspaceStore);
    deps = {
      ...createAccountDeps(fake.shell, { storage, myApps, pinnedBookmarks }),
      services: { storage, workspaceStore, myApps, pinnedBookmarks, sleep: async () => undefined },
    };
    vi.spyOn(console, 'info').mockImplementation(() => undefined);
    resetSupabaseClient();
  });

  it('signs up a member with a synthetic address, a profile and a workspace folder', async () => {
    const name = uniqueName('Trader');
    await signUp({ username: name, password: PASSWORD, photo: null }, deps);
    const { data } = await supabase.auth.getUser();
    expect(data.user?.email).toBe(`${name.toLowerCase()}@${emailDomain}`);
    const profile = await fetchUserByAuthUserId(data.user?.id ?? '');
    expect(profile).toMatchObject({
      id: data.user?.id,
      username: name.toLowerCase(),
      display_name: name.toLowerCase(),
      workspace_path: `Documents/ZORVA/accounts/${data.user?.id}`,
    });
    const folder = `/home/u/Documents/ZORVA/accounts/${data.user?.id}`;
    expect(localStorage.getItem('zorva_workspace_path')).toBe(folder);
    expect(fs.exists(`${folder}/products/app-1/settings.json`)).toBe(true);
    expect(sessionStorage.getItem('zorva_workspace_unlocked_v1')).toBe('1');
    await expect(checkUsernameAvailabilityDetailed(name)).resolves.toEqual({ status: 'taken' });
    await expect(checkUsernameAvailabilityDetailed(name, profile?.id)).resolves.toEqual({ status: 'available' });
  });

  it('refuses a taken username before creating another account', async () => {
    const name = uniqueName('dup');
    await signUp({ username: name, password: PASSWORD, photo: null }, deps);
    await supabase.auth.signOut();
    await expect(signUp({ username: name.toUpperCase(), password: PASSWORD, photo: null }, deps)).rejects.toThrow('That username is already taken.');
  });

  it('logs in, and refuses a username the profile no longer carries', async () => {
    const name = uniqueName('desk_one');
    await signUp({ username: name, password: PASSWORD, photo: null }, deps);
    await supabase.auth.signOut();
    await logIn({ username: name, password: PASSWORD }, deps);
    const { data: session } = await supabase.auth.getSession();
    const accountId = session.session?.user.id ?? '';
    expect(accountId).not.toBe('');

    // The profile moves on to another name while the sign-in address stays (an account changed
    // before names and addresses moved together; members cannot write the name themselves).
    const renamed = uniqueName('desk_two');
    const { error } = await serviceClient().from('users').update({ username: renamed }).eq('id', accountId);
    expect(error).toBeNull();
    await supabase.auth.signOut();
    await expect(logIn({ username: name, password: PASSWORD }, deps)).rejects.toThrow(
      `Your username is @${renamed}. Sign in with that handle — @${name} is no longer valid.`,
    );
    const { data: after } = await supabase.auth.getSession();
    expect(after.session).toBeNull();
  });

  it('signs up, out and in again on the one hosted client, and reads no profile once signed out', async () => {
    const name = uniqueName('one');
    await signUp({ username: name, password: PASSWORD, photo: null }, deps);
    // From here on: the client the page made for this test, and no other.
    const warned = vi.spyOn(console, 'warn');
    const logged = vi.spyOn(console, 'error');
    const made = supabaseClientsCreated();
    const { data } = await supabase.auth.getSession();
    const accountId = data.session?.user.id ?? '';
    await endHostedSession();
    restartHostedClient();
    await expect(fetchUserByAuthUserId(accountId)).resolves.toBeNull();
    await expect(logIn({ username: name, password: 'wrong-password' }, deps)).rejects.toThrow('Invalid login credentials');
    await logIn({ username: name, password: PASSWORD }, deps);
    restartHostedClient();
    await expect(fetchUserByAuthUserId(accountId)).resolves.toMatchObject({ username: name.toLowerCase() });
    expect(supabaseClientsCreated()).toBe(made);
    expect(warned.mock.calls.filter((call) => String(call[0]).includes('Multiple GoTrueClient'))).toEqual([]);
    expect(logged.mock.calls).toEqual([]);
  });

  it('a wrong password shows the backend message and leaves no session', async () => {
    const name = uniqueName('pw');
    await signUp({ username: name, password: PASSWORD, photo: null }, deps);
    await supabase.auth.signOut();
    await expect(logIn({ username: name, password: 'wrong-password' }, deps)).rejects.toThrow();
    const { data } = await supabase.auth.getSession();
    expect(data.session).toBeNull();
  });

  it('stores a chosen picture as <id>.<type> with a changing address', async () => {
    const name = uniqueName('pic');
    // Node's own File: the test's fetch cannot send the DOM stand-in's file objects.
    const { File: NodeFile } = await import('node:buffer');
    const photo = new NodeFile([new Uint8Array([82, 73, 70, 70, 0, 0, 0, 0, 87, 69, 66, 80])], 'me.webp', { type: 'image/webp' }) as unknown as File;
    await signUp({ username: name, password: PASSWORD, photo }, deps);
    const { data } = await supabase.auth.getUser();
    const profile = await fetchUserByAuthUserId(data.user?.id ?? '');
    expect(profile?.avatar_url).toMatch(new RegExp(`/avatars/${data.user?.id}\\.webp[?&]v=\\d+$`));
  });

  it('a new username moves the sign-in address, and the old one no longer logs in', async () => {
    const name = uniqueName('old');
    await signUp({ username: name, password: PASSWORD, photo: null }, deps);
    const { data } = await supabase.auth.getUser();
    const id = data.user?.id ?? '';
    const next = uniqueName('New');
    const result = await updateProfile({ userId: id, username: next, currentUsernameLower: name.toLowerCase(), location: '  Lisbon  ' });
    expect(result.usernameChanged).toBe(true);
    expect(result.user).toMatchObject({ username: next.toLowerCase(), display_name: next.toLowerCase(), location: 'Lisbon' });
    const { data: moved } = await supabase.auth.getUser();
    expect(moved.user?.email).toBe(`${next.toLowerCase()}@${emailDomain}`);
    await supabase.auth.signOut();
    await expect(logIn({ username: name, password: PASSWORD }, deps)).rejects.toThrow();
    await logIn({ username: next, password: PASSWORD }, deps);
    // The same name in another case is no change at all.
    const same = await updateProfile({ userId: id, username: next.toUpperCase(), currentUsernameLower: next, location: null });
    expect(same.usernameChanged).toBe(false);
  });

  it('a picture that cannot be stored leaves the new name and the sign-in address together', async () => {
    const name = uniqueName('pict');
    await signUp({ username: name, password: PASSWORD, photo: null }, deps);
    const { data } = await supabase.auth.getUser();
    const id = data.user?.id ?? '';
    const next = uniqueName('Moved');
    const { File: NodeFile } = await import('node:buffer');
    const photo = new NodeFile([new Uint8Array([137, 80, 78, 71])], 'me.png', { type: 'image/png' }) as unknown as File;
    const bucket = supabase.storage.from('avatars');
    vi.spyOn(supabase.storage, 'from').mockReturnValue(
      Object.assign(Object.create(bucket), { upload: async () => ({ data: null, error: new Error('The storage is full') }) }),
    );
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await expect(updateProfile({ userId: id, username: next, currentUsernameLower: name.toLowerCase(), location: null, avatar_file: photo })).rejects.toThrow(
      'The storage is full',
    );
    vi.mocked(supabase.storage.from).mockRestore();
    const profile = await fetchUserByAuthUserId(id);
    const { data: account } = await supabase.auth.getUser();
    expect(`${profile?.username}@${emailDomain}`).toBe(account.user?.email);
    await supabase.auth.signOut();
    await logIn({ username: profile?.username ?? '', password: PASSWORD }, deps);
  });

  const renderGate = () =>
    render(
      <ShellProvider shell={fake.shell}>
        <AppTabsProvider>
          <App services={deps.services} />
        </AppTabsProvider>
      </ShellProvider>,
    );

  it('the session gate moves an older shared workspace path to the per-account folder', async () => {
    const name = uniqueName('older');
    await signUp({ username: name, password: PASSWORD, photo: null }, deps);
    const { data } = await supabase.auth.getUser();
    const id = data.user?.id ?? '';
    const { error } = await supabase.from('users').update({ workspace_path: 'Documents/ZORVA' }).eq('id', id);
    expect(error).toBeNull();
    localStorage.setItem('zorva_workspace_path', '/home/u/Documents/ZORVA');
    fs.write('/home/u/Documents/ZORVA/settings.json', '{}');
    renderGate();
    await vi.waitFor(async () => expect((await fetchUserByAuthUserId(id))?.workspace_path).toBe(`Documents/ZORVA/accounts/${id}`), { timeout: 10_000 });
    await vi.waitFor(() => expect(localStorage.getItem('zorva_workspace_path')).toBe(`/home/u/Documents/ZORVA/accounts/${id}`), { timeout: 10_000 });
  }, 30_000);

  it('the session gate keeps a folder the member chose elsewhere', async () => {
    const name = uniqueName('chooser');
    await signUp({ username: name, password: PASSWORD, photo: null }, deps);
    const chosen = '/home/u/elsewhere';
    fs.write(`${chosen}/products/mine/settings.json`, '{"name":"Mine"}');
    localStorage.setItem('zorva_workspace_path', chosen);
    renderGate();
    expect(await screen.findByRole('toolbar', { name: 'Dashboard' }, { timeout: 10_000 })).toBeInTheDocument();
    await new Promise((resolve) => setTimeout(resolve, 500));
    expect(localStorage.getItem('zorva_workspace_path')).toBe(chosen);
  }, 30_000);

  it('an existing session opens the application and log-out clears everything', async () => {
    const name = uniqueName('gate');
    await signUp({ username: name, password: PASSWORD, photo: null }, deps);
    sessionStorage.clear();
    render(
      <ShellProvider shell={fake.shell}>
        <AppTabsProvider>
          <App services={deps.services} />
        </AppTabsProvider>
      </ShellProvider>,
    );
    const menu = await screen.findByRole('button', { name: `Account menu (${name.toLowerCase()})` }, { timeout: 10_000 });
    fireEvent.click(menu);
    fireEvent.click(screen.getByRole('menuitem', { name: 'Logout' }));
    expect(await screen.findByText('Welcome to the empire.', {}, { timeout: 10_000 })).toBeInTheDocument();
    const { data } = await supabase.auth.getSession();
    expect(data.session).toBeNull();
    expect(localStorage.getItem('zorva_workspace_path')).toBeNull();
    expect(sessionStorage.getItem('zorva_workspace_unlocked_v1')).toBeNull();
    expect(Object.keys(localStorage).filter((key) => key.startsWith('sb-'))).toEqual([]);
  }, 30_000);
});

describe('log-in checks before sending', () => {
  it.each([
    [{ username: '  ', password: 'x' }, 'Enter your username.'],
    [{ username: 'desk', password: '' }, 'Enter your password.'],
  ])('%j', async (input, message) => {
    // Refused before anything is sent, so the device is never touched.
    const untouched = { setUpNewMember: vi.fn(), adoptMember: vi.fn() };
    await expect(logIn(input, untouched)).rejects.toThrow(message);
    expect(untouched.adoptMember).not.toHaveBeenCalled();
  });
});
