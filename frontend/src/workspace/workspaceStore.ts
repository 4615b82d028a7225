// The front end's one entry to products and their documents. Each call decides afresh where the
// data lives: a signed-in member's products and docs/ documents are hosted, everything else (and
// everything while nobody is signed in) is plain files in the workspace folder.
import { createConversationsStore, type ConversationsStore } from './conversationsStore';
import { createDocumentsMigration } from './documentsMigration';
import { hostedAccess, type HostedAccess } from './hostedAccess';
import {
  createHostedDocuments,
  documentTitleFromPath,
  DOCUMENT_NOT_FOUND,
  INVALID_DOCUMENT_PATH,
  duplicateDocumentMessage,
  isDocsPath,
  normalizeDocumentPath,
  type HostedDocuments,
  type ProductFileEntry,
} from './hostedDocuments';
import { createHostedProducts, type CreateProductOptions, type HostedProducts } from './hostedProducts';
import { fileNoteVersion, NoteChangedElsewhere, type NoteVersion, type VersionedNote } from './noteVersions';
import { stripProductDocFilenameSuffix } from './paths';
import { createSerialQueue } from './serialQueue';
import { NO_ROOT, plainFileStorage, type PlainFileStorage, type ProductRecord } from './plainFileStorage';
import { productRelativeFile } from './plain/layout';

export const PRODUCT_STATS_CHANGED_EVENT = 'zorva-product-stats-changed';

export interface WorkspaceStoreDependencies {
  access: HostedAccess;
  documents: HostedDocuments;
  products: HostedProducts;
  conversations: ConversationsStore;
  dispatch: (event: Event) => void;
}

/** A plain note's entry in the product's file list. */
export function plainListEntry(relativeFromDocs: string): ProductFileEntry {
  const below = relativeFromDocs.replace(/\\/g, '/');
  const segments = below.split('/');
  const entry: ProductFileEntry = {
    filename: stripProductDocFilenameSuffix(segments[segments.length - 1] ?? ''),
    relative_path: `docs/${below}`,
    in_subfolder: segments.length > 1,
  };
  if (segments.length > 1) entry.folder = segments.slice(0, -1).join('/');
  return entry;
}

/** The name the save dialog proposes: the file name with one given ending swapped for another. */
export function proposedFileName(fileName: string, drop: RegExp, extension: string): string {
  return `${fileName.replace(drop, '')}${extension}`;
}

