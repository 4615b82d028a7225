// The stored keys the app removes: on a workspace change (preferences that belong to a workspace)
// and at log-out (the browser's old stores).
import { localKeys } from '../workspace';

export const LEGACY_BROWSER_KEYS = ['zorva_browser_bookmarks_store_v1', 'zorva_browser_tabs_state_v1', 'zorva_browser_tabs'];

export const STORAGE_PREFS_RESET_KEYS = [
  'quorix-ai-prompt-usage-v1',
  'quorix-ai-token-usage-v1',
  'zorva_llm_provider',
  'zorva_llm_model',
  'zorva_last_product',
  'zorva-total-api-cost',
  'zorva-sidebar-width',
  'zorva-chat-zoom',
  'zorva_app_tabs_global_v1',
  'zorva-home-card-columns',
  'zorva-home-apps-icon-zoom',
  'zorva_hide_api_welcome',
  'vordane_hide_api_welcome',
  'pelmollm_hide_api_welcome',
  'zorva_sidebar_bookmarks_v1',
  'zorva_browser_bookmarks_store_v1',
  'zorva_browser_bookmarks_v1',
  'zorva_dashboard_my_apps_v1',
  'zorva_entity_tags_v1',
  'zorva_recalls',
  'zorva_active_workspace_persistence_path',
];

export const STORAGE_PREFS_RESET_PREFIXES = [
  'zorva_app_tabs_v2_',
  'zorva_app_tabs_global_v2_',
  'zorva_dashboard_my_apps_v1',
  'zorva_sidebar_bookmarks_v1',
  'zorva-conv-',
  'quorix-ai-',
];

export function removeKeys(keys: string[], storage: () => Storage = () => window.localStorage): void {
  for (const key of keys) {
    try {
      storage().removeItem(key);
    } catch {
      // Storage failures are ignored.
    }
  }
}

/** Removes every workspace preference: the listed keys and those under the listed prefixes. */
export function removeWorkspacePreferences(): void {
  removeKeys(LEGACY_BROWSER_KEYS);
  removeKeys(STORAGE_PREFS_RESET_KEYS);
  removeKeys(localKeys().filter((key) => STORAGE_PREFS_RESET_PREFIXES.some((prefix) => key.startsWith(prefix))));
}
