// Public surface of the workspace group: where products and documents live (the workspace folder
// and the hosted tables), the page's local state, and the small stores other groups keep in it.
export { workspaceStore, createWorkspaceStore, type WorkspaceStore } from './workspaceStore';
export { plainFileStorage, createPlainFileStorage, type PlainFileStorage, type ProductRecord } from './plainFileStorage';
export {
  deleteDocument,
  fetchDocumentById,
  fetchDocumentByPath,
  moveDocumentToProduct,
  updateDocument,
  LLM_PRODUCT_ID,
  LLM_STANDALONE_PRODUCT_ID,
  type HostedDocument,
  type ProductFileEntry,
} from './hostedDocuments';
export { addRecallAsTask } from './tasksStore';
export { pinnedBookmarksStore, createPinnedBookmarksStore, type PinnedBookmarksStore } from './pinnedBookmarksStore';
export {
  clearStorageSelection,
  clearWorkspaceSessionUnlock,
  getWorkspacePath,
  isWorkspaceSessionUnlocked,
  localKeys,
  markWorkspaceSessionUnlocked,
  migrateWorkspacePathKey,
  safeLocalGet,
  safeLocalSet,
  setAccountSuffixId,
  setWorkspacePath,
  withAccountSuffix,
} from './localState';
export { isProductDocFileName, normalizeWorkspacePath } from './paths';
export { createSerialQueue } from './serialQueue';
export {
  LEGACY_SHARED_WORKSPACE_RELATIVE,
  defaultWorkspacePathRelativeForAuthUser,
  isLegacyUsernameWorkspaceAbsolutePath,
  migrateLegacyUsernameWorkspaceIfNeeded,
  resolveWorkspacePathFromProfile,
} from './workspacePaths';
export {
  fileNoteVersion,
  isNoteChangedElsewhere,
  NoteChangedElsewhere,
  NOTE_CHANGED_ELSEWHERE,
  type NoteVersion,
  type VersionedNote,
} from './noteVersions';
