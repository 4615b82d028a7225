// The base files of a workspace folder and of each product folder, created when they cannot be
// read; the access check every operation that touches the folder makes first.
import { joinWorkspacePath, normalizeWorkspacePath, uniqueFolderName } from '../paths';
import { setWorkspacePath } from '../localState';
import { messageOf, nowIso, type JsonObject, type PlainFiles } from './files';
import { BROWSER_FILES, DOWNLOADS_KEEP, LEGACY_DOWNLOADS_FOLDER, PRODUCT_SCAFFOLD, SETTINGS_FILE, productFile, productsFolder } from './layout';

export interface ScaffoldUpgrades {
  migrateLegacyProjectsDirToProducts(root: string): Promise<void>;
  runDeferredWorkspacePipeline(root: string): Promise<void>;
}

export function createPlainScaffold(files: PlainFiles, upgrades: () => ScaffoldUpgrades, saveProduct: (record: JsonObject) => Promise<void>) {
  const { fsReadDir, fsMovePath, requireRoot, ensureJsonFile, ensureTextFile, listFolderNames } = files;

  // Memory of this page session: folders whose scaffold is done, whose deferred repairs have
  // started, and the scaffold runs in flight.
  const scaffoldDone = new Set<string>();
  const pipelineStarted = new Set<string>();
  const scaffoldRuns = new Map<string, Promise<void>>();

  async function productFolderNames(root: string): Promise<string[]> {
    return (await listFolderNames(productsFolder(root))) ?? [];
  }

  async function assertWorkspaceAccessible(root: string): Promise<void> {
    const folder = normalizeWorkspacePath(root);
    try {
      await fsReadDir(folder);
    } catch (error) {
      throw new Error(`Cannot access workspace folder (${root}): ${messageOf(error)}`);
    }
  }

  function ensureWorkspaceScaffold(rootPath: string): Promise<void> {
    const root = normalizeWorkspacePath(rootPath);
    if (scaffoldDone.has(root)) return Promise.resolve();
    const running = scaffoldRuns.get(root);
    if (running) return running;
    const run = (async () => {
      await upgrades().migrateLegacyProjectsDirToProducts(root);
      await Promise.all([
        ensureJsonFile(joinWorkspacePath(root, SETTINGS_FILE), {}).catch(() => undefined),
        ...BROWSER_FILES.map(([path, value]) => ensureJsonFile(joinWorkspacePath(root, path), value).catch(() => undefined)),
        ensureTextFile(joinWorkspacePath(root, DOWNLOADS_KEEP)).catch(() => undefined),
      ]);
      try {
        await fsMovePath(joinWorkspacePath(root, LEGACY_DOWNLOADS_FOLDER), joinWorkspacePath(root, 'browser/downloads'));
      } catch {
        // Usually nothing to move, or the target exists already.
      }
      scaffoldDone.add(root);
      if (!pipelineStarted.has(root)) {
        pipelineStarted.add(root);
        void upgrades()
          .runDeferredWorkspacePipeline(root)
          .catch((error) => console.warn('[plainFileStorage] deferred workspace pipeline failed', error));
      }
    })().finally(() => scaffoldRuns.delete(root));
    scaffoldRuns.set(root, run);
    return run;
  }

  /** The root after the access check; the scaffold is started without waiting for it. */
  async function accessibleRoot(): Promise<string> {
    const root = requireRoot();
    await assertWorkspaceAccessible(root);
    void ensureWorkspaceScaffold(root).catch(() => undefined);
    return root;
  }

  async function ensureProductScaffold(productId: string): Promise<void> {
    const root = requireRoot();
    for (const { path, json } of PRODUCT_SCAFFOLD) {
      const file = productFile(root, productId, path);
      await (json === undefined ? ensureTextFile(file) : ensureJsonFile(file, json));
    }
    await ensureJsonFile(productFile(root, productId, SETTINGS_FILE), {});
  }

  async function validateWorkspace(path: string): Promise<{ ok: boolean; errors: string[] }> {
    const folder = normalizeWorkspacePath(path);
    try {
      await fsReadDir(folder);
      return { ok: true, errors: [] };
    } catch {
      return { ok: false, errors: [`Cannot read workspace folder: ${folder}`] };
    }
  }

  /** Prepares a folder, makes it current and gives it its first product. */
  async function initWorkspace(path: string): Promise<void> {
    console.info('initWorkspace:start');
    const root = normalizeWorkspacePath(path);
    setWorkspacePath(root);
    await ensureJsonFile(joinWorkspacePath(root, SETTINGS_FILE), {});
    for (const [file, value] of BROWSER_FILES) await ensureJsonFile(joinWorkspacePath(root, file), value);
    await ensureTextFile(joinWorkspacePath(root, DOWNLOADS_KEEP));
    const id = uniqueFolderName('App #1', await productFolderNames(root));
    await ensureProductScaffold(id);
    const now = nowIso();
    await saveProduct({ id, name: 'App #1', phase: 'active', created_at: now, last_modified: now, tags: [], visibility: 'PRIVATE' });
    const validation = await validateWorkspace(root);
    if (!validation.ok) {
      const message = `Workspace validation failed: ${validation.errors.join('; ')}`;
      console.error(message);
      throw new Error(message);
    }
    console.info('initWorkspace:done');
  }

  return { productFolderNames, assertWorkspaceAccessible, ensureWorkspaceScaffold, accessibleRoot, ensureProductScaffold, validateWorkspace, initWorkspace };
}

export type PlainScaffold = ReturnType<typeof createPlainScaffold>;
