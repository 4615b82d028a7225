import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { useBuildSettings } from '../test/settings';
import { createMyAppsStore } from '../launcher';
import { dispatchPageEvent, PageEvent, ShellProvider } from '../shell';
import { createFakeBridge, type FakeBridge } from '../shell/testing/fakeBridge';
import { attachMemoryFs, type MemoryFs } from '../shell/testing/memoryFs';
import {
  createPlainFileStorage,
  type ProductRecord,
  createPinnedBookmarksStore,
  createWorkspaceStore,
  type WorkspaceStore,
} from '../workspace';
import { App, type AppServices } from './App';
import { AppTabsProvider } from './AppTabsProvider';

const ROOT = '/home/u/Documents/ZORVA';

let fake: FakeBridge;
let fs: MemoryFs;

function services(overrides: Partial<WorkspaceStore> = {}): AppServices {
  const storage = createPlainFileStorage(fake.shell);
  const workspaceStore = { ...createWorkspaceStore(storage), ...overrides };
  return {
    storage,
    workspaceStore,
    myApps: createMyAppsStore(fake.shell, workspaceStore),
    pinnedBookmarks: createPinnedBookmarksStore(fake.shell, workspaceStore),
    sleep: async () => undefined,
  };
}

function renderApp(appServices: AppServices) {
  return render(
    <ShellProvider shell={fake.shell}>
      <AppTabsProvider>
        <App services={appServices} />
      </AppTabsProvider>
    </ShellProvider>,
  );
}

const unlockWith = (path: string) => {
  localStorage.setItem('zorva_workspace_path', path);
  sessionStorage.setItem('zorva_workspace_unlocked_v1', '1');
};

beforeEach(() => {
  // The gate's own logic, without a hosted backend.
  useBuildSettings({ SUPABASE_URL: '' });
  fake = createFakeBridge({
    'plugin:global-shortcut|register': () => null,
    'plugin:global-shortcut|unregister': () => null,
    config_tabs_get: () => null,
    config_tabs_set: () => null,
  });
  fs = attachMemoryFs(fake);
  vi.spyOn(console, 'info').mockImplementation(() => undefined);
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});

