// The workspace folder layer: every read and write of the page's own files goes through here,
// over the native file commands.
import type { FsDirEntry, FsWellKnownDir } from '../shell/commands';
import { shell as pageShell, type Shell } from '../shell/shell';
import { watchFolder as pollFolder } from './folderWatch';
import {
  getWorkspacePath,
  setWorkspacePath,
  clearStorageSelection,
  markWorkspaceSessionUnlocked,
  clearWorkspaceSessionUnlock,
  isWorkspaceSessionUnlocked,
  safeLocalGet,
  safeLocalSet,
} from './localState';
import {
  checkSingleName,
  isProductDocFileName,
  joinWorkspacePath,
  normalizeWorkspacePath,
  relativeSegments,
  uniqueFolderName,
} from './paths';
import { createSerialQueue } from './serialQueue';

export type JsonObject = Record<string, unknown>;

export interface ProductRecord {
  id: string;
  name: string;
  phase: string;
  created_at: string;
  last_modified: string;
  tags: string[];
  path: string;
  visibility: 'PUBLIC' | 'PRIVATE';
  icon_data_base64: string | null;
  [field: string]: unknown;
}

export interface ProductNote {
  name: string;
  path: string;
  relativeFromDocs: string;
}

export interface ConversationSummary {
  id: string;
  title: string;
  created_at?: unknown;
  updated_at: string;
  llm_provider?: unknown;
  starred: boolean;
  folder?: string;
  custom_avatar_path?: string;
  skill_id?: string;
  skill_name?: string;
  memory_scanned: boolean;
}

export const NO_ROOT = 'Plain workspace path is not set.';
const SETTINGS_FILE = 'settings.json';
const UUID_PATTERN = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;
const LEGACY_API_KEY_KEYS = ['zorva_api_keys_browser_v1', 'zorva_plain_legacy_api_keys_v1', 'pelmo_api_keys_v1', 'vordane_api_keys_v1'];
const OPTIONAL_TEXT_FIELDS = [
  'default_llm',
  'category',
  'card_color',
  'website',
  'demo_video',
  'problem',
  'solution',
  'discover_icon_preset',
  'user_count',
  'mrr',
  'arr',
  'funding_stage',
  'valuation',
];
const RECORD_OR_EXISTING_FIELDS = ['website', 'demo_video', 'problem', 'solution', 'discover_icon_preset', 'user_count', 'mrr', 'arr', 'funding_stage', 'valuation'];

const BROWSER_FILES: [string, unknown][] = [
  ['browser/bookmarks.json', { browser_bookmarks: [], browser_bookmark_folders: [] }],
  ['browser/history.json', { entries: [] }],
  ['browser/tabs_state.json', { version: 1, tabs: [], activeTabId: null, timestamp: 0 }],
];

const nowIso = () => new Date().toISOString();
const isText = (value: unknown): value is string => typeof value === 'string';
const isObject = (value: unknown): value is JsonObject => typeof value === 'object' && value !== null && !Array.isArray(value);
const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));
const toJson = (value: unknown) => JSON.stringify(value === undefined || value === null ? {} : value, null, 2);

function normalizeListingPlatforms(value: unknown): string[] {
  if (!Array.isArray(value)) return [];
  const seen = new Set<string>();
  for (const entry of value) if (isText(entry) && entry.trim()) seen.add(entry.trim());
  return [...seen];
}