export function createWorkspaceStore(storage: PlainFileStorage = plainFileStorage, dependencies: Partial<WorkspaceStoreDependencies> = {}) {
  const access = dependencies.access ?? hostedAccess;
  const documents = dependencies.documents ?? createHostedDocuments(access);
  const products = dependencies.products ?? createHostedProducts(access, storage.getWorkspacePath);
  const conversations = dependencies.conversations ?? createConversationsStore(storage, access, storage.getWorkspacePath);
  const dispatch = dependencies.dispatch ?? ((event: Event) => window.dispatchEvent(event));
  const shell = storage.shell;

  /** Signed in: a backend is configured and the account has its member row. Read on every call. */
  async function signedInMember(): Promise<string | null> {
    if (!access.configured()) return null;
    try {
      return (await access.currentUserId()) || null;
    } catch {
      return null;
    }
  }
  const signedIn = async () => (await signedInMember()) !== null;

  // A docs/ document is hosted while a member is signed in. A sign-in state that cannot be read
  // (the backend unreachable) fails the call: taken for "signed out", a hosted document would be
  // read from, written to or deleted in the workspace folder instead.
  const hostedMember = async (): Promise<boolean> => access.configured() && Boolean(await access.currentUserId());
  const hostedDocument = async (relativePath: string) => isDocsPath(relativePath) && (await hostedMember());

  /** The workspace file of a product-relative path; ids and paths may not reach outside the product. */
  function plainFile(productId: string, relativePath: string): string {
    const root = storage.getWorkspacePath();
    if (!root) throw new Error(NO_ROOT);
    return productRelativeFile(root.replace(/\\/g, '/'), productId, relativePath);
  }

  const statsChanged = () => {
    try {
      dispatch(new Event(PRODUCT_STATS_CHANGED_EVENT));
    } catch {
      // A listener's failure does not undo the write.
    }
  };

  const exists = async (path: string) => (await storage.canRead(path)) || (await storage.isListed(path));

  /** Removes a file, a missing one counting as removed. */
  async function removeIfPresent(path: string): Promise<void> {
    try {
      await storage.fsRemovePath(path);
    } catch (error) {
      if (await exists(path)) throw error;
    }
  }

  async function getProducts(): Promise<ProductRecord[]> {
    return (await signedIn()) ? products.listProducts() : storage.getProducts();
  }

  async function createProduct(name: string, options: CreateProductOptions = {}): Promise<ProductRecord> {
    return (await signedIn()) ? products.createProduct(name, options) : storage.createProductFromDisplayName(name, options);
  }

  async function listProductFiles(productId: string): Promise<ProductFileEntry[]> {
    const member = await signedInMember();
    if (member) return documents.listMemberDocuments(member, [productId]);
    return (await storage.getProductNotes(productId)).map((note) => plainListEntry(note.relativeFromDocs));
  }

  async function readProductFile(productId: string, relativePath: string): Promise<string> {
    if (await hostedDocument(relativePath)) return documents.readDocumentByPath(productId, relativePath);
    return storage.fsReadFile(plainFile(productId, relativePath));
  }

  /** A note's text with its version, which a save made from it names (`writeProductFile`). */
  async function readProductNote(productId: string, relativePath: string): Promise<VersionedNote> {
    if (await hostedDocument(relativePath)) return documents.readVersionedDocumentByPath(productId, relativePath);
    const content = await storage.fsReadFile(plainFile(productId, relativePath));
    return { content, version: await fileNoteVersion(content) };
  }

  // The page's writes of one note file go one at a time, in the order they were made: the
  // conditional one runs off the native main loop, so a later plain write could otherwise land
  // first. A queue goes once nothing waits in it: one per note ever saved would pile up.
  const fileQueues = new Map<string, { run: ReturnType<typeof createSerialQueue>; waiting: number }>();
  async function inFileQueue<T>(file: string, task: () => Promise<T>): Promise<T> {
    let entry = fileQueues.get(file);
    if (!entry) {
      entry = { run: createSerialQueue(), waiting: 0 };
      fileQueues.set(file, entry);
    }
    entry.waiting += 1;
    try {
      return await entry.run(task);
    } finally {
      entry.waiting -= 1;
      if (entry.waiting === 0) fileQueues.delete(file);
    }
  }

  function writePlainNote(file: string, content: string, base?: NoteVersion | null): Promise<NoteVersion> {
    return inFileQueue(file, async () => {
      if (base) {
        // The compare and the write are one native step under the file's lock, so no other window,
        // instance or writer taking the lock can land between them.
        const answer = await shell.invoke('fs_write_text_file_if_unchanged', { path: file, expectedVersion: base, contents: content });
        if (answer.written) return answer.version ?? fileNoteVersion(content);
        throw new NoteChangedElsewhere(answer.content === null || answer.version === null ? null : { content: answer.content, version: answer.version });
      }
      await storage.fsWriteTextFile(file, content);
      return fileNoteVersion(content);
    });
  }

  /**
   * Writes a note and answers the version of its text after. With `base`, the version of the text
   * the new one was edited from, it writes only while the note is still at that version: a note
   * changed (or gone) meanwhile is left as it is and the write fails with `NoteChangedElsewhere`.
   */
  async function writeProductFile(productId: string, relativePath: string, content: string, base?: NoteVersion | null): Promise<NoteVersion> {
    const version = (await hostedDocument(relativePath))
      ? await documents.writeDocumentByPath(productId, relativePath, content, base)
      : await writePlainNote(plainFile(productId, relativePath), content, base);
    statsChanged();
    return version;
  }

  async function deleteProductFile(productId: string, relativePath: string): Promise<void> {
    const path = normalizeDocumentPath(relativePath);
    if (isDocsPath(path)) {
      if (await hostedMember()) await documents.deleteDocumentByPath(productId, path);
      else await storage.deleteProductNote(productId, path.slice('docs/'.length));
    } else {
      const file = storage.getWorkspacePath() ? plainFile(productId, relativePath) : null;
      await shell.invoke('product_delete_file', { productId, relativePath });
      // Reads and writes of this path use the workspace file: it goes too, or the note would stay.
      if (file) await removeIfPresent(file);
    }
    statsChanged();
  }

  /** Makes a document reachable at the new path only; a target that already holds one is refused. */
  async function renameProductFile(productId: string, oldRelativePath: string, newRelativePath: string): Promise<void> {
    if (await hostedDocument(oldRelativePath)) {
      if (!isDocsPath(newRelativePath)) throw new Error(INVALID_DOCUMENT_PATH);
      await documents.renameDocumentByPath(productId, oldRelativePath, newRelativePath);
      return;
    }
    const from = plainFile(productId, oldRelativePath);
    const to = plainFile(productId, newRelativePath);
    if (from === to) return;
    if (await exists(to)) throw new Error(duplicateDocumentMessage(documentTitleFromPath(newRelativePath)));
    await storage.fsMovePath(from, to);
  }

  /**
   * The plain move of a note to another product: written there at docs/<its name>, then removed
   * here. A hosted document keeps its path and is reassigned. A target already holding a
   * document is refused, never overwritten.
   */
  async function moveProductFileToProduct(productId: string, relativePath: string, newProductId: string): Promise<string> {
    if (await hostedDocument(relativePath)) {
      const found = await documents.fetchDocumentByPath(productId, relativePath);
      if (!found) throw new Error(DOCUMENT_NOT_FOUND);
      await documents.moveDocumentToProduct(found.id, newProductId);
      return found.relative_path;
    }
    const segments = normalizeDocumentPath(relativePath).split('/');
    const name = (segments[segments.length - 1] || 'note.md').replace(/[/\\]/g, '-');
    const target = `docs/${name}`;
    const file = plainFile(newProductId, target);
    if (file === plainFile(productId, relativePath)) return target;
    const taken = (await signedIn()) ? (await documents.fetchDocumentByPath(newProductId, target)) !== null : await exists(file);
    if (taken) throw new Error(duplicateDocumentMessage(documentTitleFromPath(target)));
    const content = await readProductFile(productId, relativePath);
    await writeProductFile(newProductId, target, content);
    await deleteProductFile(productId, relativePath);
    return target;
  }

  const resolveProductPath = (productId: string, relativePath: string): Promise<string> =>
    shell.invoke('product_resolve_path', { productId, relativePath });

  const writeProductBinary = (productId: string, relativePath: string, base64Content: string): Promise<string> =>
    shell.invoke('product_write_binary', { productId, relativePath, base64Content });

  async function saveThroughDialog(
    productId: string,
    relativePath: string,
    content: string | undefined,
    options: { title: string; defaultPath: string; filters: { name: string; extensions: string[] }[] },
  ): Promise<void> {
    const text = content ?? (await readProductFile(productId, relativePath));
    const path = await shell.dialog.save(options);
    if (typeof path !== 'string') return;
    await shell.invoke('fs_write_text_file', { path, contents: text });
  }

  const saveNoteAs = (productId: string, relativePath: string, fileName: string, content?: string) =>
    saveThroughDialog(productId, relativePath, content, {
      title: 'Save note as',
      defaultPath: proposedFileName(fileName, /\.md$/i, '.md'),
      filters: [{ name: 'Markdown', extensions: ['md'] }],
    });

  const exportNoteAsTxt = (productId: string, relativePath: string, fileName: string, content?: string) =>
    saveThroughDialog(productId, relativePath, content, {
      title: 'Export as TXT',
      defaultPath: proposedFileName(fileName, /\.(md|txt)$/i, '.txt'),
      filters: [{ name: 'Text', extensions: ['txt'] }],
    });

  const migration = createDocumentsMigration(storage, access, documents);

  return {
    getBackend: () => 'plain_files' as const,
    getProducts,
    createProduct,
    listProductFiles,
    readProductFile,
    readProductNote,
    writeProductFile,
    deleteProductFile,
    renameProductFile,
    moveProductFileToProduct,
    resolveProductPath,
    writeProductBinary,
    saveNoteAs,
    exportNoteAsTxt,
    /** The one-time copy of workspace documents into the hosted table, after products load. */
    runDocumentsMigration: (loaded: ProductRecord[]) => migration.run(loaded.map((product) => product.id)),
    fetchDocumentById: documents.fetchDocumentById,
    fetchDocumentByPath: documents.fetchDocumentByPath,
    updateDocument: documents.updateDocument,
    deleteDocument: documents.deleteDocument,
    moveDocumentToProduct: documents.moveDocumentToProduct,
    ...conversations,
    getSidebarBookmarks: () => storage.getSidebarBookmarks(),
    saveSidebarBookmarks: (value: unknown) => storage.saveSidebarBookmarks(value),
    getDashboardMyApps: () => storage.getDashboardMyApps(),
    saveDashboardMyApps: (value: unknown) => storage.saveDashboardMyApps(value),
  };
}

export type WorkspaceStore = ReturnType<typeof createWorkspaceStore>;

export const workspaceStore: WorkspaceStore = createWorkspaceStore(plainFileStorage);

export const {
  getBackend,
  getProducts,
  createProduct,
  listProductFiles,
  readProductFile,
  writeProductFile,
  deleteProductFile,
  renameProductFile,
  resolveProductPath,
  writeProductBinary,
  saveNoteAs,
  exportNoteAsTxt,
} = workspaceStore;
