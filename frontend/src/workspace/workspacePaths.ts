// Rules that turn a member's stored workspace path into a folder on disk, and the move of the
// older per-username folders.
import type { PlainFileStorage } from './plainFileStorage';
import { safeLocalGet, safeLocalSet } from './localState';
import { joinWorkspacePath, normalizeWorkspacePath, sanitizeFolderName } from './paths';

export const DEFAULT_USER_WORKSPACE_PATH = 'Documents/ZORVA';
export const LEGACY_SHARED_WORKSPACE_RELATIVE = 'Documents/ZORVA';

export function defaultWorkspacePathRelativeForAuthUser(id: string | null | undefined): string {
  const trimmed = (id ?? '').trim();
  return trimmed ? `Documents/ZORVA/accounts/${trimmed}` : DEFAULT_USER_WORKSPACE_PATH;
}

export async function resolveDocumentsFolder(storage: PlainFileStorage): Promise<string> {
  const dirs = await storage.fsWellKnownDirs();
  const documents = dirs.find((d) => d.label.toLowerCase() === 'documents' && d.path.trim()) ?? dirs[0];
  if (!documents || !documents.path.trim()) throw new Error('Could not resolve Documents folder for workspace.');
  return normalizeWorkspacePath(documents.path);
}

export async function resolveWorkspacePathFromProfile(storage: PlainFileStorage, stored: string | null | undefined): Promise<string> {
  const trimmed = (stored ?? '').trim();
  if (!trimmed) return joinWorkspacePath(await resolveDocumentsFolder(storage), 'ZORVA');
  const path = trimmed.replace(/\\/g, '/').replace(/\/+$/, '');
  if (/^[A-Za-z]:(\/|$)/.test(path) || path.startsWith('/')) return normalizeWorkspacePath(path);
  const segments = path.split('/').filter((segment) => segment !== '');
  if (segments.length > 0 && segments[0].toLowerCase() === 'documents') segments.shift();
  return joinWorkspacePath(await resolveDocumentsFolder(storage), ...(segments.length > 0 ? segments : ['ZORVA']));
}

export async function getDefaultAuthWorkspaceDirectory(storage: PlainFileStorage): Promise<string> {
  return resolveWorkspacePathFromProfile(storage, DEFAULT_USER_WORKSPACE_PATH);
}

export async function legacyUsernameWorkspaceRoot(storage: PlainFileStorage, name: string): Promise<string> {
  return joinWorkspacePath(await resolveDocumentsFolder(storage), 'ZORVA', sanitizeFolderName(name));
}

function distinctNames(names: (string | null | undefined)[]): string[] {
  const seen = new Set<string>();
  const kept: string[] = [];
  for (const name of names) {
    if (!name || !name.trim()) continue;
    const slug = sanitizeFolderName(name);
    if (seen.has(slug)) continue;
    seen.add(slug);
    kept.push(name);
  }
  return kept;
}

const comparable = (path: string) => normalizeWorkspacePath(path).toLowerCase();

export async function isLegacyUsernameWorkspaceAbsolutePath(
  storage: PlainFileStorage,
  path: string,
  username: string | null | undefined,
  extraNames: (string | null | undefined)[] = [],
): Promise<boolean> {
  for (const name of distinctNames([username, ...extraNames])) {
    if (comparable(await legacyUsernameWorkspaceRoot(storage, name)) === comparable(path)) return true;
  }
  return false;
}

async function listNames(storage: PlainFileStorage, folder: string): Promise<Map<string, boolean> | null> {
  try {
    return new Map((await storage.fsReadDir(folder)).map((entry) => [entry.name, entry.isDir]));
  } catch {
    return null;
  }
}

