import { createHash } from 'node:crypto';
import { act, fireEvent, render, renderHook, screen } from '@testing-library/react';
import type { ReactNode } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { createFakeBridge, browserShell } from '../shell/testing/fakeBridge';
import { ShellProvider } from '../shell';
import { createMyAppsStore } from '../launcher';
import type { ProductRecord } from '../workspace';
import { AppMainShell } from './AppMainShell';
import { AppTabsProvider, useAppTabs } from './AppTabsProvider';
import { LEGACY_GLOBAL_TABS_KEY, LOCAL_TABS_PREFIX, loadTabSet, parseTabSet, saveTabSet, tabsKeyHash16, tabsPersistenceKey } from './tabSet';
import { DASHBOARD_TAB_ID } from './tabTypes';
import { tabContextLabel } from '../documents';
import { UserContext } from '../accounts';

const wrapper = ({ children }: { children: ReactNode }) => <AppTabsProvider>{children}</AppTabsProvider>;

describe('stored tab sets', () => {
  it('version 2 keeps only the overlay kinds it can restore, dashboard first', () => {
    const text = JSON.stringify({
      version: 2,
      dashboardTab: { id: 'x', kind: 'home', contextLabel: '', globalDeskLeaderboardOpen: true },
      tabs: [
        { id: 'zorva-notifications-full', kind: 'notifications', contextLabel: '' },
        { id: 'zorva-settings-main', kind: 'settings', contextLabel: '' },
        { id: 'c1', kind: 'chat', contextLabel: 'Chat' },
        { id: 'b', kind: 'browser', contextLabel: '' },
        { id: 'zorva-settings-main', kind: 'settings', contextLabel: 'dup' },
      ],
      activeTabId: 'gone',
    });
    const parsed = parseTabSet(text);
    expect(parsed?.dashboardTab).toEqual({ id: DASHBOARD_TAB_ID, kind: 'home', contextLabel: '' });
    expect(parsed?.tabs.map((t) => [t.id, t.kind])).toEqual([
      ['zorva-notifications-full', 'notifications'],
      ['zorva-settings-main', 'settings'],
      ['c1', 'workspace'],
    ]);
    expect(parsed?.activeTabId).toBe('zorva-notifications-full');
  });

  it('version 1 turns its first home tab into the dashboard', () => {
    const parsed = parseTabSet(
      JSON.stringify({
        version: 1,
        tabs: [
          { id: 'n1', kind: 'notes', contextLabel: 'Garden: Plan', notesEditorPath: 'docs/Plan.md', notesEditorProductId: '__zorva_llm_standalone__' },
          { id: 's', kind: 'settings', contextLabel: '' },
        ],
        activeTabId: 'n1',
      }),
    );
    expect(parsed?.dashboardTab).toMatchObject({ id: DASHBOARD_TAB_ID, kind: 'home', notesEditorPath: 'docs/Plan.md', notesEditorProductId: 'LLM' });
    expect(parsed?.tabs.map((t) => t.id)).toEqual(['s']);
    expect(parsed?.activeTabId).toBeNull();
  });

  it.each(['', '   ', 'not json', '{"version":3,"tabs":[]}', '{"version":2}'])('treats %j as absent', (text) => {
    expect(parseTabSet(text)).toBeNull();
  });

  it('hashes the key like the native file name does, first 8 bytes', async () => {
    const expected = createHash('sha256').update('C:/Users/a/ZORVAzorvaAuthUser:u1', 'utf8').digest('hex').slice(0, 16);
    await expect(tabsKeyHash16('  C:\\Users\\a\\ZORVAzorvaAuthUser:u1 ')).resolves.toBe(expected);
    expect(tabsPersistenceKey(' /w ', 'u1')).toBe('/wzorvaAuthUser:u1');
    expect(tabsPersistenceKey('/w', null)).toBe('/w');
    expect(tabsPersistenceKey('  ', 'u1')).toBeNull();
  });

  it('saves natively and locally; loads the native copy first, then the local one', async () => {
    const stored = new Map<string, string>();
    const fake = createFakeBridge({
      config_tabs_set: (args) => (stored.set(String(args.vaultFilePath), String(args.json)), null),
      config_tabs_get: (args) => stored.get(String(args.vaultFilePath)) ?? null,
    });
    const dashboard = { id: DASHBOARD_TAB_ID, kind: 'home', contextLabel: '', loyaltyRewardOpen: true };
    const tabs = [{ id: 'zorva-settings-main', kind: 'settings', contextLabel: '' }];
    await saveTabSet(fake.shell, '/w', dashboard, tabs, 'nope');
    const document = JSON.parse(stored.get('/w') ?? '');
    expect(document).toEqual({ version: 2, dashboardTab: { id: DASHBOARD_TAB_ID, kind: 'home', contextLabel: '' }, tabs, activeTabId: null });
    expect(localStorage.getItem(LOCAL_TABS_PREFIX + (await tabsKeyHash16('/w')))).toBe(stored.get('/w'));

    fake.handle('config_tabs_get', () => Promise.reject('disk gone'));
    await expect(loadTabSet(fake.shell, '/w')).resolves.toMatchObject({ tabs });
  });

  it('moves the older single tab set under the key once', async () => {
    const shell = browserShell();
    localStorage.setItem(LEGACY_GLOBAL_TABS_KEY, JSON.stringify({ version: 2, dashboardTab: null, tabs: [], activeTabId: null }));
    await expect(loadTabSet(shell, '/w')).resolves.toMatchObject({ tabs: [] });
    expect(localStorage.getItem(LEGACY_GLOBAL_TABS_KEY)).toBeNull();
    expect(localStorage.getItem(LOCAL_TABS_PREFIX + (await tabsKeyHash16('/w')))).not.toBeNull();
  });

  it('cuts long context labels', () => {
    expect(tabContextLabel('p1', 'Garden', 'Plan')).toBe('Garden: Plan');
    expect(tabContextLabel('LLM', 'LLM', ' ')).toBe('Doc');
    const long = tabContextLabel('p1', 'G', 'x'.repeat(300));
    expect(long).toHaveLength(200);
    expect(long.endsWith('…')).toBe(true);
  });
});

