// Product folders of the workspace: their records in settings.json, their notes under docs/,
// the roadmap, and renaming and deleting a product.
import type { FsDirEntry } from '../../shell';
import { checkSingleName, isProductDocFileName, joinWorkspacePath, uniqueFolderName } from '../paths';
import { isText, nowIso, toJson, type JsonObject, type PlainFiles } from './files';
import { ROADMAP_FILE, SETTINGS_FILE, productDocFile, productDocsFolder, productFile, productFolder, productsFolder } from './layout';
import type { PlainScaffold } from './scaffold';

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

export interface CreateProductOptions {
  phase?: string;
  default_llm?: string | null;
  category?: string | null;
  card_color?: string | null;
}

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

function normalizeListingPlatforms(value: unknown): string[] {
  if (!Array.isArray(value)) return [];
  const seen = new Set<string>();
  for (const entry of value) if (isText(entry) && entry.trim()) seen.add(entry.trim());
  return [...seen];
}

export function readProductRecord(folder: string, path: string, settings: JsonObject): ProductRecord {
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

export function createPlainProducts(
  files: PlainFiles,
  scaffold: () => PlainScaffold,
  migrateLegacyProjectsDirToProducts: (root: string) => Promise<void>,
  rewriteConversationProductIds: (root: string, productId: string) => Promise<void>,
) {
  const { requireRoot, currentRoot, fsReadDir, fsWriteTextFile, fsRemovePath, fsMovePath, readJsonObject, readJsonOr, listFolderNames, updateSettingsFile } = files;
  const accessibleRoot = () => scaffold().accessibleRoot();
  const productFolderNames = (root: string) => scaffold().productFolderNames(root);

  async function saveProduct(record: JsonObject): Promise<void> {
    const id = checkSingleName(record.id, 'product id');
    await scaffold().ensureProductScaffold(id);
    const root = requireRoot();
    await updateSettingsFile(productFile(root, id, SETTINGS_FILE), (existing) => mergeProductSettings(existing, { ...record, id }));
  }

  async function listProducts(): Promise<ProductRecord[]> {
    const root = currentRoot();
    if (!root) return [];
    await accessibleRoot();
    await migrateLegacyProjectsDirToProducts(root);
    const folders = await listFolderNames(productsFolder(root));
    if (!folders) return [];
    const records = await Promise.all(
      folders.map(async (folder) => {
        const path = joinWorkspacePath(productsFolder(root), folder);
        return readProductRecord(folder, path, await readJsonObject(joinWorkspacePath(path, SETTINGS_FILE)));
      }),
    );
    return records.sort((a, b) => (a.last_modified < b.last_modified ? 1 : a.last_modified > b.last_modified ? -1 : 0));
  }

  async function createProductFromDisplayName(name: string, options: CreateProductOptions = {}): Promise<ProductRecord> {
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
      path: productFolder(root, id),
      icon_data_base64: null,
      visibility: 'PRIVATE',
    };
    await scaffold().ensureProductScaffold(id);
    const { path: _path, ...stored } = record;
    void _path;
    await saveProduct(stored);
    return record;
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
      await fsMovePath(productFolder(root, id), productFolder(root, target));
      await rewriteConversationProductIds(root, target);
    }
    const path = productFolder(root, target);
    const settings = await readJsonObject(joinWorkspacePath(path, SETTINGS_FILE));
    const record = { ...readProductRecord(target, path, settings), name: newName.trim(), last_modified: nowIso() };
    const { path: _path, ...stored } = record;
    void _path;
    await saveProduct(stored);
    return record;
  }

  async function deleteProduct(productId: string): Promise<void> {
    const root = requireRoot();
    await fsRemovePath(productFolder(root, productId));
  }

  async function readProductSettingsFile(productId: string): Promise<JsonObject> {
    const root = currentRoot();
    if (!root) return {};
    return readJsonObject(productFile(root, productId, SETTINGS_FILE));
  }

  async function getProductRoadmap(productId: string): Promise<unknown> {
    const root = currentRoot();
    if (!root) return {};
    return readJsonOr(productFile(root, productId, ROADMAP_FILE), {});
  }

  async function saveProductRoadmap(productId: string, value: unknown): Promise<void> {
    const root = requireRoot();
    await fsWriteTextFile(productFile(root, productId, ROADMAP_FILE), toJson(value));
  }

  async function getProductNotes(productId: string): Promise<ProductNote[]> {
    const root = currentRoot();
    if (!root) return [];
    await accessibleRoot();
    const docs = productDocsFolder(root, productId);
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
        // The folder is already in "/" form and a listed name is one segment.
        const childPath = `${folder}/${entry.name}`;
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
    await fsWriteTextFile(productDocFile(root, productId, name.toLowerCase().endsWith('.md') ? name : `${name}.md`), text);
  }

  async function deleteProductNote(productId: string, path: string): Promise<void> {
    requireRoot();
    const root = await accessibleRoot();
    const file = productDocFile(root, productId, path);
    try {
      await fsRemovePath(file);
    } catch {
      // A note that is not there is deleted already: writing it empty would bring it back.
      if (!(await files.canRead(file)) && !(await files.isListed(file))) return;
      // A locked file cannot be removed; emptying it is the closest the member gets.
      await fsWriteTextFile(file, '');
    }
  }

  return {
    saveProduct,
    listProducts,
    createProductFromDisplayName,
    renameProductFolder,
    deleteProduct,
    readProductSettingsFile,
    getProductRoadmap,
    saveProductRoadmap,
    getProductNotes,
    saveProductNote,
    deleteProductNote,
  };
}

export type PlainProducts = ReturnType<typeof createPlainProducts>;
