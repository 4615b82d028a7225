// The signed-in account and its profile while the workspace is unlocked: read at unlock, followed
// through the hosted client's session changes, and replaced when the profile is edited elsewhere.
import { useEffect, useState } from 'react';
import {
  fetchUserByAuthUserId,
  forgetOwnProfile,
  type UserProfile,
  onSessionChange,
  readSessionAccount,
  restartHostedClient,
} from '../accounts';
import { onPageEvent, PageEvent } from '../shell';
import { setAccountSuffixId, setWorkspacePath } from '../workspace';
import { LEGACY_BROWSER_KEYS, removeKeys } from './preferenceKeys';

export function useMemberSession(unlocked: boolean, configured: boolean) {
  const [profile, setProfile] = useState<UserProfile | null>(null);
  const [profileLoading, setProfileLoading] = useState(true);
  const [accountId, setAccountId] = useState<string | null>(null);
  const [sessionReady, setSessionReady] = useState(!configured);

  useEffect(() => setAccountSuffixId(accountId), [accountId]);

  useEffect(() => {
    if (!unlocked) {
      setAccountId(null);
      setSessionReady(true);
      setProfileLoading(false);
      return;
    }
    if (!configured) {
      setAccountId(null);
      setSessionReady(true);
      setProfile(null);
      setProfileLoading(false);
      return;
    }
    let current = true;
    setSessionReady(false);
    const readProfile = async (authId: string | null | undefined) => {
      if (!authId) {
        if (current) {
          setProfile(null);
          setProfileLoading(false);
        }
        return;
      }
      setProfileLoading(true);
      let found: UserProfile | null = null;
      try {
        found = await fetchUserByAuthUserId(authId);
      } catch (error) {
        console.error('[App] fetchUserByAuthUserId', error);
      }
      if (current) {
        setProfile(found);
        setProfileLoading(false);
      }
    };
    // The account last seen (undefined: none yet). A client announces "SIGNED_IN" each time it
    // recovers the stored session, at creation and when the window becomes visible again; only a
    // different account calls for a fresh client.
    let knownAccount: string | null | undefined;
    void readSessionAccount().then(
      ({ id }) => {
        if (!current) return;
        if (knownAccount === undefined) knownAccount = id;
        setAccountId(id);
        setSessionReady(true);
      },
      () => {
        if (!current) return;
        setAccountId(null);
        setSessionReady(true);
      },
    );
    const unsubscribe = onSessionChange((event, session) => {
      if (!current) return;
      const account = session?.user?.id ?? null;
      const changedAccount = knownAccount !== undefined && knownAccount !== account;
      knownAccount = account;
      setAccountId(account);
      if (event === 'SIGNED_OUT') {
        setProfile(null);
        setProfileLoading(false);
        setWorkspacePath(null);
        removeKeys(LEGACY_BROWSER_KEYS);
        return;
      }
      if (event === 'SIGNED_IN' && changedAccount) restartHostedClient();
      // A refreshed token or changed account record is the moment to see outside changes to the row
      // (an admin flag, counts), so those read it afresh instead of from the shared copy.
      if (event === 'USER_UPDATED' || event === 'TOKEN_REFRESHED') forgetOwnProfile();
      if (event === 'INITIAL_SESSION' || event === 'SIGNED_IN' || event === 'USER_UPDATED' || event === 'TOKEN_REFRESHED') {
        // Reading inside the callback would hold the client's session work; run it after.
        setTimeout(() => void readProfile(session?.user?.id), 0);
      }
    });
    return () => {
      current = false;
      unsubscribe();
    };
  }, [unlocked, configured]);

  useEffect(
    () =>
      onPageEvent(PageEvent.cloudProfileUpdated, (detail) => {
        if (detail && typeof detail === 'object' && typeof (detail as { id?: unknown }).id === 'string') setProfile(detail as UserProfile);
      }),
    [],
  );

  return { accountId, sessionReady, profile, profileLoading, setProfile };
}
