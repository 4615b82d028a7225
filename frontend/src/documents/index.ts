// Public surface of the documents group: the workspace tools (document page, split view,
// terminal, recall) and what other groups need of them.
export { DocumentPage } from './DocumentPageMount';
export { flushAll } from './editCoordinator';
export { tabContextLabel, titleFromPath } from './documentPageText';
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
export { RecallCapture } from './RecallCapture';
