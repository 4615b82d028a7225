// The stored form of a tab set: per workspace folder and account, natively and in local storage.
import type { Shell } from '../shell';
import { LLM_PRODUCT_ID, LLM_STANDALONE_PRODUCT_ID, safeLocalGet, safeLocalSet } from '../workspace';
import {
  ACCEPTED_KINDS,
  DASHBOARD_TAB_ID,
  defaultDashboardTab,
  stripOverlayFlags,
  type AppTab,
} from './tabTypes';

export interface TabSetDocument {
  version: 2;
  dashboardTab: AppTab;
  tabs: AppTab[];
  activeTabId: string | null;
}

export const LOCAL_TABS_PREFIX = 'zorva_app_tabs_global_v2_';
export const LEGACY_GLOBAL_TABS_KEY = 'zorva_app_tabs_global_v1';
export const LEGACY_PRODUCT_TABS_PREFIX = 'zorva_app_tabs_v2_';

const KIND_MAP: Record<string, string> = {
  notes: 'home',
  chat: 'workspace',
  product: 'workspace',
  feed: 'builders',
  updates: 'builders',
  members: 'builders',
};

export function normalizeStoredTab(value: unknown): AppTab | null {
  if (!value || typeof value !== 'object' || Array.isArray(value)) return null;
  const raw = value as Record<string, unknown>;
  if (typeof raw.id !== 'string' || !raw.id.trim() || typeof raw.kind !== 'string' || raw.kind === 'post_update') return null;
  if (typeof raw.contextLabel !== 'string') return null;
  const kind = KIND_MAP[raw.kind] ?? raw.kind;
  if (kind === 'browser' || !ACCEPTED_KINDS.includes(kind)) return null;
  const tab = JSON.parse(JSON.stringify(raw)) as AppTab;
  tab.kind = kind;
  if ('homePendingNewFileModal' in tab) {
    if (tab.pendingNewFileModal === undefined) tab.pendingNewFileModal = tab.homePendingNewFileModal as boolean;
    delete tab.homePendingNewFileModal;
  }
  if (tab.notesEditorProductId === LLM_STANDALONE_PRODUCT_ID) tab.notesEditorProductId = LLM_PRODUCT_ID;
  return tab;
}

const holdsDocument = (tab: AppTab) => Boolean(tab.notesEditorPath || tab.notesEditorDocumentId);

function distinctById(tabs: AppTab[]): AppTab[] {
  const seen = new Set<string>();
  return tabs.filter((tab) => (seen.has(tab.id) ? false : (seen.add(tab.id), true)));
}

export function parseTabSet(text: string | null | undefined): TabSetDocument | null {
  if (!text || !text.trim()) return null;
  let data: unknown;
  try {
    data = JSON.parse(text);
  } catch {
    return null;
  }
  if (!data || typeof data !== 'object') return null;
  const doc = data as Record<string, unknown>;
  if (!Array.isArray(doc.tabs)) return null;
  if (doc.version === 2) {
    const dashboard = normalizeStoredTab(doc.dashboardTab);
    const dashboardTab = dashboard && dashboard.kind === 'home' ? stripOverlayFlags({ ...dashboard, id: DASHBOARD_TAB_ID }) : defaultDashboardTab();
    const tabs = distinctById(
      doc.tabs
        .map(normalizeStoredTab)
        .filter((tab): tab is AppTab => tab !== null)
        .filter((tab) => tab.kind !== 'home' || (holdsDocument(tab) && tab.id !== DASHBOARD_TAB_ID)),
    );
    const active = typeof doc.activeTabId === 'string' ? doc.activeTabId : null;
    const activeTabId = active === null ? null : tabs.some((t) => t.id === active) ? active : (tabs[0]?.id ?? null);
    return { version: 2, dashboardTab, tabs, activeTabId };
  }
  if (doc.version === 1) {
    const all = doc.tabs.map(normalizeStoredTab).filter((tab): tab is AppTab => tab !== null);
    if (all.length === 0) return null;
    let active: string | null = typeof doc.activeTabId === 'string' && all.some((t) => t.id === doc.activeTabId) ? doc.activeTabId : all[0].id;
    const firstHome = all.find((tab) => tab.kind === 'home');
    const dashboardTab = firstHome ? stripOverlayFlags({ ...firstHome, id: DASHBOARD_TAB_ID }) : defaultDashboardTab();
    const tabs = distinctById(all.filter((tab) => tab !== firstHome));
    if (firstHome && active === firstHome.id) active = null;
    if (active !== null && !tabs.some((t) => t.id === active)) active = tabs[0]?.id ?? null;
    return { version: 2, dashboardTab, tabs, activeTabId: active };
  }
  return null;
}

/** First 8 bytes of SHA-256 over the key (trimmed, "\" as "/"), as 16 hexadecimal digits. */
export async function tabsKeyHash16(key: string): Promise<string> {
  const bytes = new TextEncoder().encode(key.trim().replace(/\\/g, '/'));
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
  return [...digest.slice(0, 8)].map((b) => b.toString(16).padStart(2, '0')).join('');
}

export function tabsPersistenceKey(workspacePath: string | null | undefined, accountId: string | null | undefined): string | null {
  const path = (workspacePath ?? '').trim();
  if (!path) return null;
  const account = (accountId ?? '').trim();
  return account ? `${path}zorvaAuthUser:${account}` : path;
}

export async function saveTabSet(shell: Shell, key: string, dashboard: AppTab, tabs: AppTab[], active: string | null): Promise<void> {
  if (!key.trim()) return;
  const document: TabSetDocument = {
    version: 2,
    dashboardTab: stripOverlayFlags(dashboard),
    tabs,
    activeTabId: active !== null && tabs.some((t) => t.id === active) ? active : null,
  };
  const json = JSON.stringify(document);
  if (shell.isInShell()) {
    try {
      await shell.invoke('config_tabs_set', { vaultFilePath: key, json });
    } catch {
      // The local copy carries the set on its own.
    }
  }
  safeLocalSet(LOCAL_TABS_PREFIX + (await tabsKeyHash16(key)), json);
}

export async function loadTabSet(shell: Shell, key: string): Promise<TabSetDocument | null> {
  if (!key.trim()) return null;
  if (shell.isInShell()) {
    try {
      const text = await shell.invoke('config_tabs_get', { vaultFilePath: key });
      const parsed = typeof text === 'string' && text.trim() ? parseTabSet(text) : null;
      if (parsed) return parsed;
    } catch {
      // Falls back to the local copy.
    }
  }
  const local = parseTabSet(safeLocalGet(LOCAL_TABS_PREFIX + (await tabsKeyHash16(key))));
  if (local) return local;
  const legacy = parseTabSet(safeLocalGet(LEGACY_GLOBAL_TABS_KEY));
  if (legacy) {
    await saveTabSet(shell, key, legacy.dashboardTab, legacy.tabs, legacy.activeTabId);
    safeLocalSet(LEGACY_GLOBAL_TABS_KEY, null);
    return legacy;
  }
  return null;
}
