// Documents under docs/ of a signed-in member's products, kept in the hosted `documents` table.
// Lookups and listings never fail (they log and answer null or []); writes fail with a message.
import { errorMessage, hostedAccess, isoText, nowIso, type BackendError, type HostedAccess } from './hostedAccess';
import { NoteChangedElsewhere, type NoteVersion, type VersionedNote } from './noteVersions';
import { stripProductDocFilenameSuffix } from './paths';

export interface HostedDocument {
  id: string;
  user_id: string;
  product_id: string;
  relative_path: string;
  title: string;
  content: string;
  created_at: string;
  updated_at: string;
  /** The version of `content` (the row's `content_version`); '' when the row did not carry it. */
  version: NoteVersion;
}

export interface ProductFileEntry {
  filename: string;
  relative_path: string;
  in_subfolder: boolean;
  folder?: string;
  modified_at?: string;
  supabase_document_id?: string;
}

export const LLM_PRODUCT_ID = 'LLM';
export const LLM_STANDALONE_PRODUCT_ID = '__zorva_llm_standalone__';

const TAG = '[zorva:documents]';
const LIST_COLUMNS = 'id,user_id,product_id,relative_path,title,created_at,updated_at';
const ALL_COLUMNS = `${LIST_COLUMNS},content,content_version`;
/** Rows the hosted backend answers at most per request (its configured row limit). */
export const LIST_PAGE = 1000;

export const DOCS_NOT_CONFIGURED = 'Supabase is not configured; documents are unavailable.';
export const DOCS_SIGN_IN =
  'Sign in to use ZORVA. Documents are stored in your account; they are not saved as local markdown files under products.';
export const DOCS_ARGUMENTS_REQUIRED = 'Product id and document path are required.';
export const DOCUMENT_NOT_FOUND = 'Document not found';
export const BY_ID_NOT_CONFIGURED = 'Supabase is not configured';
export const BY_ID_NO_OWNER = 'No signed-in workspace owner for documents';
export const INVALID_DOCUMENT_PATH = 'Invalid document path.';
/** The longest path a document may have, in UTF-8 bytes (the system's own path limit). */
export const DOCUMENT_PATH_MAX_BYTES = 4096;
export const DOCUMENT_PATH_TOO_LONG = `That doc's path is too long: at most ${DOCUMENT_PATH_MAX_BYTES.toLocaleString('en')} bytes.`;

const isText = (value: unknown): value is string => typeof value === 'string';

/** Product-relative path with "/" separators and no leading "/". */
export function normalizeDocumentPath(path: string): string {
  return path.replace(/\\/g, '/').replace(/^\/+/, '');
}

export function isDocsPath(path: string): boolean {
  return /^docs\//i.test(normalizeDocumentPath(path));
}

/** A document's display title from its path: the last segment without its note ending. */
export function documentTitleFromPath(path: string): string {
  const segments = normalizeDocumentPath(path).split('/');
  return stripProductDocFilenameSuffix(segments[segments.length - 1] ?? '').trim() || 'Untitled';
}

/** The product ids one product id stands for: the pseudo product has two spellings. */
export function documentProductIds(productId: string): string[] {
  const id = productId.trim();
  if (id === LLM_PRODUCT_ID || id === LLM_STANDALONE_PRODUCT_ID) return [LLM_PRODUCT_ID, LLM_STANDALONE_PRODUCT_ID];
  return [id];
}

// Paths become folders and files when documents move between the hosted table and the
// workspace folder: a segment that climbs out ("." or "..") or an empty one is refused.
function checkDocumentPath(path: string): string {
  if (new TextEncoder().encode(path).length > DOCUMENT_PATH_MAX_BYTES) throw new Error(DOCUMENT_PATH_TOO_LONG);
  const segments = path.split('/');
  if (segments.some((segment) => segment === '' || segment === '.' || segment === '..' || segment.includes('\0'))) {
    throw new Error(INVALID_DOCUMENT_PATH);
  }
  return path;
}

/**
 * The key the backend keeps for a path: SHA-256 of its UTF-8 bytes, in the hex form the table's
 * `path_digest` column reads. Lookups go by it: a path of 4,096 bytes is about 12 KB once
 * percent-encoded, more than an address and the answer's echo of it may carry.
 */
