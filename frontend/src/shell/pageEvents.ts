// The in-page event vocabulary: custom events on the page's window that connect parts of the
// page sharing no component. Sender and listener both use these constants.

export const PageEvent = {
  balanceRefresh: 'zorva-balance-refresh',
  loyaltyRewardClaimed: 'zorva-loyalty-reward-claimed',
  exitLedger: 'zorva-poly-terminal-exit-ledger',
  pulseTickerOpenStake: 'zorva-poly-pulse-ticker-open-stake',
  requestOpenStoreDeposit: 'zorva-request-open-store-deposit',
  founderUpdateInserted: 'zorva-founder-update-inserted',
  cloudProfileUpdated: 'zorva-cloud-profile-updated',
  notificationsUnreadChanged: 'zorva-notifications-unread-changed',
  productStatsChanged: 'zorva-product-stats-changed',
  recallsChanged: 'zorva-recalls-changed',
  appTagsChanged: 'zorva-app-tags-changed',
  workspaceLocalStorageScope: 'zorva-workspace-local-storage-scope',
  productTasksChanged: 'zorva-product-tasks-changed',
  dashboardMyAppsChanged: 'zorva-dashboard-my-apps-changed',
  sidebarPinnedBookmarksChanged: 'zorva-sidebar-pinned-bookmarks-changed',
  storagePrefsReset: 'zorva-storage-prefs-reset',
  promptUsageUpdated: 'quorix-prompt-usage-updated',
  discoverRefresh: 'zorva-discover-refresh',
} as const;

export type PageEventName = (typeof PageEvent)[keyof typeof PageEvent];

/** Native events the page listens to. */
export const NativeEvent = {
  terminalOutput: 'terminal-output',
  recallAppendToNote: 'recall-append-to-note',
} as const;

/** Dispatches on the window; a failure to dispatch is ignored. */
export function dispatchPageEvent(name: PageEventName, detail?: unknown): void {
  try {
    window.dispatchEvent(detail === undefined ? new CustomEvent(name) : new CustomEvent(name, { detail }));
  } catch {
    // Nothing listens in a way that could be told.
  }
}

/** Registers a listener and answers the function that removes it. */
export function onPageEvent(name: PageEventName, handler: (detail: unknown) => void): () => void {
  const listener = (event: Event) => handler((event as CustomEvent).detail);
  window.addEventListener(name, listener);
  return () => window.removeEventListener(name, listener);
}
