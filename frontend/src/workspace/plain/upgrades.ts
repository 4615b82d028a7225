// Every repair of an older workspace layout, in one place: `projects/` in place of `products/`,
// `notes/` in place of `docs/`, product folders named by an id, conversations at the top of the
// workspace, and API keys once kept in local storage.
import type { FsDirEntry } from '../../shell';
import { safeLocalGet, safeLocalSet } from '../localState';
import { joinWorkspacePath, uniqueFolderName } from '../paths';
import { isObject, isText, toJson, type PlainFiles } from './files';
import {
  CHATS_FOLDER,
  DOCS_FOLDER,
  KEEP_FILE,
  LEGACY_DOCS_FOLDER,
  LEGACY_PRODUCTS_FOLDER,
  PRODUCT_SCAFFOLD,
  SETTINGS_FILE,
  listedProductFile,
  productsFolder,
} from './layout';

const UUID_PATTERN = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;
export const LEGACY_API_KEY_KEYS = ['zorva_api_keys_browser_v1', 'zorva_plain_legacy_api_keys_v1', 'pelmo_api_keys_v1', 'vordane_api_keys_v1'];

export function createPlainUpgrades(
  files: PlainFiles,
  productFolderNames: (root: string) => Promise<string[]>,
  rewriteConversationProductIds: (root: string, productId: string) => Promise<void>,
) {
  const { fsReadDir, fsMovePath, fsWriteTextFile, listFolderNames, ensureTextFile, ensureJsonFile, readJsonOr, updateSettingsFile } = files;

  async function migrateLegacyProjectsDirToProducts(root: string): Promise<void> {
    try {
      const legacyFolder = joinWorkspacePath(root, LEGACY_PRODUCTS_FOLDER);
      const legacy = (await listFolderNames(legacyFolder))?.filter((name) => name !== KEEP_FILE) ?? [];
      if (legacy.length === 0) return;
      const products = await listFolderNames(productsFolder(root));
      if (products === null) {
        await fsMovePath(legacyFolder, productsFolder(root));
        console.info('[plainFileStorage] Renamed legacy projects/ → products/');
        return;
      }
      await fsWriteTextFile(joinWorkspacePath(productsFolder(root), KEEP_FILE), '');
      for (const name of legacy) {
        if (products.includes(name)) {
          console.warn('[plainFileStorage] Legacy folder already exists in products/, skipped:', name);
          continue;
        }
        try {
          await fsMovePath(joinWorkspacePath(legacyFolder, name), joinWorkspacePath(productsFolder(root), name));
        } catch (error) {
          console.warn('[plainFileStorage] Could not migrate legacy folder', name, error);
        }
      }
    } catch (error) {
      console.warn('[plainFileStorage] migrateLegacyProjectsDirToProducts', error);
    }
  }

  async function repairProductFolders(root: string): Promise<void> {
    for (const folder of await productFolderNames(root)) {
      await fsMovePath(listedProductFile(root, folder, LEGACY_DOCS_FOLDER), listedProductFile(root, folder, DOCS_FOLDER)).catch(() => undefined);
      for (const { path, json } of PRODUCT_SCAFFOLD) {
        const file = listedProductFile(root, folder, path);
        await (json === undefined ? ensureTextFile(file) : ensureJsonFile(file, json)).catch(() => undefined);
      }
      await ensureJsonFile(listedProductFile(root, folder, SETTINGS_FILE), { id: folder, name: folder }).catch(() => undefined);
    }
  }

  async function importLegacyApiKeys(root: string): Promise<void> {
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
    if (Object.keys(collected).length === 0) return;
    await updateSettingsFile(joinWorkspacePath(root, SETTINGS_FILE), (settings) => {
      settings.apiKeys = { ...(isObject(settings.apiKeys) ? settings.apiKeys : {}), ...collected };
      settings.api_keys_v1 = { ...(isObject(settings.api_keys_v1) ? settings.api_keys_v1 : {}), ...collected };
    }).catch((error) => console.warn('[plainFileStorage] legacy API keys not imported', error));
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
      const settings = await readJsonOr<unknown>(listedProductFile(root, folder, SETTINGS_FILE), {});
      const name = isObject(settings) && isText(settings.name) ? settings.name.trim() : '';
      if (!name || name === folder) continue;
      const target = uniqueFolderName(name, folders, folder);
      if (target === folder) continue;
      await fsMovePath(listedProductFile(root, folder), listedProductFile(root, target)).catch(() => undefined);
      if ((await listFolderNames(listedProductFile(root, folder))) !== null) continue;
      handled.add(target);
      await rewriteConversationProductIds(root, target);
      const moved = isObject(settings) ? settings : {};
      await fsWriteTextFile(listedProductFile(root, target, SETTINGS_FILE), toJson({ ...moved, id: target, folderName: target, name })).catch(() => undefined);
    }
  }

  async function moveRootConversations(root: string): Promise<void> {
    const rootChats = joinWorkspacePath(root, CHATS_FOLDER);
    let entries: FsDirEntry[] = [];
    try {
      entries = (await fsReadDir(rootChats)).filter((e) => !e.isDir && e.name.toLowerCase().endsWith('.json'));
    } catch {
      entries = [];
    }
    if (entries.length === 0) return;
    const products = await productFolderNames(root);
    for (const entry of entries) {
      if (products.length === 0) break;
      const value = await readJsonOr<unknown>(joinWorkspacePath(rootChats, entry.name), null);
      const named = isObject(value)
        ? (isText(value.productId) && value.productId.trim()) || (isText(value.product_id) && value.product_id.trim()) || ''
        : '';
      const owner = named && products.includes(named) ? named : products[0];
      await fsMovePath(joinWorkspacePath(rootChats, entry.name), listedProductFile(root, owner, CHATS_FOLDER, entry.name)).catch(() => undefined);
    }
  }

  /** The repairs that may wait: run in the background once per folder and page session. */
  async function runDeferredWorkspacePipeline(root: string): Promise<void> {
    await repairProductFolders(root);
    await importLegacyApiKeys(root);
    await migrateLegacyProductFolderNames(root);
    await moveRootConversations(root);
  }

  return { migrateLegacyProjectsDirToProducts, runDeferredWorkspacePipeline };
}

