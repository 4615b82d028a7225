import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { UserContext, type UserProfile } from '../accounts';
import type { UpdateComment } from './updateComments';
import { deleteUpdateComment, editUpdateComment, fetchUpdateComments, postUpdateComment } from './updateComments';

const hosted = vi.hoisted(() => ({ comments: [] as UpdateComment[] }));

vi.mock('../backend/supabaseClient', async (original) => ({
  ...(await original<typeof import('../backend/supabaseClient')>()),
  isSupabaseConfigured: () => true,
}));
vi.mock('./updateComments', async (original) => ({
  ...(await original<typeof import('./updateComments')>()),
  fetchUpdateComments: vi.fn(async () => hosted.comments.map((c) => ({ ...c }))),
  postUpdateComment: vi.fn(async () => undefined),
  editUpdateComment: vi.fn(async () => undefined),
  deleteUpdateComment: vi.fn(async () => undefined),
}));

import { CommentThread, REVEAL_DONE_MS } from './CommentThread';

const comment = (id: string, parent: string | null, user = 'm1', body = `Comment ${id}`): UpdateComment => ({
  id,
  founder_update_id: 'p1',
  user_id: user,
  parent_id: parent,
  body,
  created_at: '2026-12-15T10:00:00Z',
  authorLabel: `@${user}`,
  avatarUrl: null,
});
const member = { id: 'm1', username: 'mia', display_name: 'Mia', avatar_url: null, is_admin: false } as unknown as UserProfile;

function renderThread(props: { memberId?: string | null; reveal?: string | null; refresh?: number } = {}) {
  const onToast = vi.fn();
  const onRevealDone = vi.fn();
  const ui = (reveal: string | null, refresh: number) => (
    <UserContext.Provider value={{ user: member, loading: false }}>
      <CommentThread
        postId="p1"
        memberId={props.memberId === undefined ? 'm1' : props.memberId}
        onToast={onToast}
        onOpenProfile={vi.fn()}
        refresh={refresh}
        revealCommentId={reveal}
        onRevealDone={onRevealDone}
      />
    </UserContext.Provider>
  );
  const view = render(ui(props.reveal ?? null, props.refresh ?? 0));
  return { onToast, onRevealDone, rerenderWith: (reveal: string | null, refresh = 0) => view.rerender(ui(reveal, refresh)) };
}

