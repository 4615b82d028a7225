import { useCallback, useEffect, useMemo, useRef } from 'react';
import { AuthFlow, endHostedSession, restartHostedClient, UserContext } from '../accounts';
import { isSupabaseConfigured } from '../backend';
import { useBalanceChannel } from '../economy';
import { PolyPulseTicker } from '../markets';
import {
  FullscreenExitToast,
  MainTitleBar,
  dispatchPageEvent,
  PageEvent,
  useShell,
  useFullscreen,
  useLinkInterception,
  useToast,
} from '../shell';
import {
  clearStorageSelection,
  getWorkspacePath,
  markWorkspaceSessionUnlocked,
  safeLocalGet,
  safeLocalSet,
  setWorkspacePath,
} from '../workspace';
import { createAccountDeps } from './accountDeps';
import { pageServices, type AppServices } from './appServices';
import { AppMainShell } from './AppMainShell';
import { LEGACY_BROWSER_KEYS, removeKeys, removeWorkspacePreferences } from './preferenceKeys';
import { LoadingScreen, StartFailureScreen } from './StartScreens';
import { useMemberSession } from './useMemberSession';
import { useProducts } from './useProducts';
import { useWorkspacePlacement } from './useWorkspacePlacement';
import { useWorkspaceUnlock } from './useWorkspaceUnlock';

export { pageServices, type AppServices } from './appServices';

export function App({ services = pageServices }: { services?: AppServices }) {
  const shell = useShell();
  const configured = isSupabaseConfigured();
  const initialView = useMemo(() => new URL(window.location.href).searchParams.get('zorvaView'), []);

  const [unlocked, setUnlocked, restoringSession] = useWorkspaceUnlock(configured, services.storage, initialView);
  const accountDeps = useMemo(() => createAccountDeps(shell, services), [shell, services]);
  const { accountId, sessionReady, profile, profileLoading, setProfile } = useMemberSession(unlocked, configured);
  useBalanceChannel(profile?.id);
  const [launcherToast, setLauncherToast] = useToast();
  const [railToast, setRailToast] = useToast();
  const { fullscreen, entries } = useFullscreen(shell);
  useLinkInterception(shell);
  const { products, currentProduct, loadError, loadFinished, lastLoadPath, loadProducts, retry, clear } = useProducts({
    unlocked,
    hostedAccount: configured ? accountId : null,
    services,
    toast: setLauncherToast,
  });

  const flushRef = useRef<(() => Promise<void>) | null>(null);
  const showDashboardRef = useRef<(() => void) | null>(null);

  const resetStoragePreferences = useCallback(() => {
    services.myApps.forget();
    services.pinnedBookmarks.forget();
    removeWorkspacePreferences();
    dispatchPageEvent(PageEvent.storagePrefsReset);
    dispatchPageEvent(PageEvent.promptUsageUpdated);
  }, [services]);

  const onWorkspacePathChanged = useCallback(() => {
    resetStoragePreferences();
    void loadProducts({ silent: true }).then(() => dispatchPageEvent(PageEvent.discoverRefresh));
  }, [resetStoragePreferences, loadProducts]);

  useWorkspacePlacement({
    active: unlocked && configured,
    profile,
    storage: services.storage,
    shell,
    onWorkspacePathChanged,
    onProfileMoved: setProfile,
  });

  // A file the old launcher was asked to open: that explorer is gone, so the member is told.
  useEffect(() => {
    if (!unlocked || !currentProduct) return;
    const raw = safeLocalGet('zorva_open_file_on_launch');
    if (raw === null) return;
    safeLocalSet('zorva_open_file_on_launch', null);
    try {
      const parsed = JSON.parse(raw) as { path?: unknown } | null;
      if (parsed && typeof parsed.path === 'string') {
        showDashboardRef.current?.();
        setLauncherToast('The standalone file explorer has been removed.');
      }
    } catch {
      // Any other value is only removed.
    }
  }, [unlocked, currentProduct, setLauncherToast]);

  // Notes changed outside the page.
  const watchedPath = currentProduct?.path ? `${currentProduct.path.replace(/\\/g, '/')}/notes` : null;
  useEffect(() => {
    if (!unlocked || !watchedPath || !shell.isInShell()) return;
    return services.storage.watchFolder(watchedPath, () => setRailToast('Note updated externally'));
  }, [unlocked, watchedPath, services.storage, shell, setRailToast]);

  const logOut = useCallback(async (): Promise<boolean> => {
    try {
      await flushRef.current?.();
    } catch (error) {
      console.error('[App] flush before Workspace logout failed', error);
    }
    if (configured) {
      try {
        restartHostedClient();
        await endHostedSession();
      } catch (error) {
        console.error('[App] Supabase signOut', error);
      }
    }
    restartHostedClient();
    setWorkspacePath(null);
    services.myApps.forget();
    services.pinnedBookmarks.forget();
    removeKeys(LEGACY_BROWSER_KEYS);
    clearStorageSelection();
    clear();
    setProfile(null);
    setUnlocked(false);
    return true;
  }, [configured, services, clear, setProfile, setUnlocked]);

  const onWorkspaceReady = useCallback(() => {
    safeLocalSet('zorva_onboarding_complete_v1', '1');
    markWorkspaceSessionUnlocked();
    setUnlocked(true);
  }, [setUnlocked]);

  const hint = fullscreen ? <FullscreenExitToast key={entries} /> : null;

  let screen;
  if (!unlocked && restoringSession) {
    screen = <LoadingScreen openingLink={initialView === 'browser'} />;
  } else if (!unlocked) {
    screen = <AuthFlow onWorkspaceReady={onWorkspaceReady} accountDeps={accountDeps} />;
  } else if (!currentProduct && !loadFinished) {
    screen = <LoadingScreen openingLink={initialView === 'browser'} />;
  } else if (!currentProduct) {
    screen = <StartFailureScreen loadError={loadError} onRetry={retry} onLogOut={() => void logOut()} />;
  } else {
    screen = (
      <UserContext.Provider value={{ user: profile, loading: profileLoading }}>
        <AppMainShell
          currentProduct={currentProduct}
          products={products}
          WorkspaceFilePath={lastLoadPath ?? (getWorkspacePath()?.trim() || null)}
          tabsPersistenceAccountId={accountId}
          tabPersistenceSessionReady={sessionReady}
          onWorkspacePathChanged={onWorkspacePathChanged}
          showDashboardRef={showDashboardRef}
          launcherToast={launcherToast}
          setLauncherToast={setLauncherToast}
          railToast={railToast}
          setRailToast={setRailToast}
          titleBar={<MainTitleBar ticker={<PolyPulseTicker />} />}
          flushBeforeWorkspaceLogoutRef={flushRef}
          onWorkspaceLogout={logOut}
          myApps={services.myApps}
          initialView={initialView}
        />
      </UserContext.Provider>
    );
  }

  return (
    <>
      {hint}
      {screen}
    </>
  );
}
