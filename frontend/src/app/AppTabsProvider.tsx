import { createContext, useCallback, useContext, useMemo, useRef, useState, type ReactNode } from 'react';
import { dispatchPageEvent, PageEvent } from '../shell';
import {
  DASHBOARD_TAB_ID,
  NOTIFICATIONS_TAB_ID,
  SETTINGS_TAB_ID,
  defaultContextLabel,
  defaultDashboardTab,
  type AppTab,
} from './tabTypes';

const CLOSED_STACK_LIMIT = 40;

interface TabState {
  dashboardTab: AppTab;
  tabs: AppTab[];
  activeTabId: string | null;
  closedStack: AppTab[];
  recallPanelOpen: boolean;
}

export interface AppTabsModel extends TabState {
  addTab(kind: string, init?: Partial<AppTab>): string;
  closeTab(id: string): void;
  selectTab(id: string): void;
  showDashboard(): void;
  updateTab(id: string, patch: Partial<AppTab>): void;
  closeAllTabs(): void;
  closeOtherTabs(): void;
  reopenClosed(): void;
  reorderTabs(from: number, to: number): void;
  resetTabs(): void;
  hydrateTabs(dashboard: AppTab | null | undefined, tabs: AppTab[], active: string | null): void;
  openRecallPanel(): void;
  closeRecallPanel(): void;
  toggleRecallPanel(): void;
}

const initialState = (): TabState => ({
  dashboardTab: defaultDashboardTab(),
  tabs: [],
  activeTabId: null,
  closedStack: [],
  recallPanelOpen: false,
});

const pushClosed = (stack: AppTab[], closed: AppTab[]) => [...stack, ...closed].slice(-CLOSED_STACK_LIMIT);

const TabsContext = createContext<AppTabsModel | null>(null);

