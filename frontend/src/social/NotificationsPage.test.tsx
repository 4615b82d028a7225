import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { UserContext, type UserProfile } from '../accounts';
import type { ZorvaNotification } from './notifications';
import { UNREAD_CHANGED_EVENT, clearAllNotifications, markAllNotificationsRead, markNotificationRead } from './notifications';

const hosted = vi.hoisted(() => ({
  rows: [] as ZorvaNotification[],
  unread: 0,
  live: [] as ((row: ZorvaNotification) => void)[],
}));

vi.mock('../backend/supabaseClient', async (original) => ({
  ...(await original<typeof import('../backend/supabaseClient')>()),
  isSupabaseConfigured: () => true,
}));
vi.mock('./shared', async (original) => ({ ...(await original<typeof import('./shared')>()), removeLiveChannel: vi.fn(), onSignInStateChange: () => () => undefined }));
vi.mock('./notifications', async (original) => ({
  ...(await original<typeof import('./notifications')>()),
  fetchNotifications: vi.fn(async () => hosted.rows.map((r) => ({ ...r }))),
  countUnreadNotifications: vi.fn(async () => hosted.unread),
  subscribeNotifications: vi.fn((_id: string, callback: (row: ZorvaNotification) => void) => {
    hosted.live.push(callback);
    return {};
  }),
  markNotificationRead: vi.fn(async () => undefined),
  markAllNotificationsRead: vi.fn(async () => undefined),
  clearAllNotifications: vi.fn(async () => undefined),
}));

import { NotificationsBell } from './NotificationsBell';
import { NotificationsPage } from './NotificationsPage';

const member = { id: 'me', username: 'me', display_name: '', avatar_url: null, is_admin: false } as unknown as UserProfile;
const note = (id: string, type: string, metadata: Record<string, unknown> = {}, read = false): ZorvaNotification => ({
  id,
  user_id: 'me',
  actor_id: 'them',
  type,
  metadata,
  read,
  created_at: '2026-12-15T10:00:00Z',
  actor: { username: 'zed', display_name: 'Zed', avatar_url: null },
});

function renderPage(user: UserProfile | null = member) {
  const onOpenPost = vi.fn();
  const announced: unknown[] = [];
  const listener = (event: Event) => announced.push((event as CustomEvent).detail?.unreadCount);
  window.addEventListener(UNREAD_CHANGED_EVENT, listener);
  render(
    <UserContext.Provider value={{ user, loading: false }}>
      <NotificationsPage onToast={vi.fn()} onOpenPost={onOpenPost} onClose={vi.fn()} />
      <NotificationsBell memberId={user?.id ?? null} open={false} onToggle={vi.fn()} />
    </UserContext.Provider>,
  );
  return { onOpenPost, announced, cleanup: () => window.removeEventListener(UNREAD_CHANGED_EVENT, listener) };
}

const rows = () => screen.queryAllByRole('listitem');
const bell = () => screen.getByRole('button', { name: /^Notifications/ });

beforeEach(() => {
  hosted.rows = [];
  hosted.unread = 0;
  hosted.live = [];
});
const deliver = (row: ZorvaNotification) => hosted.live.forEach((callback) => callback(row));
afterEach(() => vi.restoreAllMocks());

describe('the notifications list and the bell', () => {
  it('asks a visitor to sign in', () => {
    renderPage(null);
    expect(screen.getByText('Sign in to see notifications.')).toBeInTheDocument();
  });

  it('lists rows newest first, announces the unread count, and keeps one row when the live channel repeats it', async () => {
    hosted.rows = [note('n2', 'FOLLOW'), note('n1', 'UPDATE_POST', { founder_update_id: 'p1' }, true)];
    hosted.unread = 5;
    const view = renderPage();
    await waitFor(() => expect(rows()).toHaveLength(2));
    expect(view.announced).toContain(1);
    await waitFor(() => expect(bell()).toHaveAccessibleName('Notifications, 1 unread'));
    act(() => deliver(note('n2', 'FOLLOW')));
    expect(rows()).toHaveLength(2);
    act(() => deliver(note('n3', 'FOLLOW')));
    expect(rows()).toHaveLength(3);
    expect(bell()).toHaveAccessibleName('Notifications, 2 unread');
  });

  it('shows 99+ on the badge above 99', async () => {
    hosted.unread = 100;
    render(<NotificationsBell memberId="me" open={false} onToggle={vi.fn()} />);
    await waitFor(() => expect(bell()).toHaveAccessibleName('Notifications, 99+ unread'));
    expect(bell()).toHaveAttribute('title', '99+ unread');
  });

  it('reading a reply row marks it read at once and opens the post at the comment', async () => {
    hosted.rows = [note('n1', 'UPDATE_COMMENT_REPLY', { founder_update_id: 'p1', reply_comment_id: 'c9', for_post_author: true, comment_is_root: true })];
    const view = renderPage();
    await waitFor(() => expect(rows()).toHaveLength(1));
    fireEvent.keyDown(rows()[0], { key: 'Enter' });
    expect(rows()[0]).not.toHaveClass('notification-row--unread');
    expect(markNotificationRead).toHaveBeenCalledWith('n1');
    expect(view.onOpenPost).toHaveBeenCalledWith({ founderUpdateId: 'p1', highlightCommentId: 'c9' });
  });

  it.each([
    { name: 'marking one row read', act: () => fireEvent.click(rows()[0]), mock: markNotificationRead },
    { name: 'marking all read', act: () => fireEvent.click(screen.getByRole('button', { name: 'Mark all as read' })), mock: markAllNotificationsRead },
  ])('a failure of $name brings the unread rows back', async ({ act: press, mock }) => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    hosted.rows = [note('n1', 'FOLLOW'), note('n2', 'FOLLOW')];
    let fail: (error: Error) => void = () => undefined;
    vi.mocked(mock).mockImplementationOnce(() => new Promise((_, reject) => (fail = reject)));
    const view = renderPage();
    await waitFor(() => expect(rows()).toHaveLength(2));
    press();
    expect(view.announced.at(-1)).toBeLessThan(2);
    await act(async () => fail(new Error('offline')));
    expect(rows().filter((r) => r.classList.contains('notification-row--unread'))).toHaveLength(2);
    expect(view.announced.at(-1)).toBe(2);
  });

  it('"Clear all" answered no changes nothing; answered yes with the backend failing brings every row back', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    hosted.rows = [note('n1', 'FOLLOW'), note('n2', 'FOLLOW', {}, true)];
    const answers = [Promise.resolve(false), Promise.resolve(true)];
    vi.spyOn(window, 'confirm').mockImplementation(() => answers.shift() as never);
    vi.mocked(clearAllNotifications).mockRejectedValueOnce(new Error('offline'));
    const view = renderPage();
    await waitFor(() => expect(rows()).toHaveLength(2));
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Clear all' })));
    expect(window.confirm).toHaveBeenCalledWith('Delete all notifications permanently? This cannot be undone.');
    expect(clearAllNotifications).not.toHaveBeenCalled();
    expect(rows()).toHaveLength(2);
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Clear all' })));
    expect(clearAllNotifications).toHaveBeenCalled();
    await waitFor(() => expect(rows()).toHaveLength(2));
    expect(view.announced.slice(-2)).toEqual([0, 1]);
  });
});
