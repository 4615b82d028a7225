// The stores the app works through; tests hand in their own.
import { myAppsStore as pageMyApps, type MyAppsStore } from '../launcher';
import {
  pinnedBookmarksStore as pagePins,
  type PinnedBookmarksStore,
  plainFileStorage,
  type PlainFileStorage,
  workspaceStore as pageWorkspaceStore,
  type WorkspaceStore,
} from '../workspace';

export interface AppServices {
  storage: PlainFileStorage;
  workspaceStore: WorkspaceStore;
  myApps: MyAppsStore;
  pinnedBookmarks: PinnedBookmarksStore;
  /** Waits between load attempts; tests shorten it. */
  sleep: (ms: number) => Promise<void>;
}

export const pageServices: AppServices = {
  storage: plainFileStorage,
  workspaceStore: pageWorkspaceStore,
  myApps: pageMyApps,
  pinnedBookmarks: pagePins,
  sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
};
