import { describe, expect, it } from 'vitest';
import { buildCommentTree, commentAuthorLabel, readUpdateComment, type CommentNode, type UpdateComment } from './updateComments';

const comment = (id: string, parent: string | null, at: number): UpdateComment => ({
  id,
  founder_update_id: 'post',
  user_id: 'u',
  parent_id: parent,
  body: id,
  created_at: new Date(Date.UTC(2026, 0, 1, 0, 0, at)).toISOString(),
  authorLabel: 'Member',
  avatarUrl: null,
});

const shape = (nodes: CommentNode[]): unknown[] => nodes.map((n) => (n.replies.length ? { [n.id]: shape(n.replies) } : n.id));

describe('buildCommentTree', () => {
  it.each([
    { name: 'no comments', list: [], tree: [] },
    { name: 'roots keep their order', list: [comment('a', null, 1), comment('b', null, 2)], tree: ['a', 'b'] },
    {
      name: 'replies nest at every depth, oldest first',
      list: [comment('a', null, 1), comment('b', 'a', 2), comment('c', 'b', 3), comment('d', 'a', 4), comment('e', null, 5)],
      tree: [{ a: [{ b: ['c'] }, 'd'] }, 'e'],
    },
    { name: 'a reply whose parent is gone is a root', list: [comment('a', null, 1), comment('b', 'gone', 2)], tree: ['a', 'b'] },
    { name: 'a blank parent id is a root', list: [comment('a', '  ', 1)], tree: ['a'] },
    { name: 'a parent id with spaces still finds its parent', list: [comment('a', null, 1), comment('b', ' a ', 2)], tree: [{ a: ['b'] }] },
    // A comment naming itself would otherwise vanish from the thread.
    { name: 'a comment that names itself', list: [comment('a', 'a', 1)], tree: ['a'] },
  ])('$name', ({ list, tree }) => {
    expect(shape(buildCommentTree(list))).toEqual(tree);
  });
});

describe('commentAuthorLabel', () => {
  it.each([
    { name: 'no author', joined: null, label: 'Member', avatar: null },
    { name: 'an empty list', joined: [], label: 'Member', avatar: null },
    { name: 'a username', joined: { username: ' zed ', display_name: 'Zed', avatar_url: 'https://a.example/z.png' }, label: '@zed', avatar: 'https://a.example/z.png' },
    { name: 'a list, display name only', joined: [{ username: ' ', display_name: ' Zed ', avatar_url: 'HTTP://a.example/z.png' }], label: 'Zed', avatar: 'HTTP://a.example/z.png' },
    { name: 'neither name, a picture of another scheme', joined: { username: '', display_name: '', avatar_url: 'javascript:x' }, label: 'Member', avatar: null },
  ])('$name', ({ joined, label, avatar }) => {
    expect(commentAuthorLabel(joined)).toEqual({ authorLabel: label, avatarUrl: avatar });
  });

  it('reads a row with the joined author and empty texts for missing fields', () => {
    expect(readUpdateComment({ id: 'c', founder_update_id: 'p', user_id: 'u', parent_id: '', users: { username: 'zed' } })).toEqual({
      id: 'c', founder_update_id: 'p', user_id: 'u', parent_id: null, body: '', created_at: '', authorLabel: '@zed', avatarUrl: null,
    });
  });
});
