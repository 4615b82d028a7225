import { Bell } from '../design';
import { unreadBadgeText } from './notifications';
import { useUnreadNotificationCount } from './useUnreadNotificationCount';

export interface NotificationsBellProps {
  memberId: string | null;
  open: boolean;
  onToggle: () => void;
}

/** The header's bell with the unread badge; a click toggles the list. */
export function NotificationsBell({ memberId, open, onToggle }: NotificationsBellProps) {
  const badge = unreadBadgeText(useUnreadNotificationCount(memberId));
  return (
    <button
      type="button"
      className="launcher-toolbar__button notifications-bell"
      aria-pressed={open}
      aria-label={badge ? `Notifications, ${badge} unread` : 'Notifications'}
      title={badge ? `${badge} unread` : 'Notifications'}
      onClick={onToggle}
    >
      <Bell size={14} aria-hidden="true" />
      {badge && <span className="notifications-bell__badge mono">{badge}</span>}
    </button>
  );
}
