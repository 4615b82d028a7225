// Public surface of the documents group: the workspace tools (document page, split view,
// terminal, recall) and what other groups need of them. The document page, with the editor, the
// split view and the terminal, is fetched when it is first opened.
import { lazyView } from '../shell';

export const DocumentPage = lazyView(() => import('./DocumentPageMount').then((module) => module.DocumentPage));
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
