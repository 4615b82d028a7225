// The workspace folder layer: every read and write of the page's own files goes through here,
// over the native file commands. Each concern lives in a module of plain/; this file puts them
// together into the one object the page uses.
import { type FsDirEntry, shell as pageShell, type Shell } from '../shell';
import { watchFolder as pollFolder } from './folderWatch';
import {
  getWorkspacePath,
  setWorkspacePath,
  clearStorageSelection,
  markWorkspaceSessionUnlocked,
  clearWorkspaceSessionUnlock,
  isWorkspaceSessionUnlocked,
} from './localState';
import { createPlainConversations } from './plain/conversations';
import { createPlainFiles, toJson } from './plain/files';
import { createPlainProducts } from './plain/products';
import { createPlainScaffold, type PlainScaffold } from './plain/scaffold';
import { createPlainSettings } from './plain/settings';
import { createPlainUpgrades } from './plain/upgrades';

export { NO_ROOT, type JsonObject } from './plain/files';
export { mergeProductSettings, type ProductNote, type ProductRecord } from './plain/products';
export type { ConversationSummary } from './plain/conversations';

export function createPlainFileStorage(shell: Shell = pageShell) {
  const files = createPlainFiles(shell);
  // The scaffold starts the upgrades and the first product's save; both need the scaffold back,
  // so they are reached through it once everything is made.
  let scaffold: PlainScaffold;
  const productFolderNames = (root: string) => scaffold.productFolderNames(root);
  const conversations = createPlainConversations(files, () => scaffold.accessibleRoot(), productFolderNames);
  const upgrades = createPlainUpgrades(files, productFolderNames, conversations.rewriteConversationProductIds);
  const products = createPlainProducts(files, () => scaffold, upgrades.migrateLegacyProjectsDirToProducts, conversations.rewriteConversationProductIds);
  scaffold = createPlainScaffold(files, () => upgrades, products.saveProduct);
  const settings = createPlainSettings(files, scaffold.ensureWorkspaceScaffold);
  const { fsReadDir, fsReadFile, fsWriteTextFile } = files;

  return {
    /** The shell these files are reached through; the store facade calls its product commands on it. */
    shell,
    ensureWorkspaceScaffold: scaffold.ensureWorkspaceScaffold,
    assertWorkspaceAccessible: scaffold.assertWorkspaceAccessible,
    readJsonOr: files.readJsonOr,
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
    initWorkspace: scaffold.initWorkspace,
    validateWorkspace: scaffold.validateWorkspace,
    getWorkspacePath,
    setWorkspacePath,
    getStorageType: () => 'plain_files' as const,
    setStorageType: (_type: string) => undefined,
    clearStorageSelection,
    markWorkspaceSessionUnlocked,
    clearWorkspaceSessionUnlock,
    isWorkspaceSessionUnlocked,
    getProductNotes: products.getProductNotes,
    saveProductNote: products.saveProductNote,
    deleteProductNote: products.deleteProductNote,
    ensureProductScaffold: scaffold.ensureProductScaffold,
    listProducts: products.listProducts,
    getProducts: products.listProducts,
    readProductSettingsFile: products.readProductSettingsFile,
    saveProduct: products.saveProduct,
    createProductFromDisplayName: products.createProductFromDisplayName,
    renameProductFolder: products.renameProductFolder,
    deleteProduct: products.deleteProduct,
    getProductRoadmap: products.getProductRoadmap,
    saveProductRoadmap: products.saveProductRoadmap,
    getAIChats: conversations.getAIChats,
    saveAIChat: conversations.saveAIChat,
    deleteAIChat: conversations.deleteAIChat,
    deleteConversationFile: conversations.deleteConversationFile,
    listProductConversations: conversations.listProductConversations,
    loadProductConversation: conversations.loadProductConversation,
    ...settings,
    fsWellKnownDirs: files.fsWellKnownDirs,
    fsMovePath: files.fsMovePath,
    fsRemovePath: files.fsRemovePath,
    fsReadDir,
    fsReadFile,
    fsWriteTextFile,
    canRead: files.canRead,
    isListed: files.isListed,
  };
}

export type PlainFileStorage = ReturnType<typeof createPlainFileStorage>;

export const plainFileStorage: PlainFileStorage = createPlainFileStorage();
