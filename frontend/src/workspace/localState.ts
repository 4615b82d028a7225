// What the workspace layer keeps in the page's own storage.

export const WORKSPACE_PATH_KEY = 'zorva_workspace_path';
const OLDER_PATH_KEYS = ['zorva_workspace_path_v2', 'zorva_plain_workspace_path_v1'];
const AUTH_TYPE_KEY = 'zorva_auth_type';
export const UNLOCKED_KEY = 'zorva_workspace_unlocked_v1';

function read(storage: () => Storage, key: string): string | null {
  try {
    return storage().getItem(key);
  } catch {
    return null;
  }
}

function write(storage: () => Storage, key: string, value: string | null): void {
  try {
    if (value === null) storage().removeItem(key);
    else storage().setItem(key, value);
  } catch {
    // Storage that refuses (quota, privacy mode) leaves the previous state.
  }
}

const local = () => window.localStorage;
const session = () => window.sessionStorage;

export function safeLocalGet(key: string): string | null {
  return read(local, key);
}

export function safeLocalSet(key: string, value: string | null): void {
  write(local, key, value);
}

export function localKeys(): string[] {
  try {
    return Object.keys(window.localStorage);
  } catch {
    return [];
  }
}

/** Moves an older form of the current path into the current key, once. */
export function migrateWorkspacePathKey(): void {
  if ((read(local, WORKSPACE_PATH_KEY) ?? '').trim()) return;
  for (const key of OLDER_PATH_KEYS) {
    const value = read(local, key);
    if (value && value.trim()) {
      write(local, WORKSPACE_PATH_KEY, value);
      write(local, key, null);
      return;
    }
  }
}

export function getWorkspacePath(): string | null {
  migrateWorkspacePathKey();
  const value = read(local, WORKSPACE_PATH_KEY);
  return value && value.trim() ? value : null;
}

export function setWorkspacePath(path: string | null): void {
  const normalized = path === null ? '' : path.trim().replace(/\\/g, '/').replace(/\/+$/, '');
  write(local, WORKSPACE_PATH_KEY, normalized ? normalized : null);
  for (const key of OLDER_PATH_KEYS) write(local, key, null);
}

export function clearStorageSelection(): void {
  for (const key of [...OLDER_PATH_KEYS, AUTH_TYPE_KEY]) write(local, key, null);
  write(session, UNLOCKED_KEY, null);
}

export function markWorkspaceSessionUnlocked(): void {
  write(session, UNLOCKED_KEY, '1');
}

export function clearWorkspaceSessionUnlock(): void {
  write(session, UNLOCKED_KEY, null);
}

export function isWorkspaceSessionUnlocked(): boolean {
  return read(session, UNLOCKED_KEY) === '1';
}

let accountId: string | null = null;

/** The signed-in account's authentication id, while `App` knows one. */
export function setAccountSuffixId(id: string | null): void {
  accountId = id && id.trim() ? id.trim() : null;
}

export function withAccountSuffix(key: string): string {
  return accountId ? `${key}__u_${accountId}` : key;
}

let localStorageScope: string | null = null;

/** The workspace scope of the recall and tag stores; announces a change. */
export function setWorkspaceLocalStorageScope(path: string | null | undefined): void {
  const next = path && path.trim() ? path.trim() : null;
  if (next === localStorageScope) return;
  localStorageScope = next;
  try {
    window.dispatchEvent(new CustomEvent('zorva-workspace-local-storage-scope'));
  } catch {
    // Nobody to tell.
  }
}
