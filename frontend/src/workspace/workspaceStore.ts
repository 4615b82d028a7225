// The store facade of products, documents and workspace settings: documents under docs/ live in the
// hosted table while a member is signed in, everything else in the workspace folder.
import { shell as pageShell, type Shell } from '../shell/shell';
import { hostedAccess } from './hostedAccess';
import { hostedDocuments, isDocsPath, normalizeDocumentPath, type ProductFileEntry } from './hostedDocuments';
import { getWorkspacePath } from './localState';
import { checkSingleName, joinWorkspacePath, normalizeWorkspacePath, relativeSegments, stripProductDocFilenameSuffix } from './paths';
import { NO_ROOT, plainFileStorage, type PlainFileStorage, type ProductRecord } from './plainFileStorage';

export const PRODUCT_STATS_CHANGED = 'zorva-product-stats-changed';

export function createWorkspaceStore(storage: PlainFileStorage, shell: Shell = pageShell) {
  // Document calls: docs/ paths live in the hosted table while a member is signed in.
  const signedIn = async () => hostedAccess.configured() && Boolean(await hostedAccess.currentUserId().catch(() => null));
  const hostedPath = async (path: string) => isDocsPath(path) && (await signedIn());
  const plainFile = (productId: string, relativePath: string) => {
    const root = getWorkspacePath();
    if (!root) throw new Error(NO_ROOT);
    const segments = relativeSegments(relativePath, 'Invalid doc path.');
    return joinWorkspacePath(normalizeWorkspacePath(root), 'products', checkSingleName(productId, 'product id'), ...segments);
  };
  const statsChanged = () => window.dispatchEvent(new Event(PRODUCT_STATS_CHANGED));

  const readProductFile = async (productId: string, relativePath: string): Promise<string> =>
    (await hostedPath(relativePath))
      ? hostedDocuments.readDocumentByPath(productId, relativePath)
      : shell.invoke('fs_read_file', { path: plainFile(productId, relativePath) });

  const saveDialog = async (
    productId: string,
    relativePath: string,
    content: string | undefined,
    options: { title: string; defaultPath: string; filters: { name: string; extensions: string[] }[] },
  ) => {
    const text = content ?? (await readProductFile(productId, relativePath));
    const path = await shell.dialog.save(options);
    if (typeof path === 'string') await shell.invoke('fs_write_text_file', { path, contents: text });
  };

  return {
    getProducts: (): Promise<ProductRecord[]> => storage.getProducts(),
    createProduct: (name: string, options: { phase?: string } = {}): Promise<ProductRecord> =>
      storage.createProductFromDisplayName(name, options),
    getSidebarBookmarks: () => storage.getSidebarBookmarks(),
    saveSidebarBookmarks: (value: unknown) => storage.saveSidebarBookmarks(value),
    getDashboardMyApps: () => storage.getDashboardMyApps(),
    saveDashboardMyApps: (value: unknown) => storage.saveDashboardMyApps(value),

    async listProductFiles(productId: string): Promise<ProductFileEntry[]> {
      if (await signedIn()) return hostedDocuments.listDocuments([productId]);
      const notes = await storage.getProductNotes(productId);
      return notes.map((note) => {
        const below = note.relativeFromDocs;
        const segments = below.split('/');
        const entry: ProductFileEntry = {
          filename: stripProductDocFilenameSuffix(segments[segments.length - 1] ?? ''),
          relative_path: `docs/${below}`,
          in_subfolder: segments.length > 1,
        };
        if (segments.length > 1) entry.folder = segments.slice(0, -1).join('/');
        return entry;
      });
    },
    readProductFile,
    async writeProductFile(productId: string, relativePath: string, content: string): Promise<void> {
      if (await hostedPath(relativePath)) await hostedDocuments.writeDocumentByPath(productId, relativePath, content);
      else await shell.invoke('fs_write_text_file', { path: plainFile(productId, relativePath), contents: content });
      statsChanged();
    },
    async deleteProductFile(productId: string, relativePath: string): Promise<void> {
      if (await hostedPath(relativePath)) await hostedDocuments.deleteDocumentByPath(productId, relativePath);
      else {
        // The file the reads and writes of this path use goes, whatever folder it is in.
        try {
          await shell.invoke('fs_remove_path', { path: plainFile(productId, relativePath) });
        } catch (error) {
          if (!/no such file|not found|does not exist/i.test(String(error))) throw error;
        }
      }
      statsChanged();
    },
    async renameProductFile(productId: string, oldRelativePath: string, newRelativePath: string): Promise<void> {
      if (await hostedPath(oldRelativePath)) {
        await hostedDocuments.renameDocumentByPath(productId, oldRelativePath, newRelativePath);
        return;
      }
      const from = plainFile(productId, oldRelativePath);
      const to = plainFile(productId, newRelativePath);
      if (from === to) return;
      const taken = await shell.invoke('fs_read_file', { path: to }).then(() => true, () => false);
      if (taken) throw new Error(`That app already has a doc named ${stripProductDocFilenameSuffix(normalizeDocumentPath(newRelativePath).split('/').pop() ?? '')}.`);
      await shell.invoke('fs_move_path', { from, to });
    },
    resolveProductPath: (productId: string, relativePath: string): Promise<string> =>
      shell.invoke('product_resolve_path', { productId, relativePath }),
    writeProductBinary: (productId: string, relativePath: string, base64Content: string): Promise<string> =>
      shell.invoke('product_write_binary', { productId, relativePath, base64Content }),
    saveNoteAs: (productId: string, relativePath: string, fileName: string, content?: string) =>
      saveDialog(productId, relativePath, content, {
        title: 'Save note as',
        defaultPath: `${fileName.replace(/\.md$/i, '')}.md`,
        filters: [{ name: 'Markdown', extensions: ['md'] }],
      }),
    exportNoteAsTxt: (productId: string, relativePath: string, fileName: string, content?: string) =>
      saveDialog(productId, relativePath, content, {
        title: 'Export as TXT',
        defaultPath: `${fileName.replace(/\.(md|txt)$/i, '')}.txt`,
        filters: [{ name: 'Text', extensions: ['txt'] }],
      }),
  };
}

export type WorkspaceStore = ReturnType<typeof createWorkspaceStore>;

export const workspaceStore: WorkspaceStore = createWorkspaceStore(plainFileStorage);