beforeEach(() => {
  hosted.comments = [];
  Element.prototype.scrollIntoView = vi.fn();
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('a comment thread', () => {
  it('nests replies under their parents, indented by depth, and shows an orphan as a root', async () => {
    hosted.comments = [comment('a', null), comment('b', 'a', 'm2'), comment('c', 'b'), comment('d', 'deleted-parent', 'm2')];
    renderThread();
    await screen.findByText('Comment a');
    const rows = [...document.querySelectorAll('.fu-comment')] as HTMLElement[];
    expect(rows.map((r) => [r.id, r.style.marginLeft])).toEqual([
      ['fu-comment-a', ''],
      ['fu-comment-b', '8px'],
      ['fu-comment-c', '20px'],
      ['fu-comment-d', ''],
    ]);
  });

  it('a member not signed in reads the thread but cannot reply or edit', async () => {
    hosted.comments = [comment('a', null)];
    renderThread({ memberId: null });
    await screen.findByText('Comment a');
    expect(screen.getByText('Sign in to join the discussion.')).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'Reply' })).toBeNull();
    expect(screen.queryByRole('button', { name: 'Edit' })).toBeNull();
  });

  it('offers Edit and Delete on own comments only; spaces alone are not saved', async () => {
    hosted.comments = [comment('a', null, 'm1'), comment('b', null, 'm2')];
    const view = renderThread();
    await screen.findByText('Comment a');
    expect(screen.getAllByRole('button', { name: 'Edit' })).toHaveLength(1);
    fireEvent.click(screen.getByRole('button', { name: 'Edit' }));
    fireEvent.change(screen.getByRole('textbox', { name: 'Edit comment' }), { target: { value: '   ' } });
    // A blank box disables Save; the check still stands if it is pressed.
    expect(screen.getByRole('button', { name: 'Save' })).toBeDisabled();
    expect(editUpdateComment).not.toHaveBeenCalled();
    fireEvent.change(screen.getByRole('textbox', { name: 'Edit comment' }), { target: { value: ' Better ' } });
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Save' })));
    expect(editUpdateComment).toHaveBeenCalledWith('a', 'Better');
    expect(view.onToast).not.toHaveBeenCalled();
  });

  it('a delete answered no, or not answered yet, deletes nothing', async () => {
    hosted.comments = [comment('a', null, 'm1')];
    const answers = [Promise.resolve(false), new Promise<boolean>(() => undefined)];
    vi.spyOn(window, 'confirm').mockImplementation(() => answers.shift() as never);
    renderThread();
    await screen.findByText('Comment a');
    fireEvent.click(screen.getByRole('button', { name: 'Delete' }));
    fireEvent.click(screen.getByRole('button', { name: 'Delete' }));
    await act(async () => undefined);
    expect(window.confirm).toHaveBeenCalledWith('Delete this comment? Replies will be removed too.');
    expect(deleteUpdateComment).not.toHaveBeenCalled();
  });

  it('posts a comment and a reply with its parent, then reloads', async () => {
    hosted.comments = [comment('a', null, 'm2')];
    renderThread();
    await screen.findByText('Comment a');
    const calls = vi.mocked(fetchUpdateComments).mock.calls.length;
    fireEvent.change(screen.getByRole('textbox', { name: 'New comment' }), { target: { value: ' Hello ' } });
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Post comment' })));
    expect(postUpdateComment).toHaveBeenCalledWith('p1', 'Hello', null);
    fireEvent.click(await screen.findByRole('button', { name: 'Reply' }));
    fireEvent.change(screen.getByRole('textbox', { name: 'Reply text' }), { target: { value: 'Back at you' } });
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Post reply' })));
    expect(postUpdateComment).toHaveBeenLastCalledWith('p1', 'Back at you', 'a');
    expect(vi.mocked(fetchUpdateComments).mock.calls.length).toBe(calls + 2);
  });

  it('reveals a comment once per key, flashes it, and reports done 500 ms later', async () => {
    hosted.comments = [comment('a', null), comment('b', 'a')];
    vi.useFakeTimers();
    const view = renderThread({ reveal: 'b' });
    await act(async () => undefined);
    expect(screen.getByText('Comment b')).toBeInTheDocument();
    act(() => vi.advanceTimersByTime(REVEAL_DONE_MS - 1));
    expect(view.onRevealDone).not.toHaveBeenCalled();
    expect(document.getElementById('fu-comment-b')).toHaveClass('fu-comment--flash');
    act(() => vi.advanceTimersByTime(1));
    expect(view.onRevealDone).toHaveBeenCalledTimes(1);
    act(() => vi.advanceTimersByTime(2200));
    expect(document.getElementById('fu-comment-b')).not.toHaveClass('fu-comment--flash');
    expect(Element.prototype.scrollIntoView).toHaveBeenCalledWith({ behavior: 'smooth', block: 'center' });
  });

  it('a comment no longer in the thread toasts once, however often the thread reloads', async () => {
    hosted.comments = [comment('a', null)];
    const view = renderThread({ reveal: 'gone' });
    await screen.findByText('Comment a');
    await act(async () => view.rerenderWith('gone', 1));
    await act(async () => view.rerenderWith('gone', 2));
    expect(view.onToast).toHaveBeenCalledTimes(1);
    expect(view.onToast).toHaveBeenCalledWith('That comment is no longer in the thread.');
    expect(view.onRevealDone).toHaveBeenCalledTimes(1);
    // Clearing the target forgets the key, so the same request is handled again.
    await act(async () => view.rerenderWith(null, 2));
    await act(async () => view.rerenderWith('gone', 2));
    expect(view.onToast).toHaveBeenCalledTimes(2);
  });
});
