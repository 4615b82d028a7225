// Where things live in a workspace folder. Every path of the product folders is built here, so
// the layout is written down once for the page.
import { checkSingleName, joinWorkspacePath, relativeSegments } from '../paths';

export const SETTINGS_FILE = 'settings.json';
export const PRODUCTS_FOLDER = 'products';
export const LEGACY_PRODUCTS_FOLDER = 'projects';
export const DOCS_FOLDER = 'docs';
export const LEGACY_DOCS_FOLDER = 'notes';
/** Notes saved outside docs/ (kept in the workspace folder even for a signed-in member). */
export const SAVED_FOLDER = 'saved';
export const CHATS_FOLDER = 'ai-chats';
export const TASKS_FILE = 'tasks.json';
export const ROADMAP_FILE = 'roadmap.json';
export const KEEP_FILE = '.keep';
export const DOWNLOADS_FILE = 'browser/downloads/downloads.json';
export const DOWNLOADS_KEEP = 'browser/downloads/.keep';
export const LEGACY_DOWNLOADS_FOLDER = 'downloads';

/** The files of the browser folder, each created with its first form when it cannot be read. */
export const BROWSER_FILES: [string, unknown][] = [
  ['browser/bookmarks.json', { browser_bookmarks: [], browser_bookmark_folders: [] }],
  ['browser/history.json', { entries: [] }],
  ['browser/tabs_state.json', { version: 1, tabs: [], activeTabId: null, timestamp: 0 }],
];

/** What every product folder holds: keep files of its folders and JSON files with their first form. */
export const PRODUCT_SCAFFOLD: { path: string; json?: unknown }[] = [
  { path: `${DOCS_FOLDER}/${KEEP_FILE}` },
  { path: `${CHATS_FOLDER}/${KEEP_FILE}` },
  { path: TASKS_FILE, json: [] },
  { path: ROADMAP_FILE, json: {} },
];

export const productsFolder = (root: string) => joinWorkspacePath(root, PRODUCTS_FOLDER);

/** A product's folder; the id must be one folder name. */
export const productFolder = (root: string, productId: string) =>
  joinWorkspacePath(root, PRODUCTS_FOLDER, checkSingleName(productId, 'product id'));

export const productFile = (root: string, productId: string, ...below: string[]) => joinWorkspacePath(productFolder(root, productId), ...below);

/** A path in a product folder named as the listing of `products` gave it (one entry, used as listed). */
export const listedProductFile = (root: string, folderName: string, ...below: string[]) =>
  joinWorkspacePath(root, PRODUCTS_FOLDER, folderName, ...below);

export const productDocsFolder = (root: string, productId: string) => productFile(root, productId, DOCS_FOLDER);

/** A file below a product's docs folder; a path that is empty or climbs out is refused. */
export const productDocFile = (root: string, productId: string, pathBelowDocs: string) =>
  joinWorkspacePath(productDocsFolder(root, productId), ...relativeSegments(pathBelowDocs, 'Invalid doc path.'));

export const productChatsFolder = (root: string, productId: string) => productFile(root, productId, CHATS_FOLDER);

/** A conversation's file name: the id, with ".json" added unless it already ends so. */
export function conversationFileName(conversationId: string): string {
  const name = checkSingleName(conversationId, 'conversation id');
  return name.toLowerCase().endsWith('.json') ? name : `${name}.json`;
}

export const conversationFile = (root: string, productId: string, conversationId: string) =>
  joinWorkspacePath(productChatsFolder(root, productId), conversationFileName(conversationId));

/**
 * A product file by its product-relative path (reads and writes of non-note files and
 * attachments): every segment must stay inside the product folder.
 */
export const productRelativeFile = (root: string, productId: string, relativePath: string) =>
  joinWorkspacePath(productFolder(root, productId), ...relativeSegments(relativePath, 'Invalid product file path.'));