describe('tab model', () => {
  it('opens, activates and closes overlay tabs; the dashboard stays', () => {
    const { result } = renderHook(() => useAppTabs(), { wrapper });
    act(() => void result.current.addTab('notifications'));
    act(() => void result.current.addTab('settings', { settingsTargetItem: ' users ' }));
    expect(result.current.tabs.map((t) => t.id)).toEqual(['zorva-notifications-full', 'zorva-settings-main']);
    expect(result.current.activeTabId).toBe('zorva-settings-main');
    act(() => void result.current.addTab('notifications'));
    expect(result.current.tabs).toHaveLength(2);
    act(() => result.current.closeTab(DASHBOARD_TAB_ID));
    act(() => result.current.closeTab('zorva-notifications-full'));
    expect(result.current.activeTabId).toBe('zorva-settings-main');
    act(() => result.current.closeTab('zorva-settings-main'));
    expect(result.current.activeTabId).toBeNull();
    expect(result.current.closedStack.map((t) => t.id)).toEqual(['zorva-notifications-full', 'zorva-settings-main']);
  });

  it('other kinds show the dashboard, recall opens the panel', () => {
    const exitLedger = vi.fn();
    window.addEventListener('zorva-poly-terminal-exit-ledger', exitLedger);
    const { result } = renderHook(() => useAppTabs(), { wrapper });
    let id = '';
    act(() => void (id = result.current.addTab('chat')));
    expect(id).toBe(DASHBOARD_TAB_ID);
    act(() => void result.current.addTab('recall'));
    expect(result.current.recallPanelOpen).toBe(true);
    expect(exitLedger).toHaveBeenCalledTimes(2);
    window.removeEventListener('zorva-poly-terminal-exit-ledger', exitLedger);
  });

  it('fails outside its provider', () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    expect(() => renderHook(() => useAppTabs())).toThrow('useAppTabs must be used within AppTabsProvider');
  });
});

const product: ProductRecord = {
  id: 'app-1',
  name: 'App #1',
  phase: 'active',
  created_at: '',
  last_modified: '',
  tags: [],
  path: '/w/products/app-1',
  visibility: 'PRIVATE',
  icon_data_base64: null,
};

function renderShell(user: { id: string; is_admin: boolean; username: string; display_name: string } | null, shell = browserShell()) {
  const myApps = createMyAppsStore(shell);
  return render(
    <ShellProvider shell={shell}>
      <AppTabsProvider>
        <UserContext.Provider value={{ user: user as never, loading: false }}>
          <AppMainShell
            currentProduct={product}
            products={[product]}
            WorkspaceFilePath="/w"
            tabsPersistenceAccountId={null}
            tabPersistenceSessionReady
            onWorkspacePathChanged={() => undefined}
            launcherToast={null}
            setLauncherToast={() => undefined}
            railToast={null}
            setRailToast={() => undefined}
            titleBar={<div>title</div>}
            myApps={myApps}
          />
        </UserContext.Provider>
      </AppTabsProvider>
    </ShellProvider>,
  );
}