function readProductRecord(folder: string, path: string, settings: JsonObject): ProductRecord {
  const now = nowIso();
  const record: ProductRecord = {
    id: folder,
    name: isText(settings.name) && settings.name.trim() ? settings.name.trim() : folder,
    phase: isText(settings.phase) ? settings.phase : 'active',
    created_at: isText(settings.created_at) ? settings.created_at : now,
    last_modified: isText(settings.last_modified) ? settings.last_modified : now,
    tags: Array.isArray(settings.tags) ? settings.tags.filter(isText) : [],
    path,
    visibility: settings.visibility === 'PUBLIC' ? 'PUBLIC' : 'PRIVATE',
    icon_data_base64: isText(settings.icon_data_base64) ? settings.icon_data_base64 : null,
  };
  const pitch = isText(settings.pitch) ? settings.pitch : isText(settings.tagline) ? settings.tagline : undefined;
  if (pitch !== undefined) record.pitch = pitch;
  if (settings.discover_listing_status === 'live') record.discover_listing_status = 'live';
  if (Array.isArray(settings.listing_gallery_urls)) {
    record.listing_gallery_urls = settings.listing_gallery_urls.filter((u) => isText(u) && u.trim() !== '');
  }
  if (settings.listing_platforms !== undefined) record.listing_platforms = normalizeListingPlatforms(settings.listing_platforms);
  for (const field of OPTIONAL_TEXT_FIELDS) if (isText(settings[field])) record[field] = settings[field];
  return record;
}

/** The settings merge of a product save: what the record gives wins, the rest is kept. */
export function mergeProductSettings(existing: JsonObject, record: JsonObject): JsonObject {
  const id = String(record.id);
  const pick = (field: string, fallback: unknown) =>
    record[field] !== undefined && record[field] !== null ? record[field] : existing[field] !== undefined && existing[field] !== null ? existing[field] : fallback;
  const merged: JsonObject = { ...existing };
  merged.id = id;
  merged.folderName = id;
  merged.name = pick('name', id);
  merged.phase = pick('phase', 'active');
  merged.created_at = pick('created_at', nowIso());
  merged.last_modified = nowIso();
  merged.tags = Array.isArray(record.tags) ? record.tags : Array.isArray(existing.tags) ? existing.tags : [];
  for (const field of ['default_llm', 'category', 'card_color', 'icon_data_base64']) merged[field] = pick(field, null);
  merged.visibility =
    record.visibility === 'PUBLIC' || record.visibility === 'PRIVATE'
      ? record.visibility
      : existing.visibility === 'PUBLIC' || existing.visibility === 'PRIVATE'
        ? existing.visibility
        : 'PRIVATE';
  for (const field of RECORD_OR_EXISTING_FIELDS) {
    merged[field] = field in record ? (record[field] ?? null) : (existing[field] ?? null);
  }
  merged.pitch = 'pitch' in record ? (record.pitch ?? null) : (existing.pitch ?? existing.tagline ?? null);
  const listing = 'discover_listing_status' in record ? record.discover_listing_status : existing.discover_listing_status;
  merged.discover_listing_status = listing === 'live' ? 'live' : null;
  merged.listing_gallery_urls = Array.isArray(record.listing_gallery_urls)
    ? record.listing_gallery_urls
    : Array.isArray(existing.listing_gallery_urls)
      ? existing.listing_gallery_urls
      : [];
  merged.listing_platforms = Array.isArray(record.listing_platforms)
    ? record.listing_platforms
    : normalizeListingPlatforms(existing.listing_platforms);
  if (record.chat_background !== undefined) merged.chat_background = record.chat_background;
  delete merged.status;
  delete merged.tagline;
  delete merged.description;
  return merged;
}

