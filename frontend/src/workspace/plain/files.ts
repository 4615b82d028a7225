// The file commands the workspace layer uses, the JSON helpers over them and the one-at-a-time
// queues of read-modify-write settings files.
import type { FsDirEntry, FsWellKnownDir, Shell } from '../../shell';
import { getWorkspacePath } from '../localState';
import { normalizeWorkspacePath } from '../paths';
import { createSerialQueue } from '../serialQueue';

export type JsonObject = Record<string, unknown>;

export const NO_ROOT = 'Plain workspace path is not set.';

export const nowIso = () => new Date().toISOString();
export const isText = (value: unknown): value is string => typeof value === 'string';
export const isObject = (value: unknown): value is JsonObject => typeof value === 'object' && value !== null && !Array.isArray(value);
export const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));
/** JSON as the workspace files hold it: two-space indentation, {} for no value. */
export const toJson = (value: unknown) => JSON.stringify(value === undefined || value === null ? {} : value, null, 2);

export function createPlainFiles(shell: Shell) {
  const fsReadDir = (path: string): Promise<FsDirEntry[]> => shell.invoke('fs_read_dir', { path });
  const fsReadFile = (path: string): Promise<string> => shell.invoke('fs_read_file', { path });
  const fsWriteTextFile = (path: string, contents: string) => shell.invoke('fs_write_text_file', { path, contents });
  const fsRemovePath = (path: string) => shell.invoke('fs_remove_path', { path });
  const fsMovePath = (from: string, to: string) => shell.invoke('fs_move_path', { from, to });
  const fsWellKnownDirs = async (): Promise<FsWellKnownDir[]> => {
    try {
      return await shell.invoke('fs_well_known_dirs', {});
    } catch {
      return [];
    }
  };

  // Read-modify-write of a settings file, one at a time per file, so no change is lost.
  const settingsQueues = new Map<string, ReturnType<typeof createSerialQueue>>();
  const settingsQueue = (path: string) => {
    let queue = settingsQueues.get(path);
    if (!queue) {
      queue = createSerialQueue();
      settingsQueues.set(path, queue);
    }
    return queue;
  };

  const requireRoot = (): string => {
    const root = getWorkspacePath();
    if (!root) throw new Error(NO_ROOT);
    return normalizeWorkspacePath(root);
  };
  const currentRoot = (): string | null => {
    const root = getWorkspacePath();
    return root ? normalizeWorkspacePath(root) : null;
  };

  async function readJsonOr<T>(path: string, fallback: T): Promise<T> {
    try {
      const text = await fsReadFile(path);
      if (!text.trim()) return fallback;
      return JSON.parse(text) as T;
    } catch {
      return fallback;
    }
  }

  async function readJsonObject(path: string): Promise<JsonObject> {
    const value = await readJsonOr<unknown>(path, {});
    return isObject(value) ? value : {};
  }

  async function canRead(path: string): Promise<boolean> {
    try {
      await fsReadFile(path);
      return true;
    } catch {
      return false;
    }
  }

  async function ensureJsonFile(path: string, value: unknown): Promise<void> {
    if (!(await canRead(path))) await fsWriteTextFile(path, toJson(value));
  }

  async function ensureTextFile(path: string, text = ''): Promise<void> {
    if (!(await canRead(path))) await fsWriteTextFile(path, text);
  }

  async function listFolderNames(path: string): Promise<string[] | null> {
    try {
      return (await fsReadDir(path)).filter((entry) => entry.isDir).map((entry) => entry.name);
    } catch {
      return null;
    }
  }

  /** Whether a name is listed in its folder: tells a missing file from one that cannot be read. */
  async function isListed(path: string): Promise<boolean> {
    const slash = path.lastIndexOf('/');
    try {
      return (await fsReadDir(path.slice(0, slash))).some((entry) => entry.name === path.slice(slash + 1));
    } catch {
      return false;
    }
  }

  /**
   * Reads a settings object that is about to be changed. A missing or blank file is {}; a file
   * that exists but cannot be read or parsed fails, so that a write never replaces it with an
   * almost empty object.
   */
  async function readSettingsForUpdate(path: string): Promise<JsonObject> {
    let text: string;
    try {
      text = await fsReadFile(path);
    } catch (error) {
      if (!(await isListed(path))) return {};
      throw new Error(`Could not read ${path}: ${messageOf(error)}`);
    }
    if (!text.trim()) return {};
    let parsed: unknown;
    try {
      parsed = JSON.parse(text);
    } catch (error) {
      throw new Error(`${path} is not valid JSON and was left unchanged: ${messageOf(error)}`);
    }
    if (!isObject(parsed)) throw new Error(`${path} does not hold a JSON object and was left unchanged.`);
    return parsed;
  }

  function updateSettingsFile(path: string, change: (settings: JsonObject) => JsonObject | void): Promise<JsonObject> {
    return settingsQueue(path)(async () => {
      const settings = await readSettingsForUpdate(path);
      const next = change(settings) ?? settings;
      await fsWriteTextFile(path, toJson(next));
      return next;
    });
  }

  /** Writes a whole settings file in the same queue as its read-modify-writes. */
  function replaceSettingsFile(path: string, value: unknown): Promise<void> {
    return settingsQueue(path)(async () => {
      await fsWriteTextFile(path, toJson(value));
    });
  }

  return {
    shell,
    fsReadDir,
    fsReadFile,
    fsWriteTextFile,
    fsRemovePath,
    fsMovePath,
    fsWellKnownDirs,
    requireRoot,
    currentRoot,
    readJsonOr,
    readJsonObject,
    canRead,
    ensureJsonFile,
    ensureTextFile,
    listFolderNames,
    isListed,
    updateSettingsFile,
    replaceSettingsFile,
  };
}

export type PlainFiles = ReturnType<typeof createPlainFiles>;
