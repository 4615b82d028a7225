import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { LLM_PRODUCT_ID, type ProductRecord } from '../workspace';
import {
  AppendToDocModal,
  DocumentPage,
  RecallSidePanel,
  tabContextLabel,
  flushAll,
  titleFromPath,
} from '../documents';
import { DashboardLauncherScreen } from '../launcher';
import { LoyaltyRewardPromo, useLoyaltyPromo } from '../economy';
import { ErrorBoundary, NativeEvent, useEscapeLayer, useShell, listenForCloseRequests } from '../shell';
import { AdminConsole, isStaffUser, NotificationsPage, type FounderUpdatesNavRequest } from '../social';
import { useAppTabs } from './AppTabsProvider';
import { useUser } from '../accounts';
import { DASHBOARD_TAB_ID } from './tabTypes';

export interface AppShellRowProps {
  currentProduct: ProductRecord | null;
  products: ProductRecord[];
  onOpenAppSettings: (options?: { targetItem?: string }) => void;
  launcherToast: string | null;
  onLauncherToast: (text: string) => void;
  railToast: string | null;
  titleBar: ReactNode;
  onWorkspaceLogout?: () => Promise<boolean>;
  onWorkspacePathChanged?: () => void;
}

function llmProduct(): ProductRecord {
  const now = new Date().toISOString();
  return { id: LLM_PRODUCT_ID, name: 'LLM', phase: 'active', created_at: now, last_modified: now, tags: [], path: '', visibility: 'PRIVATE', icon_data_base64: null };
}

