// The feed and the notifications list against a real hosted backend (the local stand-in in CI),
// through the page's own client. They run only when ZORVA_BACKEND_URL and ZORVA_BACKEND_ANON_KEY
// are set. A second client plays the staff member; the stand-in's service key promotes it.
import { createClient, type SupabaseClient } from '@supabase/supabase-js';
import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fetchUserById, type UserProfile, UserContext } from '../accounts';
import { resetSupabaseClient, supabase } from '../backend';
import { useBuildSettings } from '../test/settings';
import { anonKey, awaitPostNotified, backendUrl, emailDomain, inStaffPostTurn, POST_NOTICES_WITHIN, serviceKey, signUpWithProfile } from '../test/standin';
import { FounderUpdatesFeed } from './FounderUpdatesFeed';
import { NotificationsPage } from './NotificationsPage';
import { clearAllNotifications, countUnreadNotifications } from './notifications';

const LIVE_WAIT = { timeout: 10_000 };

const joined = () => waitFor(() => expect(supabase.getChannels().every((c) => c.state === 'joined')).toBe(true), LIVE_WAIT);

describe.skipIf(!backendUrl || !anonKey)('social views against the hosted backend', () => {
  let staffClient: SupabaseClient;
  let staff: { id: string };
  let member: UserProfile;

  beforeEach(async () => {
    useBuildSettings({ SUPABASE_URL: backendUrl, SUPABASE_ANON_KEY: anonKey, AUTH_EMAIL_DOMAIN: emailDomain });
    resetSupabaseClient();
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    staffClient = createClient(backendUrl, anonKey, { auth: { persistSession: false, autoRefreshToken: false } });
    staff = await signUpWithProfile(staffClient, 'staff');
    const service = createClient(backendUrl, serviceKey(), { auth: { persistSession: false, autoRefreshToken: false } });
    const promoted = await service.from('users').update({ is_admin: true }).eq('id', staff.id);
    if (promoted.error) throw new Error(promoted.error.message);
    await supabase.auth.signOut().catch(() => undefined);
    const { id } = await signUpWithProfile(supabase, 'member');
    member = (await fetchUserById(id)) as UserProfile;
  });

  afterEach(async () => {
    await supabase.removeAllChannels();
  });

  it('a post reaches the feed live and a comment moves its count', () =>
    inStaffPostTurn(async () => {
      render(
        <UserContext.Provider value={{ user: member, loading: false }}>
          <FounderUpdatesFeed onToast={vi.fn()} onOpenProfile={vi.fn()} memberId={member.id} />
        </UserContext.Provider>,
      );
      await joined();
      const { data: post, error } = await staffClient.from('founder_updates').insert({ body: 'Live from staff', author_user_id: staff.id }).select('id').single();
      expect(error).toBeNull();
      expect(await screen.findByText('Live from staff', {}, LIVE_WAIT)).toBeInTheDocument();
      const card = document.getElementById(`founder-update-card-${post?.id}`) as HTMLElement;
      await waitFor(() => expect(card.querySelector('.fu-comments-toggle')).toHaveTextContent('Add a comment'));
      await staffClient.from('update_comments').insert({ founder_update_id: post?.id, user_id: staff.id, body: 'First!' });
      await waitFor(() => expect(card.querySelector('.fu-comments-toggle')).toHaveTextContent('1 comment'), LIVE_WAIT);
      // The turn ends once the post's notifications exist, so none lands in another file's turn.
      await awaitPostNotified(String(post?.id), member.id);
    }), 2 * POST_NOTICES_WITHIN);

  it('a notification arrives live and is read from the list', () =>
    inStaffPostTurn(async () => {
      // Other files' staff posts before this turn reached this member too.
      await clearAllNotifications();
      const onOpenPost = vi.fn();
      render(
        <UserContext.Provider value={{ user: member, loading: false }}>
          <NotificationsPage onToast={vi.fn()} onOpenPost={onOpenPost} />
        </UserContext.Provider>,
      );
      expect(await screen.findByText('No notifications yet.')).toBeInTheDocument();
      await joined();
      const { data: post } = await staffClient.from('founder_updates').insert({ body: 'Read me', author_user_id: staff.id }).select('id').single();
      // Other suites' posts may show beside it: this post's row is the one that names it.
      const row = await waitFor(() => {
        const found = screen.getAllByRole('listitem').find((item) => item.textContent?.includes('Read me'));
        expect(found).toBeDefined();
        return found as HTMLElement;
      }, { timeout: POST_NOTICES_WITHIN });
      expect(row).toHaveTextContent('posted a new blog.');
      expect(row).toHaveTextContent('Read me');
      // Every staff post notifies every member, so other suites' posts may add to the total: the
      // count is checked to hold this one, and its own row to be read after the press.
      expect(await countUnreadNotifications()).toBeGreaterThanOrEqual(1);
      const unreadAboutPost = async () => {
        const { count, error } = await supabase
          .from('notifications')
          .select('id', { count: 'exact', head: true })
          .eq('user_id', member.id)
          .eq('read', false)
          .eq('metadata->>founder_update_id', String(post?.id));
        if (error) throw new Error(error.message);
        return count;
      };
      expect(await unreadAboutPost()).toBe(1);
      fireEvent.click(row);
      expect(onOpenPost).toHaveBeenCalledWith({ founderUpdateId: post?.id, highlightCommentId: null });
      await waitFor(async () => expect(await unreadAboutPost()).toBe(0), LIVE_WAIT);
    }), 2 * POST_NOTICES_WITHIN);
});
