import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { AuthFlow } from '../accounts/AuthFlow';
import { endHostedSession } from '../accounts/authFlows';
import { fetchUserByAuthUserId, updateUserWorkspacePath, type UserProfile } from '../accounts/cloudAccount';
import { authEmailLocalPart } from '../accounts/usernameRules';
import { useBalanceChannel } from '../economy/useBalanceChannel';
import { isSupabaseConfigured, onCurrentClientAuthStateChange, resetSupabaseClient, supabase } from '../backend/supabaseClient';
import { withTimeout } from '../backend/withTimeout';
import { memberFailureText } from '../shell/failureText';
import { myAppsStore as pageMyApps, type MyAppsStore } from '../launcher/myAppsStore';
import { FullscreenExitToast } from '../shell/FullscreenExitToast';
import { PolyPulseTicker } from '../markets/PolyPulseTicker';
import { MainTitleBar } from '../shell/MainTitleBar';
import { dispatchPageEvent, onPageEvent, PageEvent } from '../shell/pageEvents';
import { useShell } from '../shell/ShellContext';
import { TitleBar } from '../shell/TitleBar';
import { useFullscreen } from '../shell/useFullscreen';
import { useLinkInterception } from '../shell/useLinkInterception';
import { useToast } from '../shell/useToast';
import {
  clearStorageSelection,
  clearWorkspaceSessionUnlock,
  getWorkspacePath,
  isWorkspaceSessionUnlocked,
  localKeys,
  markWorkspaceSessionUnlocked,
  safeLocalGet,
  safeLocalSet,
  setAccountSuffixId,
  setWorkspacePath,
} from '../workspace/localState';
import { normalizeWorkspacePath } from '../workspace/paths';
import { pinnedBookmarksStore as pagePins, type PinnedBookmarksStore } from '../workspace/pinnedBookmarksStore';
import { plainFileStorage, type PlainFileStorage, type ProductRecord } from '../workspace/plainFileStorage';
import { workspaceStore as pageWorkspaceStore, type WorkspaceStore } from '../workspace/workspaceStore';
import {
  LEGACY_SHARED_WORKSPACE_RELATIVE,
  defaultWorkspacePathRelativeForAuthUser,
  isLegacyUsernameWorkspaceAbsolutePath,
  migrateLegacyUsernameWorkspaceIfNeeded,
  resolveWorkspacePathFromProfile,
} from '../workspace/workspacePaths';
import { AppMainShell } from './AppMainShell';
import { UserContext } from './UserContext';

export const LEGACY_BROWSER_KEYS = ['zorva_browser_bookmarks_store_v1', 'zorva_browser_tabs_state_v1', 'zorva_browser_tabs'];

export const STORAGE_PREFS_RESET_KEYS = [
  'quorix-ai-prompt-usage-v1',
  'quorix-ai-token-usage-v1',
  'zorva_llm_provider',
  'zorva_llm_model',
  'zorva_last_product',
  'zorva-total-api-cost',
  'zorva-sidebar-width',
  'zorva-chat-zoom',
  'zorva_app_tabs_global_v1',
  'zorva-home-card-columns',
  'zorva-home-apps-icon-zoom',
  'zorva_hide_api_welcome',
  'vordane_hide_api_welcome',
  'pelmollm_hide_api_welcome',
  'zorva_sidebar_bookmarks_v1',
  'zorva_browser_bookmarks_store_v1',
  'zorva_browser_bookmarks_v1',
  'zorva_dashboard_my_apps_v1',
  'zorva_entity_tags_v1',
  'zorva_recalls',
  'zorva_active_workspace_persistence_path',
];
const STORAGE_PREFS_RESET_PREFIXES = [
  'zorva_app_tabs_v2_',
  'zorva_app_tabs_global_v2_',
  'zorva_dashboard_my_apps_v1',
  'zorva_sidebar_bookmarks_v1',
  'zorva-conv-',
  'quorix-ai-',
];
const VIEW_VALUES_UNLOCKING = ['browser', 'chat', 'notes', 'email', 'terminal', 'settings'];
const LOAD_TIMEOUT_MS = 120_000;
const LOAD_ATTEMPTS = 3;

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

