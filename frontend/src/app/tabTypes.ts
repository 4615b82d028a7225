export interface AppTab {
  id: string;
  kind: string;
  contextLabel: string;
  notesEditorPath?: string;
  notesEditorDocumentId?: string;
  notesEditorProductId?: string;
  settingsTargetItem?: string;
  pendingNewFileModal?: boolean;
  globalDeskLeaderboardOpen?: boolean;
  loyaltyRewardOpen?: boolean;
  [field: string]: unknown;
}

export const DASHBOARD_TAB_ID = 'zorva-dashboard-panel';
export const NOTIFICATIONS_TAB_ID = 'zorva-notifications-full';
export const SETTINGS_TAB_ID = 'zorva-settings-main';
export const ACCEPTED_KINDS = ['home', 'chat', 'workspace', 'email', 'terminal', 'settings', 'skills', 'stats', 'builders', 'notifications'];

export const defaultDashboardTab = (): AppTab => ({ id: DASHBOARD_TAB_ID, kind: 'home', contextLabel: '' });

export function defaultContextLabel(kind: string): string {
  return kind === 'email' ? 'Inbox (0)' : kind === 'recall' ? 'All captures' : '';
}

export function stripOverlayFlags(tab: AppTab): AppTab {
  const { globalDeskLeaderboardOpen: _a, loyaltyRewardOpen: _b, ...rest } = tab;
  void _a;
  void _b;
  return rest as AppTab;
}