async function moveEach(storage: PlainFileStorage, from: string, to: string, prefix: string, left: string[]): Promise<void> {
  const entries = await listNames(storage, from);
  if (!entries) return;
  const present = (await listNames(storage, to)) ?? new Map<string, boolean>();
  for (const [name, isDir] of entries) {
    if (name.startsWith('.')) continue;
    const shown = prefix + name;
    if (present.has(name)) {
      // Both sides hold the name: a folder on both sides is merged one level down (the old
      // products into `products`), anything else stays where it is.
      if (prefix === '' && isDir && present.get(name)) {
        await moveEach(storage, joinWorkspacePath(from, name), joinWorkspacePath(to, name), `${name}/`, left);
      } else {
        left.push(shown);
      }
      continue;
    }
    try {
      await storage.fsMovePath(joinWorkspacePath(from, name), joinWorkspacePath(to, name));
    } catch {
      left.push(shown);
    }
  }
}

/** Moves what `to` lacks from `from`, one level down; never overwrites. Answers what stayed. */
async function mergeFolderInto(storage: PlainFileStorage, from: string, to: string): Promise<string[]> {
  if ((await storage.validateWorkspace(to)).ok === false) await storage.initWorkspace(to);
  const left: string[] = [];
  await moveEach(storage, from, to, '', left);
  return left;
}

// The legacy folders already merged, each with the folder that received it: a folder that could
// not be emptied is merged once, not at every log-in.
export const LEGACY_MERGES_KEY = 'zorva_legacy_workspace_merges_v1';

function mergeRecord(): string[] {
  try {
    const parsed = JSON.parse(safeLocalGet(LEGACY_MERGES_KEY) ?? '[]') as unknown;
    return Array.isArray(parsed) ? parsed.filter((v): v is string => typeof v === 'string') : [];
  } catch {
    return [];
  }
}

const mergeEntry = (legacy: string, target: string) => `${comparable(legacy)} -> ${comparable(target)}`;

function recordMerge(legacy: string, target: string): void {
  const entry = mergeEntry(legacy, target);
  const record = mergeRecord();
  if (!record.includes(entry)) safeLocalSet(LEGACY_MERGES_KEY, JSON.stringify([...record, entry]));
}

export interface ProfileForWorkspace {
  id: string;
  username: string;
  workspace_path: string;
}

export async function migrateLegacyUsernameWorkspaceIfNeeded(
  storage: PlainFileStorage,
  profile: ProfileForWorkspace,
  options: { extraLegacySlugs?: (string | null | undefined)[]; inShell: boolean; updateUserWorkspacePath: (id: string, path: string) => Promise<void> },
): Promise<string> {
  const target = await resolveWorkspacePathFromProfile(storage, profile.workspace_path);
  let migrated = false;
  const merged = mergeRecord();
  for (const name of distinctNames([profile.username, ...(options.extraLegacySlugs ?? [])])) {
    const legacy = await legacyUsernameWorkspaceRoot(storage, name);
    if (comparable(legacy) === comparable(target) || merged.includes(mergeEntry(legacy, target))) continue;
    if (!(await storage.validateWorkspace(legacy)).ok) continue;
    if (!options.inShell) return target;
    let left: string[] = [];
    if ((await storage.validateWorkspace(target)).ok) {
      left = await mergeFolderInto(storage, legacy, target);
    } else {
      try {
        await storage.fsMovePath(legacy, target);
      } catch (error) {
        console.warn('[workspaceMigrate] rename legacy root → target failed', error);
        left = await mergeFolderInto(storage, legacy, target);
      }
    }
    try {
      const rest = await storage.fsReadDir(legacy);
      if (rest.every((entry) => entry.name.startsWith('.'))) await storage.fsRemovePath(legacy).catch(() => undefined);
    } catch {
      // Nothing left to tidy.
    }
    if (left.length > 0) console.warn('[workspaceMigrate] skip move (exists or locked):', left.join(', '), 'left in', legacy);
    // The member's profile already names the folder that received the data: its hosted path
    // stays as it is.
    recordMerge(legacy, target);
    migrated = true;
    break;
  }
  if (!(await storage.validateWorkspace(target)).ok) await storage.initWorkspace(target);
  if (migrated) console.info('[workspaceMigrate] Migrated workspace from username folder to shared ZORVA folder');
  return target;
}
