// Whether this window may show the workspace: unlocked once in the session (or opened on a view that
// needs the workspace), and confirmed at start by a stored session, a stored workspace folder and
// that folder being readable.
import { useEffect, useState } from 'react';
import { hasStoredSession, readSessionAccount, restartHostedClient } from '../accounts';
import {
  clearWorkspaceSessionUnlock,
  getWorkspacePath,
  isWorkspaceSessionUnlocked,
  markWorkspaceSessionUnlocked,
  type PlainFileStorage,
} from '../workspace';
import { removeKeys } from './preferenceKeys';

const VIEW_VALUES_UNLOCKING = ['browser', 'chat', 'notes', 'email', 'terminal', 'settings'];

export function useWorkspaceUnlock(configured: boolean, storage: PlainFileStorage, initialView: string | null) {
  const [unlocked, setUnlocked] = useState<boolean>(() => {
    if (isWorkspaceSessionUnlocked()) return true;
    if (initialView && VIEW_VALUES_UNLOCKING.includes(initialView) && getWorkspacePath()) {
      markWorkspaceSessionUnlocked();
      return true;
    }
    return false;
  });
  // A stored session is being restored: the sign-in screens would show for a moment only.
  const [restoring, setRestoring] = useState<boolean>(() => configured && !unlocked && hasStoredSession());

  useEffect(() => {
    removeKeys(['zorva_Workspace_file_path']);
    removeKeys(['zorva_plain_root_scaffold_session_v1'], () => window.sessionStorage);
    removeKeys(['zorva_llm_failure_state_v1', 'zorva_llm_rate_backoff_v1']);
    if (!configured) return;
    let current = true;
    void (async () => {
      try {
        restartHostedClient();
        const hasAccount = Boolean((await readSessionAccount().catch(() => null))?.id);
        const stored = getWorkspacePath();
        const readable = hasAccount && stored ? (await storage.validateWorkspace(stored).catch(() => ({ ok: false }))).ok : false;
        if (!current) return;
        if (!hasAccount || !stored || !readable) {
          clearWorkspaceSessionUnlock();
          return;
        }
        markWorkspaceSessionUnlocked();
        setUnlocked(true);
      } finally {
        if (current) setRestoring(false);
      }
    })();
    return () => {
      current = false;
    };
  }, [configured, storage]);

  return [unlocked, setUnlocked, restoring] as const;
}
