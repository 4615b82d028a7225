// The store facade of products and workspace settings. Until the hosted documents and products
// store lands, every call goes to the workspace folder.
import { checkSingleName, joinWorkspacePath, relativeSegments, stripProductDocFilenameSuffix } from './paths';
import { plainFileStorage, type PlainFileStorage, type ProductRecord } from './plainFileStorage';

export interface ProductFileEntry {
  filename: string;
  relative_path: string;
  in_subfolder: boolean;
  folder?: string;
  modified_at?: string;
  supabase_document_id?: string;
}

const STATS_CHANGED = 'zorva-product-stats-changed';

export function createWorkspaceStore(storage: PlainFileStorage) {
  // Plain-file reads and writes of one product document; the hosted path joins them in the facade.
  const documentPath = (productId: string, relativePath: string) => {
    const root = storage.getWorkspacePath();
    if (!root) throw new Error('Plain workspace path is not set.');
    const segments = relativeSegments(relativePath.replace(/\\/g, '/'), 'Invalid doc path.');
    return joinWorkspacePath(root, 'products', checkSingleName(productId, 'product id'), ...segments);
  };
  const announce = () => {
    try {
      window.dispatchEvent(new Event(STATS_CHANGED));
    } catch {
      // Nobody to tell.
    }
  };
  return {
    async listProductFiles(productId: string): Promise<ProductFileEntry[]> {
      const notes = await storage.getProductNotes(productId);
      return notes.map((note) => {
        const cut = note.relativeFromDocs.lastIndexOf('/');
        const entry: ProductFileEntry = {
          filename: stripProductDocFilenameSuffix(note.name),
          relative_path: `docs/${note.relativeFromDocs}`,
          in_subfolder: cut >= 0,
        };
        if (cut >= 0) entry.folder = note.relativeFromDocs.slice(0, cut);
        return entry;
      });
    },
    readProductFile: (productId: string, relativePath: string): Promise<string> =>
      storage.readMarkdown(documentPath(productId, relativePath)),
    async writeProductFile(productId: string, relativePath: string, content: string): Promise<void> {
      await storage.writeMarkdown(documentPath(productId, relativePath), content);
      announce();
    },
    getProducts: (): Promise<ProductRecord[]> => storage.getProducts(),
    createProduct: (name: string, options: { phase?: string } = {}): Promise<ProductRecord> =>
      storage.createProductFromDisplayName(name, options),
    getSidebarBookmarks: () => storage.getSidebarBookmarks(),
    saveSidebarBookmarks: (value: unknown) => storage.saveSidebarBookmarks(value),
    getDashboardMyApps: () => storage.getDashboardMyApps(),
    saveDashboardMyApps: (value: unknown) => storage.saveDashboardMyApps(value),
  };
}

export type WorkspaceStore = ReturnType<typeof createWorkspaceStore>;

export const workspaceStore: WorkspaceStore = createWorkspaceStore(plainFileStorage);
