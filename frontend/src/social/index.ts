// The social and staff views and what other groups need of them. The pages and the staff console
// are fetched when they are first opened; the bell stays with the launcher's header.
import { lazyView } from '../shell';
import './social.css';

export { isStaffUser } from './staff';
export { NotificationsBell } from './NotificationsBell';
export const FounderUpdatesFeed = lazyView(() => import('./FounderUpdatesFeed').then((module) => module.FounderUpdatesFeed));
export const NotificationsPage = lazyView(() => import('./NotificationsPage').then((module) => module.NotificationsPage));
export const UpdatesProfileModal = lazyView(() => import('./UpdatesProfileModal').then((module) => module.UpdatesProfileModal));
export const AdminConsole = lazyView(() => import('./AdminConsole').then((module) => module.AdminConsole));
export {
  FOUNDER_UPDATE_INSERTED_EVENT,
  fetchLatestCreatedAt,
  hasUnseenFounderUpdate,
  rememberLastViewedCreatedAt,
  subscribeFounderUpdateInserts,
  type FounderUpdatesNavRequest,
} from './founderUpdates';
export { removeLiveChannel } from './shared';
