// A signed-in member's products, one `workspace_product_settings` row each; the row's
// metadata is the product record.
import { errorMessage, hostedAccess, isoText, nowIso, type HostedAccess } from './hostedAccess';
import { getWorkspacePath } from './localState';
import { productFolder } from './plain/layout';
import type { ProductRecord } from './plainFileStorage';

type Json = Record<string, unknown>;

export const PRODUCTS_NOT_CONFIGURED = 'Supabase is not configured; workspace products are unavailable.';
export const PRODUCTS_SIGN_IN =
  'Sign in to use ZORVA. Workspace products are stored in your account; they are not loaded from local product folders.';

const PRODUCT_COLUMNS = 'product_id,metadata,created_at,last_modified';
const PLATFORM_ORDER = ['web', 'ios', 'android', 'windows', 'macos', 'linux'];
const OPTIONAL_TEXT_FIELDS = [
  'default_llm',
  'category',
  'card_color',
  'discover_icon_preset',
  'problem',
  'solution',
  'user_count',
  'mrr',
  'arr',
  'funding_stage',
  'valuation',
];

const isText = (value: unknown): value is string => typeof value === 'string';
const isObject = (value: unknown): value is Json => typeof value === 'object' && value !== null && !Array.isArray(value);
const nonBlank = (value: unknown): string | null => (isText(value) && value.trim() ? value.trim() : null);

export function normalizeListingPlatforms(value: unknown): string[] {
  if (!Array.isArray(value)) return [];
  const kept = new Set<string>();
  for (const entry of value) {
    if (!isText(entry)) continue;
    let platform = entry.trim().toLowerCase();
    if (platform === 'mac') platform = 'macos';
    if (PLATFORM_ORDER.includes(platform)) kept.add(platform);
  }
  return PLATFORM_ORDER.filter((platform) => kept.has(platform));
}

/** "<workspace folder>/products/<id>" with "/" separators, when the folder is known. */
export function productFolderPath(workspaceFolder: string | null, id: string): string | undefined {
  if (!workspaceFolder) return undefined;
  try {
    return productFolder(workspaceFolder.replace(/\\/g, '/').replace(/\/+$/, ''), id);
  } catch {
    // The id names one folder: one that is empty, climbs out or holds a separator gets no path.
    return undefined;
  }
}

/** A stored row as the product record screens use. */
export function readProductRow(row: Json, workspaceFolder: string | null): ProductRecord {
  const metadata = isObject(row.metadata) ? row.metadata : {};
  const now = nowIso();
  const id = nonBlank(metadata.id) ?? String(row.product_id ?? '').trim();
  const stamp = (field: 'created_at' | 'last_modified') =>
    isText(metadata[field]) && metadata[field] !== '' ? (metadata[field] as string) : isoText(row[field]) || now;
  const record: ProductRecord = {
    id,
    name: nonBlank(metadata.name) ?? nonBlank(metadata.folderName) ?? id,
    phase: isText(metadata.phase) ? metadata.phase : 'active',
    created_at: stamp('created_at'),
    last_modified: stamp('last_modified'),
    tags: Array.isArray(metadata.tags) ? metadata.tags.filter(isText) : [],
    path: nonBlank(metadata.path) ?? productFolderPath(workspaceFolder, id) ?? '',
    visibility: metadata.visibility === 'PUBLIC' || metadata.visibility === 'PRIVATE' ? metadata.visibility : 'PRIVATE',
    icon_data_base64: isText(metadata.icon_data_base64) ? metadata.icon_data_base64 : null,
  };
  if (!record.path) delete (record as Partial<ProductRecord>).path;
  for (const field of OPTIONAL_TEXT_FIELDS) if (isText(metadata[field])) record[field] = metadata[field];
  for (const field of ['website', 'demo_video']) {
    if (isText(metadata[field]) || metadata[field] === null) record[field] = metadata[field];
  }
  if (metadata.discover_listing_status === 'live') record.discover_listing_status = 'live';
  record.pitch = isText(metadata.pitch) ? metadata.pitch : isText(metadata.tagline) ? metadata.tagline : null;
  if (Array.isArray(metadata.listing_gallery_urls)) {
    record.listing_gallery_urls = metadata.listing_gallery_urls.filter((url) => isText(url) && url.trim() !== '');
  }
  record.listing_platforms = normalizeListingPlatforms(metadata.listing_platforms);
  if (isObject(metadata.chat_background)) record.chat_background = metadata.chat_background;
  return record;
}