export function createPlainFileStorage(shell: Shell = pageShell) {
  const fsReadDir = (path: string) => shell.invoke('fs_read_dir', { path });
  const fsReadFile = (path: string) => shell.invoke('fs_read_file', { path });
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

  const scaffoldDone = new Set<string>();
  const pipelineStarted = new Set<string>();
  const scaffoldRuns = new Map<string, Promise<void>>();
  // Read-modify-write of a settings file, one at a time per file, so no change is lost.
  const settingsQueues = new Map<string, ReturnType<typeof createSerialQueue>>();
  const settingsQueue = (root: string) => {
    let queue = settingsQueues.get(root);
    if (!queue) {
      queue = createSerialQueue();
      settingsQueues.set(root, queue);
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
      const slash = path.lastIndexOf('/');
      const folder = path.slice(0, slash);
      const name = path.slice(slash + 1);
      let exists = true;
      try {
        exists = (await fsReadDir(folder)).some((entry) => entry.name === name);
      } catch {
        exists = false;
      }
      if (!exists) return {};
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

  const updateRootSettings = (change: (settings: JsonObject) => JsonObject | void) =>
    updateSettingsFile(joinWorkspacePath(requireRoot(), SETTINGS_FILE), change);

  async function assertWorkspaceAccessible(root: string): Promise<void> {
    const folder = normalizeWorkspacePath(root);
    try {
      await fsReadDir(folder);
    } catch (error) {
      throw new Error(`Cannot access workspace folder (${root}): ${messageOf(error)}`);
    }
  }

  async function accessibleRoot(): Promise<string> {
    const root = requireRoot();
    await assertWorkspaceAccessible(root);
    void ensureWorkspaceScaffold(root).catch(() => undefined);
    return root;
  }

  async function migrateLegacyProjectsDirToProducts(root: string): Promise<void> {
    try {
      const legacy = (await listFolderNames(joinWorkspacePath(root, 'projects')))?.filter((name) => name !== '.keep') ?? [];
      if (legacy.length === 0) return;
      const products = await listFolderNames(joinWorkspacePath(root, 'products'));
      if (products === null) {
        await fsMovePath(joinWorkspacePath(root, 'projects'), joinWorkspacePath(root, 'products'));
        console.info('[plainFileStorage] Renamed legacy projects/ → products/');
        return;
      }
      await fsWriteTextFile(joinWorkspacePath(root, 'products', '.keep'), '');
      for (const name of legacy) {
        if (products.includes(name)) {
          console.warn('[plainFileStorage] Legacy folder already exists in products/, skipped:', name);
          continue;
        }
        try {
          await fsMovePath(joinWorkspacePath(root, 'projects', name), joinWorkspacePath(root, 'products', name));
        } catch (error) {
          console.warn('[plainFileStorage] Could not migrate legacy folder', name, error);
        }
      }
    } catch (error) {
      console.warn('[plainFileStorage] migrateLegacyProjectsDirToProducts', error);
    }
  }

  function ensureWorkspaceScaffold(rootPath: string): Promise<void> {
    const root = normalizeWorkspacePath(rootPath);
    if (scaffoldDone.has(root)) return Promise.resolve();
    const running = scaffoldRuns.get(root);
    if (running) return running;
    const run = (async () => {
      await migrateLegacyProjectsDirToProducts(root);
      await Promise.all([
        ensureJsonFile(joinWorkspacePath(root, SETTINGS_FILE), {}).catch(() => undefined),
        ...BROWSER_FILES.map(([path, value]) => ensureJsonFile(joinWorkspacePath(root, path), value).catch(() => undefined)),
        ensureTextFile(joinWorkspacePath(root, 'browser/downloads/.keep')).catch(() => undefined),
      ]);
      try {
        await fsMovePath(joinWorkspacePath(root, 'downloads'), joinWorkspacePath(root, 'browser/downloads'));
      } catch {
        // Usually nothing to move, or the target exists already.
      }
      scaffoldDone.add(root);
      if (!pipelineStarted.has(root)) {
        pipelineStarted.add(root);
        void runDeferredWorkspacePipeline(root).catch((error) =>
          console.warn('[plainFileStorage] deferred workspace pipeline failed', error),
        );
      }
    })().finally(() => scaffoldRuns.delete(root));
    scaffoldRuns.set(root, run);
    return run;
  }

  async function productFolderNames(root: string): Promise<string[]> {
    return (await listFolderNames(joinWorkspacePath(root, 'products'))) ?? [];
  }

  async function conversationFiles(root: string, productId: string): Promise<{ path: string; value: JsonObject }[]> {
    const folder = joinWorkspacePath(root, 'products', productId, 'ai-chats');
    let entries: FsDirEntry[];
    try {
      entries = await fsReadDir(folder);
    } catch {
      return [];
    }
    const files: { path: string; value: JsonObject }[] = [];
    for (const entry of entries) {
      if (entry.isDir || !entry.name.toLowerCase().endsWith('.json')) continue;
      const value = await readJsonOr<unknown>(entry.path || joinWorkspacePath(folder, entry.name), null);
      if (isObject(value)) files.push({ path: joinWorkspacePath(folder, entry.name), value });
    }
    return files;
  }

  async function rewriteConversationProductIds(root: string, productId: string): Promise<void> {
    for (const file of await conversationFiles(root, productId)) {
      await fsWriteTextFile(file.path, toJson({ ...file.value, productId, product_id: productId })).catch(() => undefined);
    }
  }

  async function runDeferredWorkspacePipeline(root: string): Promise<void> {
    // 1. product folder repair
    for (const folder of await productFolderNames(root)) {
      const base = joinWorkspacePath(root, 'products', folder);
      await fsMovePath(joinWorkspacePath(base, 'notes'), joinWorkspacePath(base, 'docs')).catch(() => undefined);
      await ensureTextFile(joinWorkspacePath(base, 'docs/.keep')).catch(() => undefined);
      await ensureTextFile(joinWorkspacePath(base, 'ai-chats/.keep')).catch(() => undefined);
      await ensureJsonFile(joinWorkspacePath(base, 'tasks.json'), []).catch(() => undefined);
      await ensureJsonFile(joinWorkspacePath(base, 'roadmap.json'), {}).catch(() => undefined);
      await ensureJsonFile(joinWorkspacePath(base, SETTINGS_FILE), { id: folder, name: folder }).catch(() => undefined);
    }
    // 2. legacy API keys from local storage
    const collected: Record<string, string> = {};
    for (const key of LEGACY_API_KEY_KEYS) {
      const raw = safeLocalGet(key);
      if (raw === null) continue;
      let parsed: unknown;
      let isJson = true;
      try {
        parsed = JSON.parse(raw);
      } catch {
        isJson = false;
      }
      if (isJson && isObject(parsed)) {
        for (const [provider, value] of Object.entries(parsed)) {
          if (isText(value) && value.trim()) collected[provider] = value.trim();
        }
      } else if (!isJson && raw.length > 8 && collected.openai === undefined) {
        collected.openai = raw;
      }
    }
    for (const key of LEGACY_API_KEY_KEYS) safeLocalSet(key, null);
    if (Object.keys(collected).length > 0) {
      await updateSettingsFile(joinWorkspacePath(root, SETTINGS_FILE), (settings) => {
        settings.apiKeys = { ...(isObject(settings.apiKeys) ? settings.apiKeys : {}), ...collected };
        settings.api_keys_v1 = { ...(isObject(settings.api_keys_v1) ? settings.api_keys_v1 : {}), ...collected };
      }).catch((error) => console.warn('[plainFileStorage] legacy API keys not imported', error));
    }
    // 3. product folders still named by an id
    await migrateLegacyProductFolderNames(root);
    // 4. conversations at the top of the workspace belong in a product
    let rootChats: FsDirEntry[] = [];
    try {
      rootChats = (await fsReadDir(joinWorkspacePath(root, 'ai-chats'))).filter((e) => !e.isDir && e.name.toLowerCase().endsWith('.json'));
    } catch {
      rootChats = [];
    }
    if (rootChats.length > 0) {
      const products = await productFolderNames(root);
      for (const entry of rootChats) {
        if (products.length === 0) break;
        const value = await readJsonOr<unknown>(joinWorkspacePath(root, 'ai-chats', entry.name), null);
        const named = isObject(value)
          ? (isText(value.productId) && value.productId.trim()) || (isText(value.product_id) && value.product_id.trim()) || ''
          : '';
        const owner = named && products.includes(named) ? named : products[0];
        await fsMovePath(joinWorkspacePath(root, 'ai-chats', entry.name), joinWorkspacePath(root, 'products', owner, 'ai-chats', entry.name)).catch(
          () => undefined,
        );
      }
    }
  }

  async function migrateLegacyProductFolderNames(root: string): Promise<void> {
    const handled = new Set<string>();
    for (let round = 0; ; round++) {
      if (round >= 500) {
        console.warn('[plainFileStorage] migrateLegacyProductFolderNames: iteration cap reached');
        return;
      }
      const folders = await productFolderNames(root);
      const folder = folders.find((name) => !handled.has(name) && (UUID_PATTERN.test(name) || /^product-\d+$/i.test(name)));
      if (!folder) return;
      handled.add(folder);
      const settingsPath = joinWorkspacePath(root, 'products', folder, SETTINGS_FILE);
      const settings = await readJsonOr<unknown>(settingsPath, {});
      const name = isObject(settings) && isText(settings.name) ? settings.name.trim() : '';
      if (!name || name === folder) continue;
      const target = uniqueFolderName(name, folders, folder);
      if (target === folder) continue;
      await fsMovePath(joinWorkspacePath(root, 'products', folder), joinWorkspacePath(root, 'products', target)).catch(() => undefined);
      if ((await listFolderNames(joinWorkspacePath(root, 'products', folder))) !== null) continue;
      handled.add(target);
      await rewriteConversationProductIds(root, target);
      const moved = isObject(settings) ? settings : {};
      await fsWriteTextFile(joinWorkspacePath(root, 'products', target, SETTINGS_FILE), toJson({ ...moved, id: target, folderName: target, name })).catch(
        () => undefined,
      );
    }
  }

  async function ensureProductScaffold(productId: string): Promise<void> {
    const root = requireRoot();
    const base = joinWorkspacePath(root, 'products', checkSingleName(productId, 'product id'));
    await ensureTextFile(joinWorkspacePath(base, 'docs/.keep'));
    await ensureTextFile(joinWorkspacePath(base, 'ai-chats/.keep'));
    await ensureJsonFile(joinWorkspacePath(base, 'tasks.json'), []);
    await ensureJsonFile(joinWorkspacePath(base, 'roadmap.json'), {});
    await ensureJsonFile(joinWorkspacePath(base, SETTINGS_FILE), {});
  }

  async function saveProduct(record: JsonObject): Promise<void> {
    const id = checkSingleName(record.id, 'product id');
    await ensureProductScaffold(id);
    const root = requireRoot();
    await updateSettingsFile(joinWorkspacePath(root, 'products', id, SETTINGS_FILE), (existing) =>
      mergeProductSettings(existing, { ...record, id }),
    );
  }

  async function listProducts(): Promise<ProductRecord[]> {
    const root = currentRoot();
    if (!root) return [];
    await accessibleRoot();
    await migrateLegacyProjectsDirToProducts(root);
    const folders = await listFolderNames(joinWorkspacePath(root, 'products'));
    if (!folders) return [];
    const records = await Promise.all(
      folders.map(async (folder) => {
        const path = joinWorkspacePath(root, 'products', folder);
        const settings = await readJsonOr<unknown>(joinWorkspacePath(path, SETTINGS_FILE), {});
        return readProductRecord(folder, path, isObject(settings) ? settings : {});
      }),
    );
    return records.sort((a, b) => (a.last_modified < b.last_modified ? 1 : a.last_modified > b.last_modified ? -1 : 0));
  }

  async function createProductFromDisplayName(
    name: string,
    options: { phase?: string; default_llm?: string | null; category?: string | null; card_color?: string | null } = {},
  ): Promise<ProductRecord> {
    const root = requireRoot();
    await accessibleRoot();
    const id = uniqueFolderName(name, await productFolderNames(root));
    const now = nowIso();
    const record: ProductRecord = {
      id,
      name: name.trim() || 'Untitled',
      phase: options.phase ?? 'active',
      created_at: now,
      last_modified: now,
      tags: [],
      default_llm: options.default_llm ?? null,
      category: options.category ?? null,
      card_color: options.card_color ?? null,
      path: joinWorkspacePath(root, 'products', id),
      icon_data_base64: null,
      visibility: 'PRIVATE',
    };
    await ensureProductScaffold(id);
    const { path: _path, ...stored } = record;
    void _path;
    await saveProduct(stored);
    return record;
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

  async function initWorkspace(path: string): Promise<void> {
    console.info('initWorkspace:start');
    const root = normalizeWorkspacePath(path);
    setWorkspacePath(root);
    await ensureJsonFile(joinWorkspacePath(root, SETTINGS_FILE), {});
    for (const [file, value] of BROWSER_FILES) await ensureJsonFile(joinWorkspacePath(root, file), value);
    await ensureTextFile(joinWorkspacePath(root, 'browser/downloads/.keep'));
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

  async function getProductNotes(productId: string): Promise<ProductNote[]> {
    const root = currentRoot();
    if (!root) return [];
    await accessibleRoot();
    const docs = joinWorkspacePath(root, 'products', checkSingleName(productId, 'product id'), 'docs');
    const notes: ProductNote[] = [];
    const walk = async (folder: string, relative: string) => {
      let entries: FsDirEntry[];
      try {
        entries = await fsReadDir(folder);
      } catch {
        return;
      }
      for (const entry of entries) {
        if (entry.name.startsWith('.')) continue;
        const childRelative = relative ? `${relative}/${entry.name}` : entry.name;
        const childPath = joinWorkspacePath(folder, entry.name);
        if (entry.isDir) await walk(childPath, childRelative);
        else if (isProductDocFileName(entry.name)) notes.push({ name: entry.name, path: childPath, relativeFromDocs: childRelative });
      }
    };
    await walk(docs, '');
    return notes;
  }

  async function saveProductNote(productId: string, name: string, text: string): Promise<void> {
    requireRoot();
    const root = await accessibleRoot();
    const segments = relativeSegments(name.toLowerCase().endsWith('.md') ? name : `${name}.md`, 'Invalid doc path.');
    await fsWriteTextFile(joinWorkspacePath(root, 'products', checkSingleName(productId, 'product id'), 'docs', ...segments), text);
  }

  async function deleteProductNote(productId: string, path: string): Promise<void> {
    requireRoot();
    const root = await accessibleRoot();
    const segments = relativeSegments(path, 'Invalid doc path.');
    const file = joinWorkspacePath(root, 'products', checkSingleName(productId, 'product id'), 'docs', ...segments);
    try {
      await fsRemovePath(file);
    } catch {
      // A locked file cannot be removed; emptying it is the closest the member gets.
      await fsWriteTextFile(file, '');
    }
  }

  async function renameProductFolder(productId: string, newName: string): Promise<ProductRecord> {
    requireRoot();
    const root = await accessibleRoot();
    if (!newName.trim()) throw new Error('Product name cannot be empty.');
    const id = checkSingleName(productId, 'product id');
    const folders = await productFolderNames(root);
    if (!folders.includes(id)) throw new Error('Product not found');
    const target = uniqueFolderName(newName, folders, id);
    if (target !== id) {
      await fsMovePath(joinWorkspacePath(root, 'products', id), joinWorkspacePath(root, 'products', target));
      await rewriteConversationProductIds(root, target);
    }
    const path = joinWorkspacePath(root, 'products', target);
    const settings = await readJsonOr<unknown>(joinWorkspacePath(path, SETTINGS_FILE), {});
    const record = { ...readProductRecord(target, path, isObject(settings) ? settings : {}), name: newName.trim(), last_modified: nowIso() };
    const { path: _path, ...stored } = record;
    void _path;
    await saveProduct(stored);
    return record;
  }

  async function deleteProduct(productId: string): Promise<void> {
    const root = requireRoot();
    await fsRemovePath(joinWorkspacePath(root, 'products', checkSingleName(productId, 'product id')));
  }

  async function getAIChats(): Promise<JsonObject[]> {
    const root = currentRoot();
    if (!root) return [];
    await accessibleRoot();
    const chats: JsonObject[] = [];
    for (const product of await productFolderNames(root)) {
      for (const file of await conversationFiles(root, product)) chats.push(file.value);
    }
    return chats;
  }

  async function saveAIChat(conversation: JsonObject): Promise<void> {
    requireRoot();
    const root = await accessibleRoot();
    const id = (isText(conversation.id) && conversation.id.trim()) || `chat-${Date.now()}`;
    const product = (isText(conversation.productId) && conversation.productId.trim()) || (isText(conversation.product_id) && conversation.product_id.trim());
    if (!product) throw new Error('Chat productId is required.');
    await fsWriteTextFile(
      joinWorkspacePath(root, 'products', checkSingleName(product, 'product id'), 'ai-chats', `${checkSingleName(id, 'conversation id')}.json`),
      toJson(conversation),
    );
  }

  async function deleteAIChat(id: string): Promise<void> {
    requireRoot();
    const root = await accessibleRoot();
    const name = checkSingleName(id, 'conversation id');
    for (const product of await productFolderNames(root)) {
      await fsRemovePath(joinWorkspacePath(root, 'products', product, 'ai-chats', `${name}.json`)).catch(() => undefined);
    }
  }

  const updatedAtOf = (value: JsonObject) =>
    isText(value.updated_at) ? value.updated_at : isText(value.created_at) ? value.created_at : nowIso();

  async function listProductConversations(productId: string): Promise<ConversationSummary[]> {
    const root = currentRoot();
    if (!root) return [];
    await accessibleRoot();
    const byId = new Map<string, JsonObject>();
    for (const { value } of await conversationFiles(root, checkSingleName(productId, 'product id'))) {
      const id = value.id === undefined || value.id === null ? '' : String(value.id);
      if (!id) continue;
      const kept = byId.get(id);
      const stamp = (v: JsonObject) => (isText(v.updated_at) ? v.updated_at : isText(v.created_at) ? v.created_at : '');
      if (!kept || stamp(value) >= stamp(kept)) byId.set(id, value);
    }
    const optionalText = (v: unknown) => (isText(v) ? v : undefined);
    return [...byId.entries()]
      .map(([id, value]) => ({
        id,
        title: isText(value.title) && value.title ? value.title : 'Chat',
        created_at: value.created_at,
        updated_at: updatedAtOf(value),
        llm_provider: value.llm_provider,
        starred: value.starred === true,
        folder: optionalText(value.folder),
        custom_avatar_path: optionalText(value.custom_avatar_path),
        skill_id: optionalText(value.skill_id),
        skill_name: optionalText(value.skill_name),
        memory_scanned: value.memory_scanned === true,
      }))
      .sort((a, b) => (a.updated_at < b.updated_at ? 1 : a.updated_at > b.updated_at ? -1 : 0));
  }

  async function loadProductConversation(productId: string, id: string): Promise<JsonObject> {
    requireRoot();
    const root = await accessibleRoot();
    const product = checkSingleName(productId, 'product id');
    const name = checkSingleName(id, 'conversation id');
    const fileName = name.toLowerCase().endsWith('.json') ? name : `${name}.json`;
    let found = await readJsonOr<unknown>(joinWorkspacePath(root, 'products', product, 'ai-chats', fileName), null);
    if (!isObject(found)) {
      found = (await conversationFiles(root, product)).find((file) => String(file.value.id) === id)?.value ?? null;
    }
    if (!isObject(found)) throw new Error('Conversation not found');
    return {
      ...found,
      id: String(found.id ?? name),
      title: isText(found.title) ? found.title : String(found.title ?? ''),
      updated_at: updatedAtOf(found),
      messages: Array.isArray(found.messages) ? found.messages : [],
    };
  }

  async function getSettings(): Promise<JsonObject> {
    const root = currentRoot();
    if (!root) return {};
    await ensureWorkspaceScaffold(root).catch(() => undefined);
    const settings = await readJsonOr<unknown>(joinWorkspacePath(root, SETTINGS_FILE), {});
    return isObject(settings) ? settings : {};
  }

  async function saveSettings(settings: JsonObject | null | undefined): Promise<void> {
    const root = requireRoot();
    const path = joinWorkspacePath(root, SETTINGS_FILE);
    await settingsQueue(path)(() => fsWriteTextFile(path, toJson(settings)));
  }

  async function setSettingsMember(member: string, value: unknown): Promise<void> {
    await updateRootSettings((settings) => {
      settings[member] = value;
    });
  }

  async function getDownloads(): Promise<JsonObject[]> {
    const root = currentRoot();
    if (!root) return [];
    const list = await readJsonOr<unknown>(joinWorkspacePath(root, 'browser/downloads/downloads.json'), []);
    return Array.isArray(list) ? (list as JsonObject[]) : [];
  }

  async function saveDownloads(list: JsonObject[] | null | undefined): Promise<void> {
    const root = requireRoot();
    await fsWriteTextFile(joinWorkspacePath(root, 'browser/downloads/downloads.json'), JSON.stringify(list ?? [], null, 2));
  }

  async function apiKeyFromSettings(provider: string): Promise<string> {
    const settings = await getSettings();
    const merged = { ...(isObject(settings.api_keys_v1) ? settings.api_keys_v1 : {}), ...(isObject(settings.apiKeys) ? settings.apiKeys : {}) };
    const value = merged[provider];
    return isText(value) ? value : '';
  }

  return {
    ensureWorkspaceScaffold,
    assertWorkspaceAccessible,
    readJsonOr,
    async readJSON(path: string): Promise<unknown> {
      return JSON.parse(await fsReadFile(path));
    },
    async writeJSON(path: string, value: unknown): Promise<void> {
      await fsWriteTextFile(path, toJson(value));
    },
    readMarkdown: (path: string) => fsReadFile(path),
    async writeMarkdown(path: string, text: string | null | undefined): Promise<void> {
      await fsWriteTextFile(path, text ?? '');
    },
    listFiles: (path: string) => fsReadDir(path),
    watchFolder: (path: string, onChange: (entries: FsDirEntry[]) => void) => pollFolder(fsReadDir, path, onChange),
    initWorkspace,
    validateWorkspace,
    getWorkspacePath,
    setWorkspacePath,
    getStorageType: () => 'plain_files' as const,
    setStorageType: (_type: string) => undefined,
    clearStorageSelection,
    markWorkspaceSessionUnlocked,
    clearWorkspaceSessionUnlock,
    isWorkspaceSessionUnlocked,
    getProductNotes,
    saveProductNote,
    deleteProductNote,
    ensureProductScaffold,
    listProducts,
    getProducts: listProducts,
    async readProductSettingsFile(productId: string): Promise<JsonObject> {
      const root = currentRoot();
      if (!root) return {};
      const settings = await readJsonOr<unknown>(joinWorkspacePath(root, 'products', checkSingleName(productId, 'product id'), SETTINGS_FILE), {});
      return isObject(settings) ? settings : {};
    },
    saveProduct,
    createProductFromDisplayName,
    renameProductFolder,
    deleteProduct,
    async getProductRoadmap(productId: string): Promise<unknown> {
      const root = currentRoot();
      if (!root) return {};
      return readJsonOr(joinWorkspacePath(root, 'products', checkSingleName(productId, 'product id'), 'roadmap.json'), {});
    },
    async saveProductRoadmap(productId: string, value: unknown): Promise<void> {
      const root = requireRoot();
      await fsWriteTextFile(joinWorkspacePath(root, 'products', checkSingleName(productId, 'product id'), 'roadmap.json'), toJson(value));
    },
    getAIChats,
    saveAIChat,
    deleteAIChat,
    listProductConversations,
    loadProductConversation,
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
    fsWellKnownDirs,
    fsMovePath,
    fsRemovePath,
    fsReadDir,
    canRead,
  };
}

export type PlainFileStorage = ReturnType<typeof createPlainFileStorage>;

export const plainFileStorage: PlainFileStorage = createPlainFileStorage();