function removeKeys(keys: string[], storage: () => Storage = () => window.localStorage): void {
  for (const key of keys) {
    try {
      storage().removeItem(key);
    } catch {
      // Storage failures are ignored.
    }
  }
}

function viewForProducts(products: ProductRecord[]): ProductRecord[] {
  return products.map((product) => ({
    ...product,
    updatedAt: product.last_modified,
    card_color: product.card_color ?? product.cardColor,
  }));
}

const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));

export function App({ services = pageServices }: { services?: AppServices }) {
  const shell = useShell();
  const configured = isSupabaseConfigured();
  const initialView = useMemo(() => new URL(window.location.href).searchParams.get('zorvaView'), []);

  const [unlocked, setUnlocked] = useState<boolean>(() => {
    if (isWorkspaceSessionUnlocked()) return true;
    if (initialView && VIEW_VALUES_UNLOCKING.includes(initialView) && getWorkspacePath()) {
      markWorkspaceSessionUnlocked();
      return true;
    }
    return false;
  });
  const [products, setProducts] = useState<ProductRecord[]>([]);
  const [currentProductId, setCurrentProductId] = useState<string | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [loadFinished, setLoadFinished] = useState(false);
  const [lastLoadPath, setLastLoadPath] = useState<string | null>(null);
  const [profile, setProfile] = useState<UserProfile | null>(null);
  const [profileLoading, setProfileLoading] = useState(true);
  useBalanceChannel(profile?.id);
  const [accountId, setAccountId] = useState<string | null>(null);
  const [sessionReady, setSessionReady] = useState(!configured);
  const [launcherToast, setLauncherToast] = useToast();
  const [railToast, setRailToast] = useToast();
  const { fullscreen, entries } = useFullscreen(shell);
  useLinkInterception(shell);

  const accountRef = useRef<string | null>(null);
  accountRef.current = accountId;
  const currentProductRef = useRef<string | null>(null);
  currentProductRef.current = currentProductId;
  const loadRun = useRef<Promise<ProductRecord[]> | null>(null);
  const creations = useRef(new Map<string, Promise<ProductRecord>>());
  const loadGeneration = useRef(0);
  const flushRef = useRef<(() => Promise<void>) | null>(null);
  const showDashboardRef = useRef<(() => void) | null>(null);

  useEffect(() => setAccountSuffixId(accountId), [accountId]);

  // Start.
  useEffect(() => {
    removeKeys(['zorva_Workspace_file_path']);
    removeKeys(['zorva_plain_root_scaffold_session_v1'], () => window.sessionStorage);
    removeKeys(['zorva_llm_failure_state_v1', 'zorva_llm_rate_backoff_v1']);
    if (!configured) return;
    let current = true;
    void (async () => {
      resetSupabaseClient();
      let hasAccount = false;
      try {
        const { data } = await supabase.auth.getSession();
        hasAccount = Boolean(data.session?.user?.id);
      } catch {
        hasAccount = false;
      }
      const stored = getWorkspacePath();
      const readable = hasAccount && stored ? (await services.storage.validateWorkspace(stored)).ok : false;
      if (!current) return;
      if (!hasAccount || !stored || !readable) {
        clearWorkspaceSessionUnlock();
        return;
      }
      markWorkspaceSessionUnlocked();
      setUnlocked(true);
    })();
    return () => {
      current = false;
    };
  }, [configured, services.storage]);

  // Session account and profile, per unlocked state.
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
    void supabase.auth.getSession().then(
      ({ data }) => {
        if (!current) return;
        if (knownAccount === undefined) knownAccount = data.session?.user?.id ?? null;
        setAccountId(data.session?.user?.id ?? null);
        setSessionReady(true);
      },
      () => {
        if (!current) return;
        setAccountId(null);
        setSessionReady(true);
      },
    );
    const unsubscribe = onCurrentClientAuthStateChange((event, session) => {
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
      if (event === 'SIGNED_IN' && changedAccount) resetSupabaseClient();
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

  const resetStoragePreferences = useCallback(() => {
    services.myApps.forget();
    services.pinnedBookmarks.forget();
    removeKeys(LEGACY_BROWSER_KEYS);
    removeKeys(STORAGE_PREFS_RESET_KEYS);
    removeKeys(localKeys().filter((key) => STORAGE_PREFS_RESET_PREFIXES.some((prefix) => key.startsWith(prefix))));
    dispatchPageEvent(PageEvent.storagePrefsReset);
    dispatchPageEvent(PageEvent.promptUsageUpdated);
  }, [services]);

  const createDefaultProduct = useCallback(async (): Promise<ProductRecord[]> => {
    if (configured && accountRef.current) {
      const created = await services.workspaceStore.createProduct('App #1', { phase: 'active' });
      const listed = await services.workspaceStore.getProducts();
      return listed.length > 0 ? listed : [created];
    }
    const root = getWorkspacePath();
    if (!root) throw new Error('Workspace path is not set.');
    const folder = normalizeWorkspacePath(root);
    let creation = creations.current.get(folder);
    if (!creation) {
      creation = services.storage.createProductFromDisplayName('App #1', { phase: 'active' }).finally(() => creations.current.delete(folder));
      creations.current.set(folder, creation);
    }
    await creation;
    return services.workspaceStore.getProducts();
  }, [configured, services]);

  const loadProducts = useCallback(
    async ({ silent = false }: { silent?: boolean } = {}): Promise<void> => {
      if (loadRun.current) {
        const previous = await loadRun.current.catch(() => [] as ProductRecord[]);
        if (previous.length > 0) return;
      }
      const attempt = async () => {
        let listed = await services.workspaceStore.getProducts();
        if (listed.length === 0) listed = await createDefaultProduct();
        return listed;
      };
      const run = (async () => {
        let lastError: unknown = null;
        for (let n = 1; n <= LOAD_ATTEMPTS; n++) {
          try {
            return await withTimeout(attempt(), LOAD_TIMEOUT_MS, 'Opening the workspace timed out after 120 seconds.').catch(
              (error: unknown) => {
                // The bound's own text is the whole message here.
                const text = messageOf(error);
                throw text.startsWith('Opening the workspace timed out') ? new Error('Opening the workspace timed out after 120 seconds.') : error;
              },
            );
          } catch (error) {
            lastError = error;
            if (n < LOAD_ATTEMPTS) await services.sleep(500 * n);
          }
        }
        throw lastError;
      })();
      loadRun.current = run;
      try {
        const listed = await run;
        if (listed.length === 0) throw new Error('No apps were found and a default app could not be created.');
        setLoadError(null);
        setProducts(viewForProducts(listed));
        setLastLoadPath(getWorkspacePath());
        setCurrentProductId((id) => (id && listed.some((p) => p.id === id) ? id : listed[0].id));
      } catch (error) {
        console.error('[App] loadProducts failed:', error);
        const message = memberFailureText(error, 'Could not open the workspace.');
        setLoadError(message);
        setProducts([]);
        setCurrentProductId(null);
        if (!silent) setLauncherToast(message.length > 160 ? `${message.slice(0, 157)}…` : message);
      } finally {
        if (loadRun.current === run) loadRun.current = null;
      }
    },
    [services, createDefaultProduct, setLauncherToast],
  );

  const onWorkspacePathChanged = useCallback(() => {
    resetStoragePreferences();
    void loadProducts({ silent: true }).then(() => dispatchPageEvent(PageEvent.discoverRefresh));
  }, [resetStoragePreferences, loadProducts]);

  // Products on unlock, and again when the member asks for another try.
  const [loadRequest, setLoadRequest] = useState(0);
  useEffect(() => {
    if (!unlocked) return;
    const generation = ++loadGeneration.current;
    setLoadFinished(false);
    void (async () => {
      if (!getWorkspacePath()) {
        if (generation !== loadGeneration.current) return;
        setLoadError('Workspace path is not set.');
        setProducts([]);
      } else {
        try {
          await loadProducts();
        } catch (error) {
          if (generation !== loadGeneration.current) return;
          console.error('[App] loadProducts failed:', error);
          setLoadError(memberFailureText(error, 'Could not open the workspace.'));
          setProducts([]);
        }
      }
      if (generation === loadGeneration.current) setLoadFinished(true);
    })();
  }, [unlocked, loadProducts, loadRequest]);

  // Workspace placement.
  const placementKey = profile ? `${profile.id}|${profile.auth_user_id}|${profile.username}|${profile.workspace_path}` : '';
  useEffect(() => {
    if (!unlocked || !profile?.auth_user_id || !configured) return;
    let cancelled = false;
    void (async () => {
      try {
        const { data } = await supabase.auth.getSession();
        const extra = authEmailLocalPart(data.session?.user?.email);
        const sessionAccount = data.session?.user?.id;
        let member = (sessionAccount ? await fetchUserByAuthUserId(sessionAccount) : null) ?? profile;
        if (cancelled) return;
        if (shell.isInShell()) {
          await migrateLegacyUsernameWorkspaceIfNeeded(services.storage, member, {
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
        const target = await resolveWorkspacePathFromProfile(services.storage, member.workspace_path);
        const stored = getWorkspacePath();
        const legacy =
          stored !== null &&
          (await isLegacyUsernameWorkspaceAbsolutePath(services.storage, stored, member.username, extra ? [extra] : []));
        if (cancelled) return;
        if (moved || !stored || legacy) {
          setWorkspacePath(target);
          onWorkspacePathChanged();
        }
        if (moved) setProfile(member);
      } catch (error) {
        console.error('[App] workspace migration / path sync', error);
      }
    })();
    return () => {
      cancelled = true;
    };
    // The placement follows the profile's identity and path, not every profile object.
  }, [unlocked, placementKey, configured]);

  // Current product.
  const currentProduct = products.find((p) => p.id === currentProductId) ?? products[0] ?? null;
  useEffect(() => {
    if (currentProduct) safeLocalSet('zorva_last_product', currentProduct.id);
  }, [currentProduct]);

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
        resetSupabaseClient();
        await endHostedSession();
      } catch (error) {
        console.error('[App] Supabase signOut', error);
      }
    }
    resetSupabaseClient();
    setWorkspacePath(null);
    services.myApps.forget();
    services.pinnedBookmarks.forget();
    removeKeys(LEGACY_BROWSER_KEYS);
    clearStorageSelection();
    setProducts([]);
    setCurrentProductId(null);
    setProfile(null);
    setLoadFinished(false);
    setUnlocked(false);
    return true;
  }, [configured, services]);

  const onWorkspaceReady = useCallback(() => {
    safeLocalSet('zorva_onboarding_complete_v1', '1');
    markWorkspaceSessionUnlocked();
    setUnlocked(true);
  }, []);

  const hint = fullscreen ? <FullscreenExitToast key={entries} /> : null;

  let screen;
  if (!unlocked) {
    screen = <AuthFlow onWorkspaceReady={onWorkspaceReady} />;
  } else if (!currentProduct && !loadFinished) {
    screen = (
      <div className="app-frame">
        <TitleBar />
        <div className="center-screen" role="status">
          <div className="spinner" aria-hidden="true" />
          <span>{initialView === 'browser' ? 'Opening link…' : 'ZORVA Loading...'}</span>
        </div>
      </div>
    );
  } else if (!currentProduct) {
    const path = getWorkspacePath();
    screen = (
      <div className="app-frame">
        <TitleBar />
        <div className="center-screen">
          <p>Could not start the workspace.</p>
          {path && (
            <p className="mono" title={path}>
              {path}
            </p>
          )}
          {loadError && (
            <div className="alert" role="alert">
              {loadError}
            </div>
          )}
          <div className="center-screen__actions">
            <button type="button" className="btn btn--primary" onClick={() => setLoadRequest((n) => n + 1)}>
              Try again
            </button>
            <button type="button" className="btn" onClick={() => void logOut()}>
              Log out
            </button>
          </div>
        </div>
      </div>
    );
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

async function reReadProfile(member: UserProfile): Promise<UserProfile | null> {
  return member.auth_user_id ? fetchUserByAuthUserId(member.auth_user_id) : null;
}