export async function documentPathDigest(path: string): Promise<string> {
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', new TextEncoder().encode(path)));
  return `\\x${Array.from(digest, (byte) => byte.toString(16).padStart(2, '0')).join('')}`;
}

export const DOCUMENT_SAVE_FAILED = 'Could not save the doc. Try again.';
export const DOCUMENT_DELETE_FAILED = 'Could not delete the doc. Try again.';

/**
 * A failed hosted write as the member reads it. The database's and the interface's own texts
 * (they carry a code) stay in the console; a failure without one (the network's) passes on.
 */
function writeFailure(error: unknown, what: string, fallback: string, taken?: string): Error {
  const code = typeof (error as BackendError | null)?.code === 'string' ? (error as BackendError).code ?? '' : '';
  if (!code) return new Error(errorMessage(error));
  console.error(TAG, what, code, errorMessage(error));
  if (code === '23505' && taken) return new Error(taken);
  return new Error(fallback);
}

export function readDocumentRow(row: Record<string, unknown>): HostedDocument {
  const text = (value: unknown) => (value === null || value === undefined ? '' : String(value));
  return {
    id: text(row.id),
    user_id: text(row.user_id),
    product_id: text(row.product_id),
    relative_path: isText(row.relative_path) ? row.relative_path : '',
    title: isText(row.title) ? row.title : '',
    content: isText(row.content) ? row.content : '',
    created_at: isoText(row.created_at),
    updated_at: isoText(row.updated_at),
    version: rowVersion(row),
  };
}

const rowVersion = (row: Record<string, unknown> | null | undefined): NoteVersion =>
  typeof row?.content_version === 'number' || typeof row?.content_version === 'string' ? String(row.content_version) : '';

/** A hosted row as an entry of the product's file list. */
export function documentListEntry(document: HostedDocument): ProductFileEntry {
  let path = normalizeDocumentPath(document.relative_path);
  if (!path.startsWith('docs/')) path = `docs/${path}`;
  const below = path.slice('docs/'.length);
  const inSubfolder = below.includes('/');
  const segments = below.split('/');
  const title = document.title.trim();
  const filename = title
    ? stripProductDocFilenameSuffix(title) || title
    : stripProductDocFilenameSuffix(segments[segments.length - 1] ?? '');
  const entry: ProductFileEntry = { filename, relative_path: path, in_subfolder: inSubfolder };
  if (inSubfolder) entry.folder = segments.slice(0, -1).join('/');
  entry.modified_at = document.updated_at;
  entry.supabase_document_id = document.id;
  return entry;
}

// A stored time to the microsecond, as the backend writes it ("2026-01-02T03:04:05.123456+00:00"):
// the milliseconds Date reads, plus the digits past them.
function storedTimeKey(value: unknown): number {
  const text = typeof value === 'string' ? value : '';
  const ms = Date.parse(text);
  if (!Number.isFinite(ms)) return -Infinity;
  const fraction = /\.(\d+)/.exec(text)?.[1] ?? '';
  return ms * 1000 + Number(fraction.slice(3, 6).padEnd(3, '0'));
}

