import { useCallback, useEffect, useRef, useState, type MutableRefObject, type ReactNode } from 'react';
import { isSupabaseConfigured } from '../backend';
import { myAppsStore as pageMyApps, type MyAppsStore } from '../launcher';
import { openExternalUrl, onPageEvent, PageEvent, useShell } from '../shell';
import { isStaffUser } from '../social';
import { safeLocalGet, type ProductRecord } from '../workspace';
import { setWorkspaceLocalStorageScope } from '../documents';
import { AppShellRow } from './AppShellRow';
import { useAppTabs } from './AppTabsProvider';
import { LEGACY_PRODUCT_TABS_PREFIX, loadTabSet, parseTabSet, saveTabSet, tabsPersistenceKey } from './tabSet';
import { DASHBOARD_TAB_ID, SETTINGS_TAB_ID } from './tabTypes';
import { useUser } from '../accounts';

export interface AppMainShellProps {
  currentProduct: ProductRecord | null;
  products: ProductRecord[];
  WorkspaceFilePath: string | null;
  tabsPersistenceAccountId: string | null;
  tabPersistenceSessionReady: boolean;
  onWorkspacePathChanged: () => void;
  showDashboardRef?: MutableRefObject<(() => void) | null>;
  launcherToast: string | null;
  setLauncherToast: (text: string | null) => void;
  railToast: string | null;
  setRailToast: (text: string | null) => void;
  titleBar: ReactNode;
  flushBeforeWorkspaceLogoutRef?: MutableRefObject<(() => Promise<void>) | null>;
  onWorkspaceLogout?: () => Promise<boolean>;
  myApps?: MyAppsStore;
  /** The `zorvaView` parameter as it was when the page started. */
  initialView?: string | null;
}

const VIEW_PARAMS_BROWSER = ['zorvaView', 'zorvaBrowserUrl', 'zorvaBrowserTitle', 'zorvaNoNavRail'];

function replaceQuery(remove: string[]): void {
  const url = new URL(window.location.href);
  for (const name of remove) url.searchParams.delete(name);
  window.history.replaceState(window.history.state, '', url.pathname + url.search + url.hash);
}

function inTextEntry(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement || target instanceof HTMLSelectElement) return true;
  return target.closest('[contenteditable="true"]') !== null || target.isContentEditable;
}

