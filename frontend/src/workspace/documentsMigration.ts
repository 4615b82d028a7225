// The one-time copy of a member's workspace documents (docs/ and saved/ notes of their products'
// folders) into the hosted documents table, run once the products have loaded. A path that
// already has a row keeps that row unchanged; the flag is set only after a pass without error,
// so a failed pass runs again at the next start.
import type { FsDirEntry } from '../shell';
import { errorMessage, type HostedAccess } from './hostedAccess';
import type { HostedDocuments } from './hostedDocuments';
import { safeLocalGet, safeLocalSet } from './localState';
import { isProductDocFileName, joinWorkspacePath } from './paths';
import { DOCS_FOLDER, SAVED_FOLDER, productFolder } from './plain/layout';
import type { PlainFileStorage } from './plainFileStorage';

export const DOCS_MIGRATED_KEY = 'docs_migrated_to_supabase';
const MIGRATED_FOLDERS = [DOCS_FOLDER, SAVED_FOLDER];
const TAG = '[zorva:documents]';

export interface MigrationOutcome {
  added: number;
  kept: number;
}

export function createDocumentsMigration(storage: PlainFileStorage, access: HostedAccess, documents: HostedDocuments) {
  let running: Promise<MigrationOutcome | null> | null = null;

  /** Note files below one folder of a product, as product-relative paths. */
  async function notesBelow(folder: string, relative: string, found: string[]): Promise<void> {
    let entries: FsDirEntry[];
    try {
      entries = await storage.fsReadDir(folder);
    } catch {
      return;
    }
    for (const entry of entries) {
      if (entry.name.startsWith('.')) continue;
      const child = `${relative}/${entry.name}`;
      if (entry.isDir) await notesBelow(joinWorkspacePath(folder, entry.name), child, found);
      else if (isProductDocFileName(entry.name)) found.push(child);
    }
  }

  async function workspaceDocuments(productIds: string[]): Promise<{ productId: string; path: string; file: string }[]> {
    const root = storage.getWorkspacePath();
    if (!root) return [];
    const found: { productId: string; path: string; file: string }[] = [];
    for (const productId of new Set(productIds.map((id) => id.trim()))) {
      let base: string;
      try {
        base = productFolder(root.replace(/\\/g, '/'), productId);
      } catch {
        continue;
      }
      for (const top of MIGRATED_FOLDERS) {
        const paths: string[] = [];
        await notesBelow(joinWorkspacePath(base, top), top, paths);
        for (const path of paths) found.push({ productId, path, file: joinWorkspacePath(base, path) });
      }
    }
    return found;
  }

  async function pass(productIds: string[]): Promise<MigrationOutcome | null> {
    if (!access.configured() || safeLocalGet(DOCS_MIGRATED_KEY) === 'true') return null;
    if (!storage.getWorkspacePath()) return null;
    const found = await workspaceDocuments(productIds);
    const member = await access.currentUserId();
    if (!member) {
      // Left for a later start with a member signed in: nothing is copied, the flag stays unset.
      if (found.length > 0) console.info(TAG, `migration skipped for ${found.length} document(s): no signed-in member`);
      return null;
    }
    const outcome: MigrationOutcome = { added: 0, kept: 0 };
    for (const document of found) {
      const content = await storage.fsReadFile(document.file);
      if (await documents.insertDocumentIfAbsent(document.productId, document.path, content)) outcome.added++;
      else outcome.kept++;
    }
    safeLocalSet(DOCS_MIGRATED_KEY, 'true');
    return outcome;
  }

  /** Runs the pass unless it has run; a second call while one runs joins it. Never rejects. */
  function run(productIds: string[]): Promise<MigrationOutcome | null> {
    if (!running) {
      running = pass(productIds)
        .catch((error) => {
          console.error(TAG, 'migration failed; it runs again at the next start:', errorMessage(error));
          return null;
        })
        .finally(() => {
          running = null;
        });
    }
    return running;
  }

  return { run };
}