async function storeSet(tabs: object[]) {
  localStorage.setItem(
    LOCAL_TABS_PREFIX + (await tabsKeyHash16('/w')),
    JSON.stringify({ version: 2, dashboardTab: { id: DASHBOARD_TAB_ID, kind: 'home', contextLabel: '' }, tabs, activeTabId: tabs.length ? (tabs[0] as { id: string }).id : null }),
  );
}

describe('main shell', () => {
  it('closes a stored staff console for a member who is not staff', async () => {
    await storeSet([{ id: 'zorva-settings-main', kind: 'settings', contextLabel: '' }]);
    renderShell({ id: 'u1', is_admin: false, username: 'zed', display_name: 'zed' } as never);
    await vi.waitFor(async () => {
      const saved = JSON.parse(localStorage.getItem(LOCAL_TABS_PREFIX + (await tabsKeyHash16('/w'))) ?? '{}');
      expect(saved.tabs).toEqual([]);
    });
    expect(screen.queryByLabelText('Staff console')).toBeNull();
  });

  it('Escape closes the notifications overlay; Ctrl+W inside a text field does nothing', async () => {
    await storeSet([{ id: 'zorva-notifications-full', kind: 'notifications', contextLabel: '' }]);
    function Opener() {
      const tabs = useAppTabs();
      return (
        <button type="button" onClick={() => tabs.addTab('notifications')}>
          open
        </button>
      );
    }
    const shell = browserShell();
    render(
      <ShellProvider shell={shell}>
        <AppTabsProvider>
          <Opener />
          <UserContext.Provider value={{ user: null, loading: false }}>
            <AppMainShell
              currentProduct={product}
              products={[product]}
              WorkspaceFilePath="/w"
              tabsPersistenceAccountId={null}
              tabPersistenceSessionReady
              onWorkspacePathChanged={() => undefined}
              launcherToast={null}
              setLauncherToast={() => undefined}
              railToast={null}
              setRailToast={() => undefined}
              titleBar={<input aria-label="field" />}
              myApps={createMyAppsStore(shell)}
            />
          </UserContext.Provider>
        </AppTabsProvider>
      </ShellProvider>,
    );
    // Hydration shows the dashboard first, and saves the set it restored with the dashboard active.
    await vi.waitFor(() => expect(screen.getByRole('toolbar', { name: 'Dashboard' })).toBeInTheDocument());
    await vi.waitFor(async () => {
      const saved = JSON.parse(localStorage.getItem(LOCAL_TABS_PREFIX + (await tabsKeyHash16('/w'))) ?? '{}');
      expect(saved.activeTabId).toBeNull();
    });
    fireEvent.click(screen.getByText('open'));
    expect(await screen.findByLabelText('Notifications', { selector: 'div' })).toBeInTheDocument();
    fireEvent.keyDown(screen.getByLabelText('field'), { key: 'w', ctrlKey: true });
    expect(screen.getByLabelText('Notifications', { selector: 'div' })).toBeInTheDocument();
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.queryByLabelText('Notifications', { selector: 'div' })).toBeNull();
    fireEvent.click(screen.getByText('open'));
    fireEvent.keyDown(window, { key: 'w', ctrlKey: true });
    expect(screen.queryByLabelText('Notifications', { selector: 'div' })).toBeNull();
  });

  it("the launcher's RECALL entry opens the recall panel over the dashboard; the backdrop closes it", async () => {
    renderShell(null);
    const entry = await screen.findByRole('button', { name: 'RECALL' });
    expect(screen.queryByRole('button', { name: 'Close Recall panel' })).toBeNull();
    fireEvent.click(entry);
    expect(await screen.findByRole('button', { name: 'Send recall' })).toBeInTheDocument();
    expect(screen.getByRole('toolbar', { name: 'Dashboard' })).toBeInTheDocument();
    const backdrop = screen.getAllByRole('button', { name: 'Close Recall panel' }).find((button) => button.classList.contains('recall-backdrop'));
    fireEvent.click(backdrop as HTMLElement);
    expect(screen.queryByRole('button', { name: 'Send recall' })).toBeNull();
  });

  it('opens the leaderboard from the address and removes the parameter', async () => {
    window.history.replaceState(null, '', '/?leaderboard=1#x');
    renderShell(null);
    await vi.waitFor(() => expect(screen.getByRole('region', { name: 'Global desk leaderboard' })).toBeInTheDocument());
    expect(window.location.search).toBe('');
    expect(window.location.hash).toBe('#x');
    window.history.replaceState(null, '', '/');
  });
});
