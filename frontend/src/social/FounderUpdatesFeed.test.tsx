import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { UserContext, type UserProfile } from '../accounts';
import { useBuildSettings } from '../test/settings';
import type { FounderUpdate, FounderUpdateChange, FounderUpdatesNavRequest } from './founderUpdates';
import { deleteFounderUpdate, fetchFounderUpdates, FOUNDER_UPDATE_INSERTED_EVENT } from './founderUpdates';

const hosted = vi.hoisted(() => ({
  configured: true,
  posts: [] as FounderUpdate[],
  counts: {} as Record<string, number>,
  comments: [] as unknown[],
  postChange: null as null | ((change: FounderUpdateChange) => void),
  commentChange: null as null | ((postId: string) => void),
}));

vi.mock('../backend/supabaseClient', async (original) => ({
  ...(await original<typeof import('../backend/supabaseClient')>()),
  isSupabaseConfigured: () => hosted.configured,
}));
vi.mock('../accounts/cloudAccount', async (original) => ({
  ...(await original<typeof import('../accounts/cloudAccount')>()),
  fetchUserById: vi.fn(async (id: string) => ({ id, username: `user_${id}`, display_name: '', avatar_url: null })),
}));
vi.mock('./shared', async (original) => ({ ...(await original<typeof import('./shared')>()), removeLiveChannel: vi.fn() }));
vi.mock('./founderUpdates', async (original) => ({
  ...(await original<typeof import('./founderUpdates')>()),
  fetchFounderUpdates: vi.fn(async () => hosted.posts.map((p) => ({ ...p }))),
  subscribeFounderUpdates: vi.fn((callback: (change: FounderUpdateChange) => void) => {
    hosted.postChange = callback;
    return {};
  }),
  saveFounderUpdate: vi.fn(),
  deleteFounderUpdate: vi.fn(async (id: string) => {
    hosted.posts = hosted.posts.filter((p) => p.id !== id);
  }),
}));
vi.mock('./updateComments', async (original) => ({
  ...(await original<typeof import('./updateComments')>()),
  countUpdateComments: vi.fn(async (id: string) => hosted.counts[id] ?? 0),
  fetchUpdateComments: vi.fn(async () => hosted.comments),
  subscribeUpdateComments: vi.fn((callback: (postId: string) => void) => {
    hosted.commentChange = callback;
    return {};
  }),
}));

import { FounderUpdatesFeed } from './FounderUpdatesFeed';

const OWNER = '11111111-1111-4111-8111-111111111111';
const post = (id: string, created_at: string, author = 'staff-1', body = `Body of ${id}`): FounderUpdate => ({ id, body, author_user_id: author, created_at });
const profile = (id: string, is_admin = false) => ({ id, username: id, display_name: '', avatar_url: null, is_admin }) as unknown as UserProfile;

function renderFeed(options: { user?: UserProfile | null; navRequest?: FounderUpdatesNavRequest | null } = {}) {
  const onToast = vi.fn();
  const onNavHandled = vi.fn();
  const user = options.user ?? null;
  const ui = (navRequest: FounderUpdatesNavRequest | null) => (
    <UserContext.Provider value={{ user, loading: false }}>
      <FounderUpdatesFeed onToast={onToast} onOpenProfile={vi.fn()} memberId={user?.id ?? null} navRequest={navRequest} onNavHandled={onNavHandled} />
    </UserContext.Provider>
  );
  const view = render(ui(options.navRequest ?? null));
  return { onToast, onNavHandled, rerenderWith: (request: FounderUpdatesNavRequest | null) => view.rerender(ui(request)) };
}

const cards = () => document.querySelectorAll('article.fu-card');

