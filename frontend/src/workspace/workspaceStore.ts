// The store facade of products and workspace settings. Until the hosted documents and products
// store lands, every call goes to the workspace folder.
import { plainFileStorage, type PlainFileStorage, type ProductRecord } from './plainFileStorage';

export function createWorkspaceStore(storage: PlainFileStorage) {
  return {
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
