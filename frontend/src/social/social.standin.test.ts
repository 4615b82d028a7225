// The social modules against a real hosted backend (the local stand-in in CI), through the page's
// own client. They run only when ZORVA_BACKEND_URL and ZORVA_BACKEND_ANON_KEY are set, and skip
// otherwise. A second client plays the staff member; the stand-in's service key promotes it.
import { createClient, type SupabaseClient } from '@supabase/supabase-js';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetSupabaseClient, supabase } from '../backend';
import { useBuildSettings } from '../test/settings';
import { anonKey, awaitPostNotified, backendUrl, emailDomain, inStaffPostTurn, PASSWORD, POST_NOTICES_WITHIN, serviceKey, signUpWithProfile } from '../test/standin';
import { FOUNDER_UPDATE_INSERTED_EVENT, fetchFounderUpdates, publishFounderUpdate, subscribeFounderUpdates, type FounderUpdateChange } from './founderUpdates';
import {
  clearAllNotifications,
  countUnreadNotifications,
  fetchNotifications,
  markAllNotificationsRead,
  markNotificationRead,
  subscribeNotifications,
  type ZorvaNotification,
} from './notifications';
import { fetchAdminUsersDirectory, fetchCommandCenterSnapshot } from './staff';
import { countUpdateComments, fetchUpdateComments, postUpdateComment, subscribeUpdateComments } from './updateComments';

// The check may answer a promise (a read through the page's client, say).
function until(check: () => boolean | Promise<boolean>, timeoutMs = 8000): Promise<void> {
  return new Promise((resolve, reject) => {
    const deadline = Date.now() + timeoutMs;
    const tick = async () => {
      try {
        if (await check()) return resolve();
      } catch (error) {
        return reject(error);
      }
      if (Date.now() > deadline) return reject(new Error('timed out'));
      setTimeout(tick, 20);
    };
    void tick();
  });
}

// A post's notifications are made from the post's queue, which the database drains every few
// seconds (its first run on a fresh backend may wait for the next minute).

