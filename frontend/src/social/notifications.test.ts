import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  UNREAD_CHANGED_EVENT,
  announceUnreadCount,
  notificationLine,
  notificationSnippet,
  notificationTarget,
  readNotification,
  shortenPreview,
  unreadBadgeText,
  type ZorvaNotification,
} from './notifications';

const row = (type: string, metadata: Record<string, unknown> = {}, extra: Partial<ZorvaNotification> = {}): ZorvaNotification => ({
  id: 'n',
  user_id: 'me',
  actor_id: 'them',
  type,
  metadata,
  read: false,
  created_at: '2026-01-01T00:00:00.000Z',
  actor: { username: ' zed ', display_name: 'Zed Z', avatar_url: null },
  ...extra,
});
const nameless = { actor: { username: ' ', display_name: ' Zed Z ', avatar_url: null } };

describe('notificationLine', () => {
  it.each([
    { name: 'follow', n: row('FOLLOW'), line: '@zed followed you' },
    { name: 'follow by a removed member', n: row('FOLLOW', {}, { actor: null }), line: 'Someone followed you' },
    { name: 'follow, display name only', n: row('FOLLOW', {}, nameless), line: 'Zed Z followed you' },
    { name: 'like with product name', n: row('LIKE', { product_name: ' Rocket ' }), line: '@zed liked your app Rocket.' },
    { name: 'like, joined product first', n: row('LIKE', { productName: 'Other' }, { product: { name: 'Joined' } }), line: '@zed liked your app Joined.' },
    { name: 'like without app', n: row('LIKE'), line: '@zed liked your app.' },
    { name: 'investment as a number', n: row('INVESTMENT', { amount: 12345.9, productName: 'Rocket' }), line: '@zed invested 12,345 ZORVA in your app Rocket.' },
    { name: 'investment as numeric text', n: row('INVESTMENT', { amount: ' 2500 ' }), line: '@zed invested 2,500 ZORVA in your app.' },
    { name: 'investment without amount', n: row('INVESTMENT', { product_name: 'Rocket' }), line: '@zed invested in your app Rocket.' },
    { name: 'investment with a word for amount', n: row('INVESTMENT', { amount: 'lots' }), line: '@zed invested in your app.' },
    { name: 'submission', n: row('APP_SUBMISSION', { name: ' Rocket ' }), line: '@zed submitted “Rocket” for the App Directory' },
    { name: 'submission without name', n: row('APP_SUBMISSION'), line: '@zed submitted “an app” for the App Directory' },
    { name: 'approved', n: row('APP_SUBMISSION_DECISION', { name: 'Rocket', decision: 'APPROVED' }), line: 'Your app “Rocket” was approved for the Directory' },
    { name: 'rejected', n: row('APP_SUBMISSION_DECISION', { name: 'Rocket', decision: 'Rejected' }), line: 'Your app “Rocket” was not approved for the Directory' },
    { name: 'other decision', n: row('APP_SUBMISSION_DECISION', { decision: 'paused' }), line: 'Update on your app submission “Your submission”' },
    { name: 'new post', n: row('UPDATE_POST'), line: '@zed posted a new blog.' },
    { name: 'new post, display name only', n: row('UPDATE_POST', {}, nameless), line: '@Zed Z posted a new blog.' },
    { name: 'new post, no actor', n: row('UPDATE_POST', {}, { actor: null }), line: 'Someone posted a new blog.' },
    { name: 'root comment on my post', n: row('UPDATE_COMMENT_REPLY', { for_post_author: true, comment_is_root: true }), line: '@zed commented on your blog post.' },
    { name: 'reply on my post', n: row('UPDATE_COMMENT_REPLY', { for_post_author: true, comment_is_root: false }), line: '@zed replied on your blog post.' },
    { name: 'reply to my comment', n: row('UPDATE_COMMENT_REPLY', { for_post_author: false, comment_is_root: false }), line: '@zed replied to your comment.' },
    { name: 'an unknown kind', n: row('SOMETHING'), line: 'New notification' },
  ])('$name', ({ n, line }) => {
    expect(notificationLine(n)).toBe(line);
  });
});

