// The workspace settings file (the launcher's and sidebar's members, API keys), download records
// and the suggested workspace folder.
import { joinWorkspacePath, normalizeWorkspacePath } from '../paths';
import { isObject, isText, type JsonObject, type PlainFiles } from './files';
import { DOWNLOADS_FILE, SETTINGS_FILE } from './layout';

export function createPlainSettings(files: PlainFiles, ensureWorkspaceScaffold: (root: string) => Promise<void>) {
  const { shell, requireRoot, currentRoot, fsWriteTextFile, fsWellKnownDirs, readJsonObject, readJsonOr, updateSettingsFile, replaceSettingsFile } = files;

  const updateRootSettings = (change: (settings: JsonObject) => JsonObject | void) =>
    updateSettingsFile(joinWorkspacePath(requireRoot(), SETTINGS_FILE), change);

  async function getSettings(): Promise<JsonObject> {
    const root = currentRoot();
    if (!root) return {};
    await ensureWorkspaceScaffold(root).catch(() => undefined);
    return readJsonObject(joinWorkspacePath(root, SETTINGS_FILE));
  }

  async function saveSettings(settings: JsonObject | null | undefined): Promise<void> {
    await replaceSettingsFile(joinWorkspacePath(requireRoot(), SETTINGS_FILE), settings);
  }

  async function setSettingsMember(member: string, value: unknown): Promise<void> {
    await updateRootSettings((settings) => {
      settings[member] = value;
    });
  }

  async function getDownloads(): Promise<JsonObject[]> {
    const root = currentRoot();
    if (!root) return [];
    const list = await readJsonOr<unknown>(joinWorkspacePath(root, DOWNLOADS_FILE), []);
    return Array.isArray(list) ? (list as JsonObject[]) : [];
  }

  async function saveDownloads(list: JsonObject[] | null | undefined): Promise<void> {
    const root = requireRoot();
    await fsWriteTextFile(joinWorkspacePath(root, DOWNLOADS_FILE), JSON.stringify(list ?? [], null, 2));
  }

  async function apiKeyFromSettings(provider: string): Promise<string> {
    const settings = await getSettings();
    const merged = { ...(isObject(settings.api_keys_v1) ? settings.api_keys_v1 : {}), ...(isObject(settings.apiKeys) ? settings.apiKeys : {}) };
    const value = merged[provider];
    return isText(value) ? value : '';
  }

  return {
    getSettings,
    saveSettings,
    async getSidebarBookmarks(): Promise<unknown> {
      const value = (await getSettings()).sidebar_bookmarks_json_v1;
      return value === undefined || value === null ? { sidebar_bookmarks: [] } : value;
    },
    saveSidebarBookmarks: (value: unknown) => setSettingsMember('sidebar_bookmarks_json_v1', value),
    async getDashboardMyApps(): Promise<unknown> {
      const value = (await getSettings()).dashboard_my_apps_json_v1;
      return value === undefined || value === null ? { zorva_keys: [], web_app_ids: [] } : value;
    },
    saveDashboardMyApps: (value: unknown) => setSettingsMember('dashboard_my_apps_json_v1', value),
    getDownloads,
    async saveDownload(record: JsonObject): Promise<void> {
      requireRoot();
      const list = (await getDownloads()).filter((entry) => entry.id !== record.id);
      await saveDownloads([record, ...list]);
    },
    saveDownloads,
    async getApiKey(provider: string): Promise<string> {
      const root = currentRoot();
      if (!root) return '';
      if (shell.isInShell()) {
        try {
          const answer = await shell.invoke('workspace_get_api_key', { workspacePath: root, provider });
          return isText(answer) ? answer : '';
        } catch {
          // Falls back to the settings file.
        }
      }
      return apiKeyFromSettings(provider);
    },
    async saveApiKey(provider: string, key: string): Promise<void> {
      const root = requireRoot();
      if (shell.isInShell()) {
        try {
          await shell.invoke('workspace_save_api_key', { workspacePath: root, provider, key });
          return;
        } catch {
          // Falls back to the settings file.
        }
      }
      await updateRootSettings((settings) => {
        settings.apiKeys = { ...(isObject(settings.apiKeys) ? settings.apiKeys : {}), [provider]: key };
        settings.api_keys_v1 = { ...(isObject(settings.api_keys_v1) ? settings.api_keys_v1 : {}), [provider]: key };
      });
    },
    async deleteApiKey(provider: string): Promise<void> {
      const root = requireRoot();
      if (shell.isInShell()) {
        try {
          await shell.invoke('workspace_delete_api_key', { workspacePath: root, provider });
          return;
        } catch {
          // Falls back to the settings file.
        }
      }
      await updateRootSettings((settings) => {
        for (const member of ['apiKeys', 'api_keys_v1']) {
          const keys = settings[member];
          if (isObject(keys)) delete keys[provider];
        }
      });
    },
    async suggestDefaultWorkspacePath(): Promise<string> {
      const dirs = await fsWellKnownDirs();
      const documents = dirs.find((d) => d.label.toLowerCase() === 'documents' && d.path.trim()) ?? dirs[0];
      return normalizeWorkspacePath(joinWorkspacePath(documents?.path ?? '', 'ZORVA'));
    },
  };
}
