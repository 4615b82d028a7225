// The member's selection of launcher apps: workspace settings in the shell, local storage outside.
import { dispatchPageEvent, PageEvent, shell as pageShell, type Shell } from '../shell';
import {
  localKeys,
  safeLocalGet,
  safeLocalSet,
  withAccountSuffix,
  createSerialQueue,
  workspaceStore as pageWorkspaceStore,
  type WorkspaceStore,
} from '../workspace';
import { KNOWN_APP_KEYS } from './launcherApps';

export interface MyAppsRecord {
  zorva_keys: string[];
  web_app_ids: string[];
}

export interface MyAppsSaveResult {
  success: boolean;
  wroteWorkspace: boolean;
  wroteLocalFallback: boolean;
  error?: string;
}

export const MY_APPS_KEY = 'zorva_dashboard_my_apps_v1';

const emptyRecord = (): MyAppsRecord => ({ zorva_keys: [], web_app_ids: [] });

function distinct(values: string[]): string[] {
  return [...new Set(values)];
}

export function normalizeMyApps(stored: unknown): MyAppsRecord {
  let value = stored;
  if (typeof value === 'string') {
    try {
      value = JSON.parse(value);
    } catch {
      return emptyRecord();
    }
  }
  if (!value || typeof value !== 'object' || Array.isArray(value)) return emptyRecord();
  const record = value as Record<string, unknown>;
  const keys = record.zorva_keys ?? record.zorvaKeys;
  const ids = record.web_app_ids ?? record.webAppIds;
  return {
    zorva_keys: Array.isArray(keys)
      ? distinct(keys.filter((k): k is string => typeof k === 'string').map((k) => k.trim()).filter((k) => KNOWN_APP_KEYS.includes(k)))
      : [],
    web_app_ids: Array.isArray(ids)
      ? distinct(ids.filter((k): k is string => typeof k === 'string').map((k) => k.trim()).filter((k) => k !== ''))
      : [],
  };
}

const isEmpty = (record: MyAppsRecord) => record.zorva_keys.length === 0 && record.web_app_ids.length === 0;
const isPrefix = (short: string[], long: string[]) => short.length <= long.length && short.every((v, i) => long[i] === v);

/** Memory extends the stored record: one list strictly longer, the other at least equal. */
function extendsStored(memory: MyAppsRecord, stored: MyAppsRecord): boolean {
  const keysPrefix = isPrefix(stored.zorva_keys, memory.zorva_keys);
  const idsPrefix = isPrefix(stored.web_app_ids, memory.web_app_ids);
  const keysStrict = keysPrefix && stored.zorva_keys.length < memory.zorva_keys.length;
  const idsStrict = idsPrefix && stored.web_app_ids.length < memory.web_app_ids.length;
  return (keysStrict && idsPrefix) || (idsStrict && keysPrefix);
}

export function createMyAppsStore(
  shell: Shell = pageShell,
  store: WorkspaceStore = pageWorkspaceStore,
  getAccountKey: () => string = () => withAccountSuffix(MY_APPS_KEY),
) {
  let memory: MyAppsRecord | null = null;
  // Whether memory holds the stored record (read, or saved by the member): only such a copy may
  // be written back. A store that was forgotten or could not read its record writes nothing.
  let loaded = false;
  const queue = createSerialQueue();
  const announce = () => dispatchPageEvent(PageEvent.dashboardMyAppsChanged);

  const readLocal = (): MyAppsRecord => normalizeMyApps(safeLocalGet(getAccountKey()));
  const writeLocal = (record: MyAppsRecord) => {
    localStorage.setItem(getAccountKey(), JSON.stringify(record));
  };

  const api = {
    get(): MyAppsRecord {
      if (memory) return memory;
      if (!shell.isInShell()) {
        memory = readLocal();
        loaded = true;
        return memory;
      }
      return emptyRecord();
    },
    /** Whether the store holds the stored record. */
    isLoaded(): boolean {
      return loaded;
    },
    /** Saves the copy in memory when it was read; a store that holds no read copy writes nothing. */
    flush(): Promise<MyAppsSaveResult | null> {
      // Decided after what is queued already (a hydrate in flight) has finished.
      return queue(async () => (loaded && memory ? memory : null)).then((held) => (held ? api.save(held) : null));
    },
    save(record: MyAppsRecord): Promise<MyAppsSaveResult> {
      return queue(async () => {
        const next = normalizeMyApps(record);
        console.info('[MY APPS] saveDashboardMyAppsStore payload:', next);
        if (!shell.isInShell()) {
          writeLocal(next);
          memory = next;
          loaded = true;
          announce();
          console.info('[MY APPS] Saved to localStorage (web dev):', next);
          return { success: true, wroteWorkspace: false, wroteLocalFallback: false };
        }
        const previous = memory;
        const wasLoaded = loaded;
        memory = next;
        loaded = true;
        announce();
        try {
          await store.saveDashboardMyApps(next);
          console.info('[MY APPS] dashboard_my_apps_set OK (bytes:', JSON.stringify(next).length, ')');
          return { success: true, wroteWorkspace: true, wroteLocalFallback: false };
        } catch (error) {
          const message = error instanceof Error ? error.message : String(error);
          console.error('[MY APPS] dashboard_my_apps_set FAILED:', message);
          let storagePath = '(unavailable)';
          try {
            storagePath = await shell.invoke('config_get_storage_path', {});
          } catch {
            // Logged as unavailable.
          }
          console.error('[MY APPS] Workspace / storage path (config):', storagePath, next);
          try {
            writeLocal(next);
            memory = next;
            announce();
            console.warn('[MY APPS] Workspace save failed; wrote localStorage fallback:', next);
            return { success: true, wroteWorkspace: false, wroteLocalFallback: true, error: message };
          } catch (localError) {
            console.error('[MY APPS] localStorage fallback FAILED:', localError);
            memory = previous ?? emptyRecord();
            loaded = wasLoaded;
            announce();
            return { success: false, wroteWorkspace: false, wroteLocalFallback: false, error: message };
          }
        }
      });
    },
    hydrate(): Promise<void> {
      return queue(async () => {
        if (shell.isInShell()) {
          try {
            const stored = normalizeMyApps(await store.getDashboardMyApps());
            const current = memory;
            if (current && ((!isEmpty(current) && isEmpty(stored)) || extendsStored(current, stored))) {
              // What this page already holds is newer than the file.
            } else {
              memory = stored;
            }
            loaded = true;
          } catch {
            // Shown as the default, never written back over the record that could not be read.
            memory = emptyRecord();
            loaded = false;
          }
        } else {
          const suffixed = getAccountKey();
          if (suffixed !== MY_APPS_KEY && safeLocalGet(suffixed) === null) {
            const plain = safeLocalGet(MY_APPS_KEY);
            if (plain !== null) safeLocalSet(suffixed, plain);
          }
          memory = readLocal();
          loaded = true;
        }
        announce();
      });
    },
    forget(): void {
      memory = null;
      loaded = false;
      safeLocalSet(MY_APPS_KEY, null);
      for (const key of localKeys()) if (key.startsWith(`${MY_APPS_KEY}__u_`)) safeLocalSet(key, null);
    },
  };
  return api;
}

export type MyAppsStore = ReturnType<typeof createMyAppsStore>;

export const myAppsStore: MyAppsStore = createMyAppsStore();
