// The social and staff views and what other groups need of them.
import './social.css';

export { isStaffUser } from './staff';
export { FounderUpdatesFeed } from './FounderUpdatesFeed';
export { NotificationsBell } from './NotificationsBell';
export { NotificationsPage } from './NotificationsPage';
export { UpdatesProfileModal } from './UpdatesProfileModal';
export { AdminConsole } from './AdminConsole';
export {
  FOUNDER_UPDATE_INSERTED_EVENT,
  fetchLatestCreatedAt,
  hasUnseenFounderUpdate,
  rememberLastViewedCreatedAt,
  subscribeFounderUpdateInserts,
  type FounderUpdatesNavRequest,
} from './founderUpdates';
export { removeLiveChannel } from './shared';
