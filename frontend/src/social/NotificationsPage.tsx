import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { useUser } from '../accounts';
import { media, PictureOrLetter, X } from '../design';
import {
  announceUnreadCount,
  clearAllNotifications,
  fetchNotifications,
  markAllNotificationsRead,
  markNotificationRead,
  notificationLine,
  notificationSnippet,
  notificationTarget,
  subscribeNotifications,
  type ZorvaNotification,
} from './notifications';
import { confirmPrompt, removeLiveChannel, trimmedText } from './shared';
import { UpdatesProfileModal } from './UpdatesProfileModal';

export interface NotificationsPageProps {
  onClose?: () => void;
  onToast: (text: string) => void;
  onLogout?: () => Promise<boolean>;
  onOpenPost: (request: { founderUpdateId: string; highlightCommentId: string | null }) => void;
}

const unreadOf = (rows: ZorvaNotification[]) => rows.filter((r) => !r.read).length;

const rowTime = (value: string) => {
  const at = new Date(value);
  return Number.isNaN(at.getTime()) ? '' : at.toLocaleString();
};

function RowPicture({ row, onOpenProfile }: { row: ZorvaNotification; onOpenProfile: (id: string) => void }) {
  const own = trimmedText(row.actor?.avatar_url);
  const address = own || (row.type === 'APP_SUBMISSION_DECISION' ? media.defaultAvatar : '');
  const letter = (Array.from(trimmedText(row.actor?.display_name) || trimmedText(row.actor?.username))[0] ?? '?').toUpperCase();
  const face = <PictureOrLetter src={address} fallback={<span className="notification-row__letter">{letter}</span>} />;
  if (!row.actor_id) return <span className="notification-row__picture">{face}</span>;
  return (
    <button
      type="button"
      className="notification-row__picture"
      title="View profile"
      aria-label="View profile"
      onClick={(event) => {
        event.stopPropagation();
        onOpenProfile(row.actor_id as string);
      }}
      onKeyDown={(event) => event.stopPropagation()}
    >
      {face}
    </button>
  );
}

/** The member's notifications: newest first, read on click, with mark-all and clear-all. */
export function NotificationsPage(props: NotificationsPageProps) {
  const { user } = useUser();
  const memberId = user?.id ?? null;
  const [rows, setRows] = useState<ZorvaNotification[]>([]);
  const [loading, setLoading] = useState(Boolean(memberId));
  const [profileId, setProfileId] = useState<string | null>(null);
  const rowsRef = useRef(rows);
  rowsRef.current = rows;

  const replaceRows = (next: ZorvaNotification[]) => {
    rowsRef.current = next;
    setRows(next);
  };

  useEffect(() => {
    if (!memberId) return;
    let alive = true;
    setLoading(true);
    fetchNotifications().then(
      (list) => {
        if (!alive) return;
        replaceRows(list);
        setLoading(false);
        announceUnreadCount(unreadOf(list));
      },
      (error) => {
        if (!alive) return;
        console.warn('[NotificationsPage] load', error);
        replaceRows([]);
        setLoading(false);
        announceUnreadCount(0);
      },
    );
    const channel = subscribeNotifications(memberId, (row) => {
      if (!alive || rowsRef.current.some((r) => r.id === row.id)) return;
      const next = [row, ...rowsRef.current];
      replaceRows(next);
      announceUnreadCount(unreadOf(next));
    });
    return () => {
      alive = false;
      removeLiveChannel(channel);
    };
  }, [memberId]);

  const readRow = (row: ZorvaNotification) => {
    const before = rowsRef.current;
    const listed = before.find((r) => r.id === row.id);
    if (listed && !listed.read) {
      const next = before.map((r) => (r.id === row.id ? { ...r, read: true } : r));
      replaceRows(next);
      announceUnreadCount(unreadOf(next));
      markNotificationRead(row.id).catch((error) => {
        console.warn('[NotificationsPage] mark read', error);
        replaceRows(before);
        announceUnreadCount(unreadOf(before));
      });
    }
    const target = notificationTarget(row);
    if (target) props.onOpenPost(target);
  };

  const markAll = () => {
    const before = rowsRef.current;
    if (!unreadOf(before)) return;
    replaceRows(before.map((r) => (r.read ? r : { ...r, read: true })));
    announceUnreadCount(0);
    markAllNotificationsRead().catch((error) => {
      console.warn('[NotificationsPage] mark all read', error);
      replaceRows(before);
      announceUnreadCount(unreadOf(before));
    });
  };

  const clearAll = async () => {
    if (!rowsRef.current.length) return;
    if (!(await confirmPrompt('Delete all notifications permanently? This cannot be undone.'))) return;
    const before = rowsRef.current;
    replaceRows([]);
    announceUnreadCount(0);
    clearAllNotifications().catch((error) => {
      console.warn('[NotificationsPage] clear all', error);
      replaceRows(before);
      announceUnreadCount(unreadOf(before));
    });
  };

  const onRowKey = (row: ZorvaNotification) => (event: KeyboardEvent) => {
    if (event.key !== 'Enter' && event.key !== ' ') return;
    event.preventDefault();
    readRow(row);
  };

  const closeButton = props.onClose && (
    <button type="button" className="notifications-page__close" aria-label="Close" onClick={props.onClose}>
      <X size={16} aria-hidden="true" />
    </button>
  );

  if (!memberId) {
    return (
      <div className="notifications-page" role="dialog" aria-label="Notifications">
        <div className="notifications-page__column">
          <div className="notifications-page__head">
            <h2>Notifications</h2>
            {closeButton}
          </div>
          <p className="fu-muted">Sign in to see notifications.</p>
        </div>
      </div>
    );
  }

  return (
    <div className="notifications-page" role="dialog" aria-label="Notifications">
      <div className="notifications-page__column">
        <div className="notifications-page__head">
          <h2>Notifications</h2>
          {rows.length > 0 && (
            <>
              <button type="button" className="btn" disabled={!unreadOf(rows)} onClick={markAll}>
                Mark all as read
              </button>
              <button type="button" className="btn" onClick={() => void clearAll()}>
                Clear all
              </button>
            </>
          )}
          {closeButton}
        </div>
        <h3 className="notifications-page__section">Activity</h3>
        {loading ? (
          <p className="fu-muted">Loading activity…</p>
        ) : rows.length === 0 ? (
          <p className="fu-muted">No notifications yet.</p>
        ) : (
          <div className="notifications-page__rows" role="list">
            {rows.map((row) => {
              const line = notificationLine(row);
              const snippet = notificationSnippet(row);
              return (
                <div
                  key={row.id}
                  role="listitem"
                  tabIndex={0}
                  className={`notification-row${row.read ? '' : ' notification-row--unread'}`}
                  onClick={() => readRow(row)}
                  onKeyDown={onRowKey(row)}
                >
                  {!row.read && <span className="notification-row__dot" aria-hidden="true" />}
                  <RowPicture row={row} onOpenProfile={setProfileId} />
                  <div className="notification-row__text">
                    <div className="notification-row__line" title={line}>
                      {line}
                    </div>
                    {snippet && (
                      <div className="notification-row__snippet" title={snippet}>
                        {snippet}
                      </div>
                    )}
                    <div className="notification-row__time">{rowTime(row.created_at)}</div>
                  </div>
                </div>
              );
            })}
          </div>
        )}
      </div>
      {profileId && (
        <UpdatesProfileModal
          memberId={profileId}
          viewer={user}
          onClose={() => setProfileId(null)}
          onToast={props.onToast}
          onLogout={props.onLogout}
        />
      )}
    </div>
  );
}
