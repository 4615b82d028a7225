// Public surface of the documents group: the workspace tools (document page, split view,
// terminal, recall) and what other groups need of them.
export { DocumentPage } from './DocumentPageMount';
export { NotesEditor } from './NotesEditor';
export { NotePreviewPanel } from './NotePreviewPanel';
export { FilePreviewPanel } from './FilePreviewPanel';
export { flushAll } from './editCoordinator';
export { tabContextLabel, titleFromPath } from './documentPageText';
export { TerminalPanel } from './TerminalPanel';
export { SplitPaneLayout, clampSplitPct, readSplitPct, storeSplitPct, splitPctKey } from './SplitPaneLayout';
export { WorkspaceSplitRight, useSplitView, flushBeforeSplitChange, type SplitRightContent } from './WorkspaceSplitRight';
export { terminalStore } from './terminalStore';
export { RecallSidePanel } from './RecallSidePanel';
export {
  addRecall,
  adoptStoredWorkspaceScope,
  readRecalls,
  recallsKey,
  recentRecallTags,
  setWorkspaceLocalStorageScope,
} from './recallStore';
export { AppendToDocModal } from './AppendToDocModal';
export { AppTagToolbar } from './AppTagToolbar';
export { AppTagField } from './AppTagField';
export { RecallCapture } from './RecallCapture';