describe('session gate', () => {
  it('a locked window shows the welcome screen', () => {
    renderApp(services());
    expect(screen.getByText('Welcome to the empire.')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Create Account' })).toBeInTheDocument();
  });

  it('an unlocked window loads the products, creating the first one, and shows the launcher', async () => {
    fs.write(`${ROOT}/settings.json`, '{}');
    unlockWith(ROOT);
    renderApp(services());
    expect(screen.getByText('ZORVA Loading...')).toBeInTheDocument();
    expect(await screen.findByRole('toolbar', { name: 'Dashboard' })).toBeInTheDocument();
    expect(fs.exists(`${ROOT}/products/app-1/settings.json`)).toBe(true);
    await vi.waitFor(() => expect(localStorage.getItem('zorva_last_product')).toBe('app-1'));
  });

  it('retries a failing load and succeeds on the third attempt', async () => {
    unlockWith(ROOT);
    const product = { id: 'p', name: 'P', last_modified: '', path: `${ROOT}/products/p` } as ProductRecord;
    const getProducts = vi
      .fn<() => Promise<ProductRecord[]>>()
      .mockRejectedValueOnce(new Error('disk busy'))
      .mockRejectedValueOnce(new Error('disk busy'))
      .mockResolvedValue([product]);
    const appServices = services({ getProducts });
    const sleep = vi.fn(async () => undefined);
    appServices.sleep = sleep;
    renderApp(appServices);
    expect(await screen.findByRole('toolbar', { name: 'Dashboard' })).toBeInTheDocument();
    expect(sleep.mock.calls).toEqual([[500], [1000]]);
  });

  it('three failures show the failure screen with the last message', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    unlockWith(ROOT);
    let n = 0;
    renderApp(services({ getProducts: async () => Promise.reject(new Error(`failure ${++n}`)) }));
    expect(await screen.findByText('Could not start the workspace.')).toBeInTheDocument();
    expect(screen.getByRole('alert')).toHaveTextContent('failure 3');
    expect(screen.getByTitle(ROOT)).toBeInTheDocument();
  });

  it('the failure screen offers another try and a log-out; folder failures read as a sentence', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    unlockWith(ROOT);
    fs.write(`${ROOT}/products/p/settings.json`, '{"name":"P"}');
    let failing = true;
    const realStore = createWorkspaceStore(createPlainFileStorage(fake.shell));
    renderApp(
      services({
        getProducts: async () => (failing ? Promise.reject('Operation not permitted (os error 1)') : realStore.getProducts()),
      }),
    );
    expect(await screen.findByText('Could not start the workspace.')).toBeInTheDocument();
    expect(screen.getByRole('alert')).toHaveTextContent(/^Could not use the workspace folder\. .*\.$/);
    expect(screen.getByRole('alert')).not.toHaveTextContent('os error');
    failing = false;
    fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
    expect(await screen.findByRole('toolbar', { name: 'Dashboard' })).toBeInTheDocument();

    failing = true;
    cleanup();
    renderApp(services({ getProducts: async () => Promise.reject(new Error('still failing')) }));
    fireEvent.click(await screen.findByRole('button', { name: 'Log out' }));
    expect(await screen.findByText('Welcome to the empire.')).toBeInTheDocument();
    expect(localStorage.getItem('zorva_workspace_path')).toBeNull();
  });

  it('without a stored workspace path the load fails with its message', async () => {
    sessionStorage.setItem('zorva_workspace_unlocked_v1', '1');
    renderApp(services());
    expect(await screen.findByRole('alert')).toHaveTextContent('Workspace path is not set.');
  });

  it('an open-file request from an older version is removed and explained', async () => {
    unlockWith(ROOT);
    fs.write(`${ROOT}/products/a/settings.json`, '{"name":"A"}');
    localStorage.setItem('zorva_open_file_on_launch', JSON.stringify({ path: '/x.md' }));
    renderApp(services());
    expect(await screen.findByText('The standalone file explorer has been removed.')).toBeInTheDocument();
    expect(localStorage.getItem('zorva_open_file_on_launch')).toBeNull();
  });

  it('log out clears the workspace, the unlock and the stores, and locks the window', async () => {
    unlockWith(ROOT);
    fs.write(`${ROOT}/products/a/settings.json`, '{"name":"A"}');
    localStorage.setItem('zorva_dashboard_my_apps_v1__u_someone', '{}');
    renderApp(services());
    fireEvent.click(await screen.findByRole('button', { name: 'Account menu (Account)' }));
    expect(screen.getAllByRole('menuitem').map((item) => item.textContent)).toEqual(['Profile', 'Logout']);
    fireEvent.click(screen.getByRole('menuitem', { name: 'Logout' }));
    expect(await screen.findByText('Welcome to the empire.')).toBeInTheDocument();
    expect(localStorage.getItem('zorva_workspace_path')).toBeNull();
    expect(sessionStorage.getItem('zorva_workspace_unlocked_v1')).toBeNull();
    expect(localStorage.getItem('zorva_dashboard_my_apps_v1__u_someone')).toBeNull();
    // The flush saved the tab set before leaving.
    expect(fake.calls.some((c) => c.cmd === 'config_tabs_set')).toBe(true);
  });

  it('keeps the stored launcher apps through a preferences reset and a log-out', async () => {
    unlockWith(ROOT);
    fs.write(`${ROOT}/settings.json`, JSON.stringify({ dashboard_my_apps_json_v1: { zorva_keys: ['recall', 'journal'], web_app_ids: [] } }));
    fs.write(`${ROOT}/products/a/settings.json`, '{"name":"A"}');
    const appServices = services();
    renderApp(appServices);
    const menu = await screen.findByRole('button', { name: 'Account menu (Account)' });
    await vi.waitFor(() => expect(appServices.myApps.isLoaded()).toBe(true));
    // What a change of the workspace folder does, on the same folder.
    act(() => {
      appServices.myApps.forget();
      dispatchPageEvent(PageEvent.storagePrefsReset);
    });
    fireEvent.click(menu);
    fireEvent.click(screen.getByRole('menuitem', { name: 'Logout' }));
    expect(await screen.findByText('Welcome to the empire.')).toBeInTheDocument();
    const settings = JSON.parse(fs.read(`${ROOT}/settings.json`) ?? "{}") as { dashboard_my_apps_json_v1: unknown };
    expect(settings.dashboard_my_apps_json_v1).toEqual({ zorva_keys: ['recall', 'journal'], web_app_ids: [] });
  });

  it('removes the keys older versions left at start', () => {
    localStorage.setItem('zorva_Workspace_file_path', 'x');
    localStorage.setItem('zorva_llm_rate_backoff_v1', 'x');
    sessionStorage.setItem('zorva_plain_root_scaffold_session_v1', 'x');
    renderApp(services());
    expect(localStorage.getItem('zorva_Workspace_file_path')).toBeNull();
    expect(localStorage.getItem('zorva_llm_rate_backoff_v1')).toBeNull();
    expect(sessionStorage.getItem('zorva_plain_root_scaffold_session_v1')).toBeNull();
  });
});