describe('notificationSnippet', () => {
  const long = `${'word '.repeat(60)}`;
  it.each([
    { name: 'a post preview', n: row('UPDATE_POST', { body_preview: '  two\n\nlines  ' }), snippet: 'two lines' },
    { name: 'a comment preview', n: row('UPDATE_COMMENT_REPLY', { body_preview: 'hi' }), snippet: 'hi' },
    { name: 'a blank preview', n: row('UPDATE_POST', { body_preview: '   ' }), snippet: null },
    { name: 'a rejection reason', n: row('APP_SUBMISSION_DECISION', { decision: 'REJECTED', rejection_reason: 'Too thin.' }), snippet: 'Too thin.' },
    { name: 'an approval shows no reason', n: row('APP_SUBMISSION_DECISION', { decision: 'approved', rejection_reason: 'x' }), snippet: null },
    { name: 'a preview on another kind', n: row('FOLLOW', { body_preview: 'x' }), snippet: null },
    { name: 'a long preview', n: row('UPDATE_POST', { body_preview: long }), snippet: `${long.trim().slice(0, 199)}…` },
  ])('$name', ({ n, snippet }) => {
    expect(notificationSnippet(n)).toBe(snippet);
  });

  it.each([
    ['x'.repeat(200), 'x'.repeat(200)],
    ['x'.repeat(201), `${'x'.repeat(199)}…`],
    [' a \t b ', 'a b'],
  ])('shortens to 200 characters', (input, shown) => {
    expect(shortenPreview(input)).toBe(shown);
    expect(shortenPreview(input).length).toBeLessThanOrEqual(200);
  });
});

describe('the bell badge and the unread announcement', () => {
  afterEach(() => vi.restoreAllMocks());

  it.each([
    [0, ''],
    [1, '1'],
    [99, '99'],
    [100, '99+'],
    [-3, ''],
  ])('%i unread shows "%s"', (count, text) => {
    expect(unreadBadgeText(count)).toBe(text);
  });

  it.each([
    { given: 4.7, detail: { unreadCount: 4 } },
    { given: -2, detail: { unreadCount: 0 } },
    { given: 'x', detail: null },
    { given: undefined, detail: null },
  ])('announces $given as $detail', ({ given, detail }) => {
    const heard: unknown[] = [];
    const listener = (event: Event) => heard.push((event as CustomEvent).detail);
    window.addEventListener(UNREAD_CHANGED_EVENT, listener);
    announceUnreadCount(given);
    window.removeEventListener(UNREAD_CHANGED_EVENT, listener);
    expect(heard).toEqual([detail]);
  });
});

describe('reading rows', () => {
  it('takes the first joined actor of a list and treats an empty join as absent', () => {
    const listed = readNotification({ id: 'n', user_id: 'me', actor_id: 'a', type: 'FOLLOW', metadata: null, read: true, actor: [{ username: 'zed' }] });
    expect(listed.actor).toEqual({ username: 'zed', display_name: '', avatar_url: null });
    expect(listed.metadata).toEqual({});
    expect(readNotification({ id: 'n', actor: {}, actor_id: ' ' })).toMatchObject({ actor: null, actor_id: null, read: false });
  });

  it.each([
    { n: row('UPDATE_POST', { founder_update_id: 'p' }), target: { founderUpdateId: 'p', highlightCommentId: null } },
    { n: row('UPDATE_COMMENT_REPLY', { founder_update_id: 'p', reply_comment_id: 'c' }), target: { founderUpdateId: 'p', highlightCommentId: 'c' } },
    { n: row('UPDATE_COMMENT_REPLY', { founder_update_id: 'p', reply_comment_id: ' ' }), target: { founderUpdateId: 'p', highlightCommentId: null } },
    { n: row('UPDATE_POST', { founder_update_id: '  ' }), target: null },
    { n: row('FOLLOW', { founder_update_id: 'p' }), target: null },
  ])('leads $n.type to $target', ({ n, target }) => {
    expect(notificationTarget(n)).toEqual(target);
  });
});