beforeEach(() => {
  hosted.configured = true;
  hosted.posts = [];
  hosted.counts = {};
  hosted.comments = [];
  useBuildSettings({ OWNER_ACCOUNT_ID: OWNER });
  vi.stubGlobal('fetch', vi.fn(async () => Promise.reject(new Error('offline'))));
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('the posts feed', () => {
  it('says so without a backend, and when there are no posts', async () => {
    hosted.configured = false;
    const first = renderFeed();
    expect(screen.getByText('Connect Supabase to load updates.')).toBeInTheDocument();
    first.onToast.mockClear();
    hosted.configured = true;
    document.body.innerHTML = '';
    renderFeed();
    expect(await screen.findByText('No posts yet.')).toBeInTheDocument();
  });

  it('orders posts newest first under a heading per local day', async () => {
    hosted.posts = [post('a', '2026-12-14T10:00:00'), post('b', '2026-12-15T09:00:00'), post('c', '2026-12-15T08:00:00')];
    renderFeed();
    await waitFor(() => expect(cards()).toHaveLength(3));
    expect([...cards()].map((c) => c.id)).toEqual(['founder-update-card-b', 'founder-update-card-c', 'founder-update-card-a']);
    const headings = screen.getAllByRole('heading', { level: 2 }).map((h) => h.textContent);
    expect(headings).toEqual([
      new Date('2026-12-15T09:00:00').toLocaleDateString(undefined, { weekday: 'long', month: 'long', day: 'numeric', year: 'numeric' }),
      new Date('2026-12-14T10:00:00').toLocaleDateString(undefined, { weekday: 'long', month: 'long', day: 'numeric', year: 'numeric' }),
    ]);
  });

  it('a live insert of a post the in-page event already added leaves one card; update and delete follow', async () => {
    hosted.posts = [post('old', '2026-12-14T10:00:00Z')];
    renderFeed();
    await waitFor(() => expect(cards()).toHaveLength(1));
    const fresh = post('new', '2026-12-15T10:00:00Z', 'staff-1', 'Fresh news');
    act(() => {
      window.dispatchEvent(new CustomEvent(FOUNDER_UPDATE_INSERTED_EVENT, { detail: fresh }));
    });
    act(() => hosted.postChange?.({ type: 'INSERT', row: { ...fresh } }));
    expect(cards()).toHaveLength(2);
    expect(screen.getAllByText('Fresh news')).toHaveLength(1);
    act(() => hosted.postChange?.({ type: 'UPDATE', row: { ...fresh, body: 'Edited news' } }));
    expect(screen.getByText('Edited news')).toBeInTheDocument();
    act(() => hosted.postChange?.({ type: 'UPDATE', row: post('unknown', '2026-12-15T11:00:00Z') }));
    expect(cards()).toHaveLength(2);
    act(() => hosted.postChange?.({ type: 'DELETE', id: 'old' }));
    expect([...cards()].map((c) => c.id)).toEqual(['founder-update-card-new']);
  });

  it('a comment anywhere on a post moves that post’s count', async () => {
    hosted.posts = [post('p1', '2026-12-15T10:00:00Z'), post('p2', '2026-12-14T10:00:00Z')];
    hosted.counts = { p1: 0, p2: 1 };
    renderFeed();
    expect(await screen.findByRole('button', { name: 'Add a comment' })).toBeInTheDocument();
    expect(screen.getByRole('button', { name: '1 comment' })).toBeInTheDocument();
    hosted.counts = { p1: 2, p2: 1 };
    act(() => hosted.commentChange?.('p1'));
    expect(await screen.findByRole('button', { name: '2 comments' })).toBeInTheDocument();
  });

  it.each([
    { name: 'the owner, on everyone’s posts', user: profile(OWNER), shown: ['mine', 'theirs'] },
    { name: 'staff, on their own posts only', user: profile('staff-1', true), shown: ['mine'] },
    { name: 'a member who wrote the post but is not staff', user: profile('staff-1', false), shown: [] },
    { name: 'nobody signed in', user: null, shown: [] },
  ])('Edit and Delete show for $name', async ({ user, shown }) => {
    hosted.posts = [post('mine', '2026-12-15T10:00:00Z', 'staff-1'), post('theirs', '2026-12-14T10:00:00Z', 'staff-2')];
    renderFeed({ user });
    await waitFor(() => expect(cards()).toHaveLength(2));
    const withActions = [...cards()].filter((card) => within(card as HTMLElement).queryByRole('button', { name: 'Delete' })).map((c) => c.id.replace('founder-update-card-', ''));
    expect(withActions).toEqual(shown);
  });

  it('deletes nothing when the confirmation answers no, or has not answered yet', async () => {
    hosted.posts = [post('p1', '2026-12-15T10:00:00Z', 'staff-1')];
    const answers = [Promise.resolve(false), new Promise<boolean>(() => undefined)];
    vi.spyOn(window, 'confirm').mockImplementation(() => answers.shift() as never);
    renderFeed({ user: profile(OWNER) });
    const remove = await screen.findByRole('button', { name: 'Delete' });
    fireEvent.click(remove);
    fireEvent.click(remove);
    await act(async () => undefined);
    expect(window.confirm).toHaveBeenCalledWith('Delete this founder update and all of its comments? This cannot be undone.');
    expect(deleteFounderUpdate).not.toHaveBeenCalled();
    expect(cards()).toHaveLength(1);
  });

  it('a yes deletes the post and its card leaves at once', async () => {
    hosted.posts = [post('p1', '2026-12-15T10:00:00Z', 'staff-1')];
    vi.spyOn(window, 'confirm').mockImplementation(() => Promise.resolve(true) as never);
    renderFeed({ user: profile(OWNER) });
    fireEvent.click(await screen.findByRole('button', { name: 'Delete' }));
    // The reload's merge keeps held posts the answer lacks; the deleted one must not stay.
    await waitFor(() => expect(cards()).toHaveLength(0));
    expect(deleteFounderUpdate).toHaveBeenCalledWith('p1');
  });

  it('a request for a post outside the feed toasts once per nonce and is reported handled', async () => {
    hosted.posts = [post('p1', '2026-12-15T10:00:00Z')];
    const view = renderFeed();
    await waitFor(() => expect(cards()).toHaveLength(1));
    const request = { founderUpdateId: 'gone', highlightCommentId: null, nonce: 1 };
    view.rerenderWith(request);
    view.rerenderWith({ ...request });
    expect(view.onToast).toHaveBeenCalledTimes(1);
    expect(view.onToast).toHaveBeenCalledWith('That founder update is not in the loaded feed.');
    expect(view.onNavHandled).toHaveBeenCalledTimes(1);
    view.rerenderWith({ ...request, nonce: 2 });
    expect(view.onToast).toHaveBeenCalledTimes(2);
  });

  it('shows "Loading…" while a reload runs, beside the posts it holds', async () => {
    hosted.posts = [post('p1', '2026-12-15T10:00:00Z', 'staff-1'), post('p2', '2026-12-14T10:00:00Z', 'staff-1')];
    vi.spyOn(window, 'confirm').mockImplementation(() => Promise.resolve(true) as never);
    renderFeed({ user: profile(OWNER) });
    expect(screen.getByText('Loading…')).toBeInTheDocument();
    await waitFor(() => expect(cards()).toHaveLength(2));
    expect(screen.queryByText('Loading…')).toBeNull();
    let answer: (posts: FounderUpdate[]) => void = () => undefined;
    vi.mocked(fetchFounderUpdates).mockImplementationOnce(() => new Promise((resolve) => (answer = resolve)));
    fireEvent.click(within(cards()[0] as HTMLElement).getByRole('button', { name: 'Delete' }));
    expect(await screen.findByText('Loading…')).toBeInTheDocument();
    expect(cards()).toHaveLength(1);
    await act(async () => answer(hosted.posts));
    expect(screen.queryByText('Loading…')).toBeNull();
    expect(cards()).toHaveLength(1);
  });

  it('scrolls to a post whose comment is asked for, though the request goes before the next frame', async () => {
    hosted.posts = [post('p1', '2026-12-15T10:00:00Z')];
    const scroll = vi.fn();
    Element.prototype.scrollIntoView = scroll;
    const view = renderFeed();
    await waitFor(() => expect(cards()).toHaveLength(1));
    view.rerenderWith({ founderUpdateId: 'p1', highlightCommentId: 'c1', nonce: 6 });
    // Reported handled and cleared before the frame the scroll waits for.
    view.rerenderWith(null);
    await waitFor(() => expect(scroll).toHaveBeenCalledWith({ behavior: 'smooth', block: 'center' }));
  });

  it('scrolls to a requested post and reports it handled 450 ms later', async () => {
    hosted.posts = [post('p1', '2026-12-15T10:00:00Z')];
    const scroll = vi.fn();
    Element.prototype.scrollIntoView = scroll;
    const view = renderFeed();
    await waitFor(() => expect(cards()).toHaveLength(1));
    vi.useFakeTimers();
    view.rerenderWith({ founderUpdateId: 'p1', highlightCommentId: null, nonce: 5 });
    act(() => vi.advanceTimersByTime(449));
    expect(view.onNavHandled).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(20));
    expect(view.onNavHandled).toHaveBeenCalledTimes(1);
    expect(scroll).toHaveBeenCalledWith({ behavior: 'smooth', block: 'center' });
  });
});