describe.skipIf(!backendUrl || !anonKey)('social modules against the hosted backend', () => {
  let staffClient: SupabaseClient;
  let staff: { id: string; username: string };
  let member: { id: string; username: string };

  beforeEach(async () => {
    useBuildSettings({ SUPABASE_URL: backendUrl, SUPABASE_ANON_KEY: anonKey, AUTH_EMAIL_DOMAIN: emailDomain });
    resetSupabaseClient();
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    staffClient = createClient(backendUrl, anonKey, { auth: { persistSession: false, autoRefreshToken: false } });
    staff = await signUpWithProfile(staffClient, 'staff');
    const service = createClient(backendUrl, serviceKey(), { auth: { persistSession: false, autoRefreshToken: false } });
    const promoted = await service.from('users').update({ is_admin: true }).eq('id', staff.id);
    if (promoted.error) throw new Error(promoted.error.message);
    await supabase.auth.signOut().catch(() => undefined);
    member = await signUpWithProfile(supabase, 'member');
  });

  afterEach(async () => {
    await supabase.removeAllChannels();
  });

  it('brings a post live, counts a comment, and delivers, previews, reads and clears notifications', () =>
    inStaffPostTurn(async () => {
      // Other files' staff posts before this turn reached this member too.
      await clearAllNotifications();
      const changes: FounderUpdateChange[] = [];
      const commentTicks: string[] = [];
      const arrived: ZorvaNotification[] = [];
      subscribeFounderUpdates((change) => changes.push(change));
      subscribeUpdateComments((postId) => commentTicks.push(postId));
      subscribeNotifications(member.id, (row) => arrived.push(row));
      // Joining is asynchronous; a change made before the join completes is not delivered.
      await until(() => supabase.getChannels().every((c) => c.state === 'joined'));

      const { data: post, error } = await staffClient
        .from('founder_updates')
        .insert({ body: 'First   post\nof the week', author_user_id: staff.id })
        .select('id')
        .single();
      expect(error).toBeNull();
      await until(() => changes.some((c) => c.type === 'INSERT' && c.row.id === post?.id));
      await until(() => arrived.some((n) => n.metadata.founder_update_id === post?.id), POST_NOTICES_WITHIN);
      const mine = arrived.find((n) => n.metadata.founder_update_id === post?.id) as ZorvaNotification;
      expect(mine).toMatchObject({
        type: 'UPDATE_POST',
        actor_id: staff.id,
        actor: { username: staff.username },
        metadata: { founder_update_id: post?.id, body_preview: 'First post of the week' },
        read: false,
      });
      expect((await fetchFounderUpdates(100)).some((p) => p.id === post?.id)).toBe(true);

      await postUpdateComment(post?.id ?? '', '  Nice one  ');
      await until(() => commentTicks.includes(post?.id ?? ''));
      expect(await countUpdateComments(post?.id ?? '')).toBe(1);
      const [comment] = await fetchUpdateComments(post?.id ?? '');
      expect(comment).toMatchObject({ body: 'Nice one', user_id: member.id, parent_id: null, authorLabel: `@${member.username}` });

      // Stored previews follow edits.
      await staffClient.from('founder_updates').update({ body: 'Edited post' }).eq('id', post?.id ?? '');
      await until(
        async () => (await fetchNotifications()).find((n) => n.id === mine.id)?.metadata.body_preview === 'Edited post',
        POST_NOTICES_WITHIN,
      );

      const unread = await countUnreadNotifications();
      expect(unread).toBeGreaterThanOrEqual(1);
      await markNotificationRead(mine.id);
      expect(await countUnreadNotifications()).toBe(unread - 1);
      await markAllNotificationsRead();
      expect(await countUnreadNotifications()).toBe(0);
      await clearAllNotifications();
      expect(await fetchNotifications()).toEqual([]);
    }), 2 * POST_NOTICES_WITHIN);

  it('reads every one of a member\'s notifications, page after page, newest first', async () => {
    const service = createClient(backendUrl, serviceKey(), { auth: { persistSession: false, autoRefreshToken: false } });
    // Three rows share each time, so pages also end between rows of the same time.
    const base = Date.now();
    const rows = Array.from({ length: 1500 }, (_, i) => ({
      user_id: member.id,
      type: 'FOLLOW',
      created_at: new Date(base - Math.floor(i / 3) * 1000).toISOString(),
    }));
    const inserted = await service.from('notifications').insert(rows);
    expect(inserted.error).toBeNull();
    const listed = await fetchNotifications();
    // Other files' staff posts may reach this member meanwhile; the follows are this test's own.
    expect(new Set(listed.filter((n) => n.type === 'FOLLOW').map((n) => n.id)).size).toBe(1500);
    const times = listed.map((n) => Date.parse(n.created_at));
    expect(times).toEqual([...times].sort((x, y) => y - x));
  });

  it('keeps staff writes and figures to staff, whatever the page asks', async () => {
    await expect(publishFounderUpdate('Not staff')).rejects.toThrow(/row-level security/);
    expect(await fetchCommandCenterSnapshot()).toEqual({ allowed: false });
    await expect(fetchAdminUsersDirectory()).rejects.toThrow('Admin access only.');

    await supabase.auth.signOut();
    const signedIn = await supabase.auth.signInWithPassword({ email: `${staff.username}@${emailDomain}`, password: PASSWORD });
    expect(signedIn.error).toBeNull();
    const announced: unknown[] = [];
    const listener = (event: Event) => announced.push((event as CustomEvent).detail);
    window.addEventListener(FOUNDER_UPDATE_INSERTED_EVENT, listener);
    const published = await inStaffPostTurn(async () => {
      const made = await publishFounderUpdate('  From the page  ');
      await awaitPostNotified(made.id, member.id);
      return made;
    });
    window.removeEventListener(FOUNDER_UPDATE_INSERTED_EVENT, listener);
    expect(published).toMatchObject({ body: 'From the page', author_user_id: staff.id });
    expect(announced).toEqual([published]);

    const snapshot = await fetchCommandCenterSnapshot();
    expect(snapshot.allowed).toBe(true);
    expect(snapshot.total_registered_users).toBeGreaterThanOrEqual(2);
    expect(snapshot.signups_chart).toHaveLength(14);
    const directory = await fetchAdminUsersDirectory();
    expect(directory.find((row) => row.username === member.username)).toMatchObject({ location: null });
  }, 2 * POST_NOTICES_WITHIN);
});