export function AppMainShell(props: AppMainShellProps) {
  const shell = useShell();
  const tabs = useAppTabs();
  const { user, loading: profileLoading } = useUser();
  const myApps = props.myApps ?? pageMyApps;
  const workspacePath = props.WorkspaceFilePath;
  const configured = isSupabaseConfigured();
  const sessionReady = props.tabPersistenceSessionReady;
  const key = tabsPersistenceKey(workspacePath, props.tabsPersistenceAccountId);
  const hydratedKeys = useRef(new Set<string>());
  const hydratedKey = useRef<string | null>(null);
  const tabsRef = useRef(tabs);
  tabsRef.current = tabs;
  const staff = isStaffUser(user);

  setWorkspaceLocalStorageScope(workspacePath);

  useEffect(() => {
    const check = () => {
      const path = window.location.pathname.toLowerCase().replace(/\/+$/, '');
      if (path === '/bulletins' || path === '/members') {
        window.history.replaceState(window.history.state, '', '/' + window.location.search + window.location.hash);
        tabsRef.current.showDashboard();
      }
    };
    check();
    window.addEventListener('popstate', check);
    return () => window.removeEventListener('popstate', check);
  }, []);

  useEffect(() => {
    if (props.showDashboardRef) props.showDashboardRef.current = tabs.showDashboard;
  }, [props.showDashboardRef, tabs.showDashboard]);

  const leaderboardRequest = useCallback(() => {
    const url = new URL(window.location.href);
    if (url.searchParams.get('leaderboard') !== '1') return;
    replaceQuery(['leaderboard']);
    tabsRef.current.showDashboard();
    tabsRef.current.updateTab(DASHBOARD_TAB_ID, { globalDeskLeaderboardOpen: true, loyaltyRewardOpen: false });
  }, []);

  // Tab hydration per workspace folder and account.
  useEffect(() => {
    if (!workspacePath || (configured && !sessionReady) || !key) return;
    if (hydratedKeys.current.has(key)) {
      hydratedKey.current = key;
      leaderboardRequest();
      return;
    }
    let cancelled = false;
    void (async () => {
      let found = await loadTabSet(shell, key);
      if (cancelled) return;
      if (!found && props.tabsPersistenceAccountId) {
        found = await loadTabSet(shell, workspacePath.trim());
        if (cancelled) return;
        if (found) await saveTabSet(shell, key, found.dashboardTab, found.tabs, found.activeTabId);
      }
      if (cancelled) return;
      if (found) {
        tabsRef.current.hydrateTabs(found.dashboardTab, found.tabs, null);
      } else {
        const legacy = props.currentProduct ? parseTabSet(safeLocalGet(LEGACY_PRODUCT_TABS_PREFIX + props.currentProduct.id)) : null;
        if (legacy) {
          tabsRef.current.hydrateTabs(legacy.dashboardTab, legacy.tabs, null);
          await saveTabSet(shell, key, legacy.dashboardTab, legacy.tabs, null);
        } else {
          tabsRef.current.resetTabs();
        }
      }
      if (cancelled) return;
      hydratedKeys.current.add(key);
      hydratedKey.current = key;
      leaderboardRequest();
    })();
    return () => {
      cancelled = true;
    };
    // The current product is read only as the last resort of a run.
  }, [workspacePath, props.tabsPersistenceAccountId, sessionReady, configured, key, shell, leaderboardRequest]);

  // Every change of the set is saved once it belongs to the hydrated key.
  useEffect(() => {
    if (!key || hydratedKey.current !== key || !sessionReady) return;
    void saveTabSet(shell, key, tabs.dashboardTab, tabs.tabs, tabs.activeTabId);
  }, [key, sessionReady, shell, tabs.dashboardTab, tabs.tabs, tabs.activeTabId]);

  // A reset of the preferences forgets the store's copy while the path may stay the same: read
  // the record again after each reset too.
  const [prefsResets, setPrefsResets] = useState(0);
  useEffect(() => onPageEvent(PageEvent.storagePrefsReset, () => setPrefsResets((n) => n + 1)), []);
  useEffect(() => {
    if (!workspacePath || (configured && !sessionReady)) return;
    void myApps.hydrate();
  }, [workspacePath, sessionReady, configured, myApps, prefsResets]);

  useEffect(() => {
    if (!props.flushBeforeWorkspaceLogoutRef) return;
    props.flushBeforeWorkspaceLogoutRef.current = async () => {
      const t = tabsRef.current;
      if (key) await saveTabSet(shell, key, t.dashboardTab, t.tabs, t.activeTabId);
      try {
        await myApps.flush();
      } catch (error) {
        console.error('[AppMainShell] flush MY APPS before logout failed:', error);
      }
    };
  }, [props.flushBeforeWorkspaceLogoutRef, key, shell, myApps]);

  // The view parameter, once per page.
  const viewHandled = useRef(false);
  useEffect(() => {
    if (viewHandled.current) return;
    const view = props.initialView ?? null;
    if (!view) {
      viewHandled.current = true;
      return;
    }
    if (view === 'browser') {
      viewHandled.current = true;
      const raw = (new URL(window.location.href).searchParams.get('zorvaBrowserUrl') ?? '').trim();
      if (raw) void openExternalUrl(/^https?:\/\//i.test(raw) ? raw : `https://${raw}`, shell);
      replaceQuery(VIEW_PARAMS_BROWSER);
      tabs.showDashboard();
    } else if (['chat', 'notes', 'email', 'terminal'].includes(view)) {
      if (props.products.length === 0 || !props.currentProduct) return;
      viewHandled.current = true;
      replaceQuery(['zorvaView', 'zorvaNoNavRail']);
      tabs.showDashboard();
    } else if (view === 'settings') {
      if (configured && profileLoading) return;
      viewHandled.current = true;
      replaceQuery(['zorvaView', 'zorvaNoNavRail']);
      if (staff) tabs.addTab('settings');
      else {
        props.setRailToast('Admin access only.');
        tabs.showDashboard();
      }
    } else {
      viewHandled.current = true;
    }
  }, [props, tabs, shell, configured, profileLoading, staff]);

  const onOpenAppSettings = useCallback(
    (options: { targetItem?: string } = {}) => {
      if (!staff) {
        props.setLauncherToast('Admin access only.');
        return;
      }
      const target = options.targetItem?.trim();
      tabs.addTab('settings', target ? { settingsTargetItem: target } : {});
    },
    [staff, props, tabs],
  );

  // Staff guard: a member who is not staff never keeps a staff console tab.
  useEffect(() => {
    if (profileLoading || staff) return;
    const consoles = tabs.tabs.filter((tab) => tab.kind === 'settings' || tab.id === SETTINGS_TAB_ID);
    if (consoles.length === 0) return;
    const wasActive = consoles.some((tab) => tab.id === tabs.activeTabId);
    for (const tab of consoles) tabs.closeTab(tab.id);
    if (wasActive) tabs.showDashboard();
  }, [profileLoading, staff, tabs]);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if ((event.ctrlKey || event.metaKey) && !event.altKey && event.key.toLowerCase() === 'w' && !inTextEntry(event.target)) {
        event.preventDefault();
        const active = tabsRef.current.activeTabId;
        if (active) tabsRef.current.closeTab(active);
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  return (
    <AppShellRow
      currentProduct={props.currentProduct}
      products={props.products}
      onOpenAppSettings={onOpenAppSettings}
      launcherToast={props.launcherToast}
      onLauncherToast={props.setLauncherToast}
      railToast={props.railToast}
      titleBar={props.titleBar}
      onWorkspaceLogout={props.onWorkspaceLogout}
      onWorkspacePathChanged={props.onWorkspacePathChanged}
    />
  );
}
