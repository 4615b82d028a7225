// The stores the app works through; tests hand in their own.
import { myAppsStore as pageMyApps, type MyAppsStore } from '../launcher/myAppsStore';
import { pinnedBookmarksStore as pagePins, type PinnedBookmarksStore } from '../workspace/pinnedBookmarksStore';
import { plainFileStorage, type PlainFileStorage } from '../workspace/plainFileStorage';
import { workspaceStore as pageWorkspaceStore, type WorkspaceStore } from '../workspace/workspaceStore';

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
