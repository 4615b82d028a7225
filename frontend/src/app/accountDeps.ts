// What signing up and logging in do to this device: the member's workspace folder (made, moved
// from a legacy name or adopted), the starting app set and pins, and the unlocked session.
import { fetchUserByAuthUserId, updateUserWorkspacePath, type AccountDeps } from '../accounts';
import type { MyAppsStore } from '../launcher';
import type { Shell } from '../shell';
import {
  getWorkspacePath,
  isLegacyUsernameWorkspaceAbsolutePath,
  markWorkspaceSessionUnlocked,
  migrateLegacyUsernameWorkspaceIfNeeded,
  resolveWorkspacePathFromProfile,
  setWorkspacePath,
  type PinnedBookmarksStore,
  type PlainFileStorage,
} from '../workspace';

export function createAccountDeps(shell: Shell, stores: { storage: PlainFileStorage; myApps: MyAppsStore; pinnedBookmarks: PinnedBookmarksStore }): AccountDeps {
  const { storage, myApps, pinnedBookmarks } = stores;
  return {
    async setUpNewMember(profile) {
      if (shell.isInShell()) {
        const folder = await resolveWorkspacePathFromProfile(storage, profile.workspace_path);
        await storage.initWorkspace(folder);
      }
      await myApps.save({ zorva_keys: ['discover', 'builders'], web_app_ids: [] });
      await pinnedBookmarks.save([]);
      markWorkspaceSessionUnlocked();
    },
    async adoptMember({ accountId, profile, extraName }) {
      if (shell.isInShell()) {
        await migrateLegacyUsernameWorkspaceIfNeeded(storage, profile, {
          extraLegacySlugs: extraName ? [extraName] : [],
          inShell: true,
          updateUserWorkspacePath,
        });
        const fresh = (await fetchUserByAuthUserId(accountId)) ?? profile;
        const resolved = await resolveWorkspacePathFromProfile(storage, fresh.workspace_path);
        const chosen = getWorkspacePath();
        const keepChosen =
          chosen !== null &&
          !(await isLegacyUsernameWorkspaceAbsolutePath(storage, chosen, fresh.username, extraName ? [extraName] : [])) &&
          (await storage.validateWorkspace(chosen)).ok;
        if (!keepChosen) {
          if ((await storage.validateWorkspace(resolved)).ok) setWorkspacePath(resolved);
          else await storage.initWorkspace(resolved);
        }
      }
      markWorkspaceSessionUnlocked();
    },
  };
}