/** Rows in the listing's order: last updated first, ties by id. */
function newestFirst(rows: Record<string, unknown>[]): Record<string, unknown>[] {
  const keyed = rows.map((row) => ({ row, time: storedTimeKey(row.updated_at), id: String(row.id) }));
  keyed.sort((a, b) => (a.time !== b.time ? (a.time > b.time ? -1 : 1) : a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
  return keyed.map((entry) => entry.row);
}

const displayName = (document: HostedDocument) => {
  const title = document.title.trim();
  return (title && (stripProductDocFilenameSuffix(title) || title)) || documentTitleFromPath(document.relative_path);
};

export const duplicateDocumentMessage = (name: string) => `That app already has a doc named ${name}.`;

export function createHostedDocuments(access: HostedAccess = hostedAccess) {
  const table = () => access.client().from('documents');

  async function memberOrNull(): Promise<string | null> {
    if (!access.configured()) return null;
    try {
      return await access.currentUserId();
    } catch (error) {
      console.error(TAG, 'sign-in state', errorMessage(error));
      return null;
    }
  }

  async function requireMember(notConfigured: string, noMember: string): Promise<string> {
    if (!access.configured()) throw new Error(notConfigured);
    const member = await access.currentUserId();
    if (!member) throw new Error(noMember);
    return member;
  }

  async function lookup(member: string, productId: string, path: string): Promise<HostedDocument | null> {
    const { data, error } = await table()
      .select(ALL_COLUMNS)
      .eq('user_id', member)
      .in('product_id', documentProductIds(productId))
      .eq('path_digest', await documentPathDigest(path))
      .maybeSingle();
    if (error) {
      console.error(TAG, 'lookup by path', errorMessage(error));
      return null;
    }
    const found = data ? readDocumentRow(data as Record<string, unknown>) : null;
    return found && found.relative_path === path ? found : null;
  }

  async function fetchDocumentByPath(productId: string, relativePath: string): Promise<HostedDocument | null> {
    const path = normalizeDocumentPath(relativePath);
    if (!productId.trim() || !path) return null;
    const member = await memberOrNull();
    if (!member) return null;
    try {
      return await lookup(member, productId, path);
    } catch (error) {
      console.error(TAG, 'lookup by path', errorMessage(error));
      return null;
    }
  }

  async function fetchDocumentById(id: string): Promise<HostedDocument | null> {
    const documentId = id.trim();
    if (!documentId) return null;
    const member = await memberOrNull();
    if (!member) return null;
    try {
      const { data, error } = await table().select(ALL_COLUMNS).eq('id', documentId).eq('user_id', member).maybeSingle();
      if (error) {
        console.error(TAG, 'lookup by id', errorMessage(error));
        return null;
      }
      return data ? readDocumentRow(data as Record<string, unknown>) : null;
    } catch (error) {
      console.error(TAG, 'lookup by id', errorMessage(error));
      return null;
    }
  }

  /** The member's documents of the given products (all products for none), newest first. */
  async function listDocuments(productIds: string[]): Promise<ProductFileEntry[]> {
    const member = await memberOrNull();
    return member ? listMemberDocuments(member, productIds) : [];
  }

  /** The listing for a member the caller has just looked up (the sign-in check is one read). */
  async function listMemberDocuments(member: string, productIds: string[]): Promise<ProductFileEntry[]> {
    const ids = [...new Set(productIds.map((id) => id.trim()).filter((id) => id !== ''))];
    try {
      // The backend answers at most LIST_PAGE rows a request: a longer list is read page by page,
      // each page the rows after the last id seen, so every page costs the same however far in.
      const rows: Record<string, unknown>[] = [];
      for (let after: string | null = null; ; ) {
        let query = table().select(LIST_COLUMNS).eq('user_id', member);
        if (ids.length > 0) query = query.in('product_id', ids);
        if (after !== null) query = query.gt('id', after);
        const { data, error } = await query.order('id', { ascending: true }).limit(LIST_PAGE);
        if (error) {
          console.error(TAG, 'listing', errorMessage(error));
          return [];
        }
        const page = (data ?? []) as Record<string, unknown>[];
        rows.push(...page);
        if (page.length < LIST_PAGE) break;
        after = String(page[page.length - 1].id);
      }
      return newestFirst(rows).map((row) => documentListEntry(readDocumentRow(row)));
    } catch (error) {
      console.error(TAG, 'listing', errorMessage(error));
      return [];
    }
  }

  async function pathArguments(productId: string, relativePath: string): Promise<{ member: string; product: string; path: string }> {
    const member = await requireMember(DOCS_NOT_CONFIGURED, DOCS_SIGN_IN);
    const path = normalizeDocumentPath(relativePath);
    const product = productId.trim();
    if (!product || !path) throw new Error(DOCS_ARGUMENTS_REQUIRED);
    return { member, product, path };
  }

  /**
   * Updates the member's row and answers the version of its text after. With `base`, only a row
   * whose text is still at that version changes; otherwise nothing is written and the save is
   * refused with what is stored now (a row gone meanwhile is refused too). Without it, a row gone
   * fails as a save that stored nothing.
   */
  async function updateRow(member: string, id: string, values: Record<string, unknown>, base?: NoteVersion | null): Promise<NoteVersion> {
    let query = table().update(values).eq('id', id).eq('user_id', member);
    if (base) query = query.eq('content_version', base);
    const { data, error } = await query.select('content_version');
    if (error) throw writeFailure(error, 'update', DOCUMENT_SAVE_FAILED);
    const rows = (Array.isArray(data) ? data : []) as Record<string, unknown>[];
    if (rows.length > 0) return rowVersion(rows[0]);
    // No row matched: the document is gone, or not the member's. Nothing was stored.
    if (!base) throw new Error(DOCUMENT_SAVE_FAILED);
    const now = await table().select('content,content_version').eq('id', id).eq('user_id', member).maybeSingle();
    if (now.error) throw writeFailure(now.error, 'update', DOCUMENT_SAVE_FAILED);
    const row = now.data as Record<string, unknown> | null;
    const current: VersionedNote | null = row ? { content: isText(row.content) ? row.content : '', version: rowVersion(row) } : null;
    throw new NoteChangedElsewhere(current);
  }

  /**
   * Writes the document at a path, adding it when there is none, and answers its version. With
   * `base` (the version the text was edited from) it writes only over that version, and a document
   * gone from the path is refused rather than made again.
   */
  async function writeDocumentByPath(productId: string, relativePath: string, content: string, base?: NoteVersion | null): Promise<NoteVersion> {
    const { member, product, path } = await pathArguments(productId, relativePath);
    checkDocumentPath(path);
    const title = documentTitleFromPath(path);
    const now = nowIso();
    const found = await lookup(member, product, path);
    if (found) return updateRow(member, found.id, { content, title, updated_at: now }, base);
    if (base) throw new NoteChangedElsewhere(null);
    const { data, error } = await table().insert({
      user_id: member,
      product_id: product,
      relative_path: path,
      title,
      content,
      created_at: now,
      updated_at: now,
    }).select('content_version');
    if (!error) return rowVersion((data as Record<string, unknown>[] | null)?.[0]);
    // Another write of the same new path got there first: this one becomes an update of it.
    if ((error as BackendError).code === '23505') {
      const winner = await lookup(member, product, path);
      if (winner) return updateRow(member, winner.id, { content, title, updated_at: now });
    }
    throw writeFailure(error, 'insert', DOCUMENT_SAVE_FAILED);
  }

  /**
   * Adds a document at a path unless the member already has one there; an existing row stays
   * exactly as it is. Answers whether a row was added.
   */
  async function insertDocumentIfAbsent(productId: string, relativePath: string, content: string): Promise<boolean> {
    const { member, product, path } = await pathArguments(productId, relativePath);
    checkDocumentPath(path);
    const now = nowIso();
    const { data, error } = await table()
      .upsert(
        { user_id: member, product_id: product, relative_path: path, title: documentTitleFromPath(path), content, created_at: now, updated_at: now },
        // The path's unique key is its digest, which the backend computes from the path.
        { onConflict: 'user_id,product_id,path_digest', ignoreDuplicates: true },
      )
      .select('id');
    if (error) throw writeFailure(error, 'insert if absent', DOCUMENT_SAVE_FAILED);
    return Array.isArray(data) && data.length > 0;
  }

  async function readDocumentByPath(productId: string, relativePath: string): Promise<string> {
    return (await readVersionedDocumentByPath(productId, relativePath)).content;
  }

  async function readVersionedDocumentByPath(productId: string, relativePath: string): Promise<VersionedNote> {
    const { member, product, path } = await pathArguments(productId, relativePath);
    const found = await lookup(member, product, path);
    if (!found) throw new Error(DOCUMENT_NOT_FOUND);
    return { content: found.content, version: found.version };
  }

  async function deleteDocumentByPath(productId: string, relativePath: string): Promise<void> {
    const { member, product, path } = await pathArguments(productId, relativePath);
    const found = await lookup(member, product, path);
    if (!found) return;
    const { error } = await table().delete().eq('id', found.id).eq('user_id', member);
    if (error) throw writeFailure(error, 'delete by path', DOCUMENT_DELETE_FAILED);
  }

  /**
   * Makes the document at oldPath reachable at newPath only (path and title follow the new
   * name); a target path that already holds a document is refused.
   */
  async function renameDocumentByPath(productId: string, oldRelativePath: string, newRelativePath: string): Promise<void> {
    const { member, product, path } = await pathArguments(productId, oldRelativePath);
    const target = checkDocumentPath(normalizeDocumentPath(newRelativePath));
    if (!target) throw new Error(DOCS_ARGUMENTS_REQUIRED);
    if (target === path) return;
    const found = await lookup(member, product, path);
    if (!found) throw new Error(DOCUMENT_NOT_FOUND);
    const taken = await lookup(member, found.product_id, target);
    if (taken) throw new Error(duplicateDocumentMessage(documentTitleFromPath(target)));
    const { error } = await table()
      .update({ relative_path: target, title: documentTitleFromPath(target), updated_at: nowIso() })
      .eq('id', found.id)
      .eq('user_id', member);
    if (error) throw writeFailure(error, 'rename', DOCUMENT_SAVE_FAILED, duplicateDocumentMessage(documentTitleFromPath(target)));
  }

  async function byIdMember(): Promise<string> {
    return requireMember(BY_ID_NOT_CONFIGURED, BY_ID_NO_OWNER);
  }

  /**
   * Changes a document by id and answers the version of its text after. With `base`, a new text is
   * written only over that version (see `updateRow`).
   */
  async function updateDocument(id: string, changes: { title?: string; content?: string }, base?: NoteVersion | null): Promise<NoteVersion> {
    const member = await byIdMember();
    const values: Record<string, unknown> = { updated_at: nowIso() };
    if (changes.title !== undefined) values.title = changes.title;
    if (changes.content !== undefined) values.content = changes.content;
    return updateRow(member, id.trim(), values, changes.content !== undefined ? base : null);
  }

  async function deleteDocument(id: string): Promise<void> {
    const member = await byIdMember();
    const { error } = await table().delete().eq('id', id.trim()).eq('user_id', member);
    if (error) throw writeFailure(error, 'delete', DOCUMENT_DELETE_FAILED);
  }

  /** Moves a document to another product; its path and title stay, so the path must be free there. */
  async function moveDocumentToProduct(id: string, newProductId: string): Promise<void> {
    const member = await byIdMember();
    const documentId = id.trim();
    const product = newProductId.trim();
    if (!product) throw new Error(DOCS_ARGUMENTS_REQUIRED);
    const { data, error } = await table().select(ALL_COLUMNS).eq('id', documentId).eq('user_id', member).maybeSingle();
    if (error) throw writeFailure(error, 'move', DOCUMENT_SAVE_FAILED);
    if (!data) throw new Error(DOCUMENT_NOT_FOUND);
    const document = readDocumentRow(data as Record<string, unknown>);
    if (document.product_id === product) return;
    const { data: clash, error: clashError } = await table()
      .select('id')
      .eq('user_id', member)
      .in('product_id', documentProductIds(product))
      .eq('path_digest', await documentPathDigest(document.relative_path))
      .neq('id', documentId)
      .limit(1);
    if (clashError) throw writeFailure(clashError, 'move', DOCUMENT_SAVE_FAILED);
    if (Array.isArray(clash) && clash.length > 0) throw new Error(duplicateDocumentMessage(displayName(document)));
    const moved = await table().update({ product_id: product, updated_at: nowIso() }).eq('id', documentId).eq('user_id', member);
    if (moved.error) throw writeFailure(moved.error, 'move', DOCUMENT_SAVE_FAILED, duplicateDocumentMessage(displayName(document)));
  }

  return {
    fetchDocumentById,
    fetchDocumentByPath,
    listDocuments,
    listMemberDocuments,
    writeDocumentByPath,
    insertDocumentIfAbsent,
    readDocumentByPath,
    readVersionedDocumentByPath,
    deleteDocumentByPath,
    renameDocumentByPath,
    updateDocument,
    deleteDocument,
    moveDocumentToProduct,
  };
}

export type HostedDocuments = ReturnType<typeof createHostedDocuments>;

export const hostedDocuments: HostedDocuments = createHostedDocuments();
export const {
  fetchDocumentById,
  fetchDocumentByPath,
  updateDocument,
  deleteDocument,
  moveDocumentToProduct,
} = hostedDocuments;