/** The body of the main window: the title bar, then the dashboard or an overlay tab. */
export function AppShellRow(props: AppShellRowProps) {
  const tabs = useAppTabs();
  const shell = useShell();
  const { user } = useUser();
  const active = tabs.tabs.find((tab) => tab.id === tabs.activeTabId) ?? null;
  const overlay = active && (active.kind === 'settings' || active.kind === 'notifications') ? active : null;
  const dashboard = tabs.dashboardTab;

  const closeOverlay = () => {
    if (!overlay) return;
    tabs.closeTab(overlay.id);
    tabs.showDashboard();
  };

  useEscapeLayer(overlay !== null, closeOverlay);
  useEscapeLayer(tabs.recallPanelOpen, tabs.closeRecallPanel);

  // Another tab becoming active clears the dashboard's two overlay flags.
  const previousActive = useRef(tabs.activeTabId);
  useEffect(() => {
    if (previousActive.current !== tabs.activeTabId && tabs.activeTabId !== null) {
      if (dashboard.globalDeskLeaderboardOpen || dashboard.loyaltyRewardOpen) {
        tabs.updateTab(DASHBOARD_TAB_ID, { globalDeskLeaderboardOpen: false, loyaltyRewardOpen: false });
      }
    }
    previousActive.current = tabs.activeTabId;
  }, [tabs, tabs.activeTabId, dashboard.globalDeskLeaderboardOpen, dashboard.loyaltyRewardOpen]);

  const [appendText, setAppendText] = useState<string | null>(null);

  // Nothing native emits it yet; a non-blank text opens "Add to existing doc" for the current product.
  useEffect(() => {
    if (!shell.isInShell()) return;
    let stop: (() => Promise<void>) | null = null;
    let disposed = false;
    shell
      .listen<{ text?: unknown }>(NativeEvent.recallAppendToNote, (event) => {
        const text = event.payload?.text;
        if (typeof text === 'string' && text.trim()) setAppendText(text);
      })
      .then(
        (unlisten) => {
          if (disposed) void unlisten();
          else stop = unlisten;
        },
        () => undefined,
      );
    return () => {
      disposed = true;
      if (stop) void stop();
    };
  }, [shell]);

  // A window-manager close waits for the page, which writes pending edits and then closes.
  useEffect(() => {
    if (!shell.isInShell()) return;
    let stop: (() => Promise<void>) | null = null;
    let disposed = false;
    listenForCloseRequests(shell).then(
      (unlisten) => {
        if (disposed) void unlisten();
        else stop = unlisten;
      },
      () => undefined,
    );
    return () => {
      disposed = true;
      if (stop) void stop();
    };
  }, [shell]);

  const logOut = props.onWorkspaceLogout
    ? async () => {
        await flushAll();
        return props.onWorkspaceLogout!();
      }
    : undefined;

  // A posts navigation request: the dashboard shows the feed with the post; the nonce keeps
  // repeated requests for the same post distinct.
  const [navRequest, setNavRequest] = useState<FounderUpdatesNavRequest | null>(null);
  const requestPost = useCallback(
    ({ founderUpdateId, highlightCommentId }: { founderUpdateId: string; highlightCommentId: string | null }) => {
      const postId = (founderUpdateId ?? '').trim();
      if (!postId) return;
      tabs.showDashboard();
      tabs.updateTab(DASHBOARD_TAB_ID, { notesEditorPath: '', notesEditorDocumentId: '', globalDeskLeaderboardOpen: false, loyaltyRewardOpen: false });
      setNavRequest({ founderUpdateId: postId, highlightCommentId: (highlightCommentId ?? '').trim() || null, nonce: Date.now() });
    },
    [tabs],
  );

  const setFlags = (leaderboard: boolean, loyalty: boolean) => {
    tabs.showDashboard();
    tabs.updateTab(DASHBOARD_TAB_ID, { globalDeskLeaderboardOpen: leaderboard, loyaltyRewardOpen: loyalty });
  };

  const label = user?.username.trim() || user?.display_name.trim() || 'Account';
  const documentShown = Boolean(dashboard.notesEditorPath || dashboard.notesEditorDocumentId);
  const promo = useLoyaltyPromo(user?.id, !overlay && !documentShown, dashboard.loyaltyRewardOpen === true);

  let body: ReactNode;
  if (overlay?.kind === 'settings') {
    body = (
      <ErrorBoundary>
        <AdminConsole
          onClose={closeOverlay}
          onLogout={props.onWorkspaceLogout}
          onToast={props.onLauncherToast}
          targetItem={overlay.settingsTargetItem}
          onTargetConsumed={() => tabs.updateTab(overlay.id, { settingsTargetItem: '' })}
        />
      </ErrorBoundary>
    );
  } else if (overlay?.kind === 'notifications') {
    body = (
      <ErrorBoundary>
        <NotificationsPage onClose={closeOverlay} onToast={props.onLauncherToast} onLogout={props.onWorkspaceLogout} onOpenPost={requestPost} />
      </ErrorBoundary>
    );
  } else if (documentShown) {
    const wanted = dashboard.notesEditorProductId;
    const product: ProductRecord =
      wanted === LLM_PRODUCT_ID
        ? llmProduct()
        : props.products.find((p) => p.id === wanted) ?? props.currentProduct ?? llmProduct();
    const leave = () => tabs.updateTab(DASHBOARD_TAB_ID, { notesEditorPath: '', notesEditorDocumentId: '' });
    body = (
      <ErrorBoundary>
        <DocumentPage
          tabId={DASHBOARD_TAB_ID}
          product={product}
          products={props.products}
          relativePath={dashboard.notesEditorPath ?? ''}
          documentId={dashboard.notesEditorDocumentId ?? null}
          onBack={leave}
          onDeleted={leave}
          onPathChange={(path) => tabs.updateTab(DASHBOARD_TAB_ID, { notesEditorPath: path, contextLabel: titleFromPath(path) })}
          onDocumentTitleChange={(title) =>
            tabs.updateTab(DASHBOARD_TAB_ID, { contextLabel: tabContextLabel(product.id, product.name, title) })
          }
        />
      </ErrorBoundary>
    );
  } else {
    body = (
      <>
        <DashboardLauncherScreen
          onToast={props.onLauncherToast}
          globalDeskLeaderboardOpen={dashboard.globalDeskLeaderboardOpen === true}
          loyaltyRewardOpen={dashboard.loyaltyRewardOpen === true}
          onOpenGlobalDeskLeaderboard={() => setFlags(true, false)}
          onCloseGlobalDeskLeaderboard={() => tabs.updateTab(DASHBOARD_TAB_ID, { globalDeskLeaderboardOpen: false })}
          onOpenLoyaltyReward={() => setFlags(false, true)}
          onCloseLoyaltyReward={() => tabs.updateTab(DASHBOARD_TAB_ID, { loyaltyRewardOpen: false })}
          onOpenSettings={isStaffUser(user) ? () => props.onOpenAppSettings() : undefined}
          onOpenRecall={() => tabs.addTab('recall')}
          onWorkspaceLogout={logOut}
          userAvatarUrl={user?.avatar_url ?? null}
          userAvatarLabel={label}
          founderUpdatesNavRequest={navRequest}
          onFounderUpdatesNavHandled={() => setNavRequest(null)}
          onRequestFounderUpdatesNav={requestPost}
        />
        {props.launcherToast && <div className="toast toast--launcher">{props.launcherToast}</div>}
      </>
    );
  }

  return (
    <div className="app-frame">
      <div className="app-body">{body}</div>
      {tabs.recallPanelOpen && (
        <>
          <button type="button" className="recall-backdrop" aria-label="Close Recall panel" onClick={tabs.closeRecallPanel} />
          <ErrorBoundary fallback={<div className="toast toast--rail" role="status">Recall panel is temporarily unavailable.</div>}>
            <RecallSidePanel open products={props.products} onClose={tabs.closeRecallPanel} onToast={props.onLauncherToast} />
          </ErrorBoundary>
        </>
      )}
      {appendText !== null && (
        <AppendToDocModal
          productId={props.currentProduct?.id ?? null}
          products={props.products}
          content={appendText}
          onClose={() => setAppendText(null)}
        />
      )}
      {promo.show && <LoyaltyRewardPromo onDismiss={promo.dismiss} onClaim={() => setFlags(false, true)} />}
      {props.railToast && (
        <div className="toast toast--rail" role="status">
          {props.railToast}
        </div>
      )}
      {/* Last, so that Tab reaches the window's buttons after the page's own controls. */}
      {props.titleBar}
    </div>
  );
}