export interface CreateProductOptions {
  phase?: string;
  default_llm?: string;
  category?: string;
  card_color?: string;
}

export function createHostedProducts(access: HostedAccess = hostedAccess, workspaceFolder: () => string | null = getWorkspacePath) {
  const table = () => access.client().from('workspace_product_settings');
  const folder = () => {
    try {
      return workspaceFolder();
    } catch {
      return null;
    }
  };

  async function requireMember(): Promise<string> {
    if (!access.configured()) throw new Error(PRODUCTS_NOT_CONFIGURED);
    const member = await access.currentUserId();
    if (!member) throw new Error(PRODUCTS_SIGN_IN);
    return member;
  }

  async function listProducts(): Promise<ProductRecord[]> {
    if (!access.configured()) return [];
    const member = await access.currentUserId();
    if (!member) return [];
    const { data, error } = await table().select(PRODUCT_COLUMNS).eq('user_id', member).order('last_modified', { ascending: false });
    if (error) throw new Error(errorMessage(error));
    const workspace = folder();
    return ((data ?? []) as Json[])
      .filter((row) => String(row.product_id ?? '').trim() !== '')
      .map((row) => readProductRow(row, workspace));
  }

  async function readProduct(productId: string): Promise<ProductRecord | null> {
    const id = productId.trim();
    if (!id || !access.configured()) return null;
    try {
      const member = await access.currentUserId();
      if (!member) return null;
      const { data, error } = await table().select(PRODUCT_COLUMNS).eq('user_id', member).eq('product_id', id).maybeSingle();
      if (error || !data) return null;
      return readProductRow(data as Json, folder());
    } catch {
      return null;
    }
  }

  async function upsertProduct(record: ProductRecord): Promise<void> {
    const member = await requireMember();
    const id = String(record.id ?? '').trim();
    const now = nowIso();
    const stored = await readProduct(id);
    const createdAt = stored?.created_at || (isText(record.created_at) && record.created_at) || now;
    const metadata = JSON.parse(JSON.stringify({ ...record, last_modified: now, created_at: createdAt })) as Json;
    const { error } = await table().upsert(
      { user_id: member, product_id: id, metadata, last_modified: now, created_at: createdAt },
      { onConflict: 'user_id,product_id' },
    );
    if (error) throw new Error(errorMessage(error));
  }

  async function createProduct(name: string, options: CreateProductOptions = {}): Promise<ProductRecord> {
    await requireMember();
    const now = nowIso();
    const id = crypto.randomUUID();
    const record: ProductRecord = {
      id,
      name: name.trim() || 'Untitled',
      phase: options.phase || 'active',
      created_at: now,
      last_modified: now,
      tags: [],
      path: productFolderPath(folder(), id) ?? '',
      icon_data_base64: null,
      visibility: 'PRIVATE',
    };
    if (!record.path) delete (record as Partial<ProductRecord>).path;
    for (const field of ['default_llm', 'category', 'card_color'] as const) {
      if (options[field] !== undefined) record[field] = options[field];
    }
    await upsertProduct(record);
    return record;
  }

  return { listProducts, readProduct, upsertProduct, createProduct };
}

export type HostedProducts = ReturnType<typeof createHostedProducts>;

export const hostedProducts: HostedProducts = createHostedProducts();