export function AppTabsProvider({ children }: { children: ReactNode }) {
  const [state, setState] = useState<TabState>(initialState);
  // Operations read the newest state, so that several calls in one handler compose.
  const current = useRef(state);
  const update = useCallback((change: (s: TabState) => TabState) => {
    const next = change(current.current);
    current.current = next;
    setState(next);
  }, []);

  const showDashboard = useCallback(() => {
    dispatchPageEvent(PageEvent.exitLedger);
    update((s) => ({ ...s, activeTabId: null }));
  }, [update]);

  const activateOrAppend = useCallback(
    (id: string, kind: string, init: Partial<AppTab>) => {
      update((s) => {
        const existing = s.tabs.find((t) => t.id === id);
        if (existing) {
          const target = typeof init.settingsTargetItem === 'string' && init.settingsTargetItem.trim() ? init.settingsTargetItem.trim() : undefined;
          const tabs = target && kind === 'settings' ? s.tabs.map((t) => (t.id === id ? { ...t, settingsTargetItem: target } : t)) : s.tabs;
          return { ...s, tabs, activeTabId: id };
        }
        const tab: AppTab = { ...init, id, kind, contextLabel: typeof init.contextLabel === 'string' ? init.contextLabel : defaultContextLabel(kind) };
        return { ...s, tabs: [...s.tabs, tab], activeTabId: id };
      });
    },
    [update],
  );

  const addTab = useCallback(
    (kind: string, init: Partial<AppTab> = {}): string => {
      if (kind === 'home') {
        update((s) => {
          const dashboard = { ...s.dashboardTab };
          const path = typeof init.notesEditorPath === 'string' ? init.notesEditorPath.trim() : '';
          const documentId = typeof init.notesEditorDocumentId === 'string' ? init.notesEditorDocumentId.trim() : '';
          if (path || documentId) {
            dashboard.notesEditorPath = path || undefined;
            dashboard.notesEditorDocumentId = documentId || undefined;
            dashboard.notesEditorProductId = init.notesEditorProductId ?? dashboard.notesEditorProductId;
          }
          if (typeof init.contextLabel === 'string') dashboard.contextLabel = init.contextLabel;
          return { ...s, dashboardTab: dashboard };
        });
        showDashboard();
        return DASHBOARD_TAB_ID;
      }
      if (kind === 'recall') {
        update((s) => ({ ...s, recallPanelOpen: true }));
        showDashboard();
        return DASHBOARD_TAB_ID;
      }
      if (kind === 'notifications') {
        activateOrAppend(NOTIFICATIONS_TAB_ID, 'notifications', init);
        return NOTIFICATIONS_TAB_ID;
      }
      if (kind === 'settings') {
        activateOrAppend(SETTINGS_TAB_ID, 'settings', init);
        return SETTINGS_TAB_ID;
      }
      showDashboard();
      return DASHBOARD_TAB_ID;
    },
    [update, showDashboard, activateOrAppend],
  );

  const closeTab = useCallback(
    (id: string) => {
      update((s) => {
        const index = s.tabs.findIndex((t) => t.id === id);
        if (id === DASHBOARD_TAB_ID || index < 0) return s;
        const tabs = s.tabs.filter((t) => t.id !== id);
        let activeTabId = s.activeTabId;
        if (activeTabId === id) activeTabId = index > 0 ? tabs[index - 1].id : (tabs[0]?.id ?? null);
        return { ...s, tabs, activeTabId, closedStack: pushClosed(s.closedStack, [s.tabs[index]]) };
      });
    },
    [update],
  );

  const model = useMemo<AppTabsModel>(
    () => ({
      ...state,
      addTab,
      closeTab,
      showDashboard,
      selectTab(id) {
        if (id === DASHBOARD_TAB_ID) return showDashboard();
        update((s) => (s.tabs.some((t) => t.id === id) ? { ...s, activeTabId: id } : s));
      },
      updateTab(id, patch) {
        update((s) => {
          const differs = (tab: AppTab) => Object.entries(patch).some(([k, v]) => v !== undefined && tab[k] !== v);
          if (id === DASHBOARD_TAB_ID) {
            if (!differs(s.dashboardTab)) return s;
            return { ...s, dashboardTab: { ...s.dashboardTab, ...patch, id: DASHBOARD_TAB_ID, kind: 'home' } };
          }
          const tab = s.tabs.find((t) => t.id === id);
          if (!tab || !differs(tab)) return s;
          return { ...s, tabs: s.tabs.map((t) => (t.id === id ? { ...t, ...patch } : t)) };
        });
      },
      closeAllTabs() {
        update((s) => ({ ...s, tabs: [], activeTabId: null, closedStack: pushClosed(s.closedStack, s.tabs) }));
      },
      closeOtherTabs() {
        update((s) => {
          const keep = s.tabs.filter((t) => t.id === s.activeTabId);
          const closed = s.tabs.filter((t) => t.id !== s.activeTabId);
          return { ...s, tabs: keep, closedStack: pushClosed(s.closedStack, closed) };
        });
      },
      reopenClosed() {
        update((s) => {
          const tab = s.closedStack[s.closedStack.length - 1];
          if (!tab) return s;
          const closedStack = s.closedStack.slice(0, -1);
          const discard =
            (tab.kind === 'home' && !tab.notesEditorPath && !tab.notesEditorDocumentId) || tab.kind === 'browser' || tab.kind === 'builders';
          if (discard) return { ...s, closedStack };
          const tabs = s.tabs.some((t) => t.id === tab.id) ? s.tabs : [...s.tabs, tab];
          return { ...s, tabs, activeTabId: tab.id, closedStack };
        });
      },
      reorderTabs(from, to) {
        update((s) => {
          if (from === to || from < 0 || to < 0 || from >= s.tabs.length || to >= s.tabs.length) return s;
          const tabs = [...s.tabs];
          const [moved] = tabs.splice(from, 1);
          tabs.splice(to, 0, moved);
          return { ...s, tabs };
        });
      },
      resetTabs() {
        update((s) => ({ ...initialState(), recallPanelOpen: s.recallPanelOpen }));
      },
      hydrateTabs(dashboard, tabs, active) {
        update((s) => {
          const dashboardTab = dashboard && dashboard.kind === 'home' ? { ...dashboard, id: DASHBOARD_TAB_ID } : defaultDashboardTab();
          const kept = tabs.filter((t) => t.kind === 'settings' || t.kind === 'notifications');
          const activeTabId =
            active === null || active === DASHBOARD_TAB_ID ? null : kept.some((t) => t.id === active) ? active : (kept[0]?.id ?? null);
          return { ...s, dashboardTab, tabs: kept, activeTabId, closedStack: [] };
        });
      },
      openRecallPanel: () => update((s) => ({ ...s, recallPanelOpen: true })),
      closeRecallPanel: () => update((s) => ({ ...s, recallPanelOpen: false })),
      toggleRecallPanel: () => update((s) => ({ ...s, recallPanelOpen: !s.recallPanelOpen })),
    }),
    [state, addTab, closeTab, showDashboard, update],
  );

  return <TabsContext.Provider value={model}>{children}</TabsContext.Provider>;
}

export function useAppTabs(): AppTabsModel {
  const model = useContext(TabsContext);
  if (!model) throw new Error('useAppTabs must be used within AppTabsProvider');
  return model;
}
