// Rules that turn a member's stored workspace path into a folder on disk, and the move of the
// older per-username folders.
import type { PlainFileStorage } from './plainFileStorage';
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

async function mergeFolderInto(storage: PlainFileStorage, from: string, to: string): Promise<void> {
  if ((await storage.validateWorkspace(to)).ok === false) await storage.initWorkspace(to);
  let entries;
  try {
    entries = await storage.fsReadDir(from);
  } catch {
    return;
  }
  for (const entry of entries) {
    if (entry.name.startsWith('.')) continue;
    try {
      await storage.fsMovePath(joinWorkspacePath(from, entry.name), joinWorkspacePath(to, entry.name));
    } catch {
      console.warn('[workspaceMigrate] skip move (exists or locked):', entry.name);
    }
  }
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
  for (const name of distinctNames([profile.username, ...(options.extraLegacySlugs ?? [])])) {
    const legacy = await legacyUsernameWorkspaceRoot(storage, name);
    if (comparable(legacy) === comparable(target) || !(await storage.validateWorkspace(legacy)).ok) continue;
    if (!options.inShell) return target;
    if ((await storage.validateWorkspace(target)).ok) {
      await mergeFolderInto(storage, legacy, target);
      try {
        const left = await storage.fsReadDir(legacy);
        if (left.every((entry) => entry.name.startsWith('.'))) await storage.fsRemovePath(legacy).catch(() => undefined);
      } catch {
        // Nothing left to tidy.
      }
    } else {
      try {
        await storage.fsMovePath(legacy, target);
      } catch (error) {
        console.warn('[workspaceMigrate] rename legacy root → target failed', error);
        await mergeFolderInto(storage, legacy, target);
      }
    }
    try {
      await options.updateUserWorkspacePath(profile.id, DEFAULT_USER_WORKSPACE_PATH);
    } catch (error) {
      console.warn('[workspaceMigrate] updateUserWorkspacePath', error);
    }
    migrated = true;
    break;
  }
  if (!(await storage.validateWorkspace(target)).ok) await storage.initWorkspace(target);
  if (migrated) console.info('[workspaceMigrate] Migrated workspace from username folder to shared ZORVA folder');
  return target;
}
