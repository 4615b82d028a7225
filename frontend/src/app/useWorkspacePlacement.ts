// Where the member's workspace lives: once the profile is known, an older per-username folder is
// merged into the account's folder, a shared profile path is moved to the per-account one, and the
// stored workspace folder follows the profile when it is missing, moved or an old per-username one.
import { useEffect } from 'react';
import {
  fetchUserByAuthUserId,
  updateUserWorkspacePath,
  type UserProfile,
  readSessionAccount,
  authEmailLocalPart,
} from '../accounts';
import type { Shell } from '../shell';
import {
  getWorkspacePath,
  setWorkspacePath,
  type PlainFileStorage,
  LEGACY_SHARED_WORKSPACE_RELATIVE,
  defaultWorkspacePathRelativeForAuthUser,
  isLegacyUsernameWorkspaceAbsolutePath,
  migrateLegacyUsernameWorkspaceIfNeeded,
  resolveWorkspacePathFromProfile,
} from '../workspace';

async function reReadProfile(member: UserProfile): Promise<UserProfile | null> {
  return member.auth_user_id ? fetchUserByAuthUserId(member.auth_user_id) : null;
}

export function useWorkspacePlacement({
  active,
  profile,
  storage,
  shell,
  onWorkspacePathChanged,
  onProfileMoved,
}: {
  /** Unlocked and signed in to a configured backend. */
  active: boolean;
  profile: UserProfile | null;
  storage: PlainFileStorage;
  shell: Shell;
  onWorkspacePathChanged: () => void;
  onProfileMoved: (profile: UserProfile) => void;
}) {
  const placementKey = profile ? `${profile.id}|${profile.auth_user_id}|${profile.username}|${profile.workspace_path}` : '';
  useEffect(() => {
    if (!active || !profile?.auth_user_id) return;
    let cancelled = false;
    void (async () => {
      try {
        const session = await readSessionAccount();
        const extra = authEmailLocalPart(session.email);
        let member = (session.id ? await fetchUserByAuthUserId(session.id) : null) ?? profile;
        if (cancelled) return;
        if (shell.isInShell()) {
          await migrateLegacyUsernameWorkspaceIfNeeded(storage, member, {
            extraLegacySlugs: extra ? [extra] : [],
            inShell: true,
            updateUserWorkspacePath,
          });
        }
        member = (await reReadProfile(member)) ?? member;
        if (cancelled) return;
        let moved = false;
        const storedProfilePath = member.workspace_path.trim().replace(/\\/g, '/').replace(/\/+$/, '').toLowerCase();
        if (storedProfilePath === LEGACY_SHARED_WORKSPACE_RELATIVE.toLowerCase() && member.auth_user_id) {
          try {
            const next = defaultWorkspacePathRelativeForAuthUser(member.auth_user_id);
            await updateUserWorkspacePath(member.id, next);
            member = { ...member, workspace_path: next };
            moved = true;
          } catch (error) {
            console.error('[App] upgrade shared workspace_path to per-account folder', error);
          }
        }
        if (cancelled) return;
        const target = await resolveWorkspacePathFromProfile(storage, member.workspace_path);
        const stored = getWorkspacePath();
        const legacy =
          stored !== null && (await isLegacyUsernameWorkspaceAbsolutePath(storage, stored, member.username, extra ? [extra] : []));
        if (cancelled) return;
        if (moved || !stored || legacy) {
          setWorkspacePath(target);
          onWorkspacePathChanged();
        }
        if (moved) onProfileMoved(member);
      } catch (error) {
        console.error('[App] workspace migration / path sync', error);
      }
    })();
    return () => {
      cancelled = true;
    };
    // The placement follows the profile's identity and path, not every profile object.
  }, [active, placementKey]);
}
