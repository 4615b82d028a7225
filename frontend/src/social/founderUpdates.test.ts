import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FAKE_ANON_KEY, useBuildSettings } from '../test/settings';
import {
  LAST_VIEWED_KEY,
  clampFeedCount,
  deleteFounderUpdate,
  fetchFounderUpdates,
  fetchLatestCreatedAt,
  hasUnseenFounderUpdate,
  publishFounderUpdate,
  rememberLastViewedCreatedAt,
  saveFounderUpdate,
} from './founderUpdates';
import { postUpdateComment, editUpdateComment, deleteUpdateComment, fetchUpdateComments, countUpdateComments } from './updateComments';
import { fetchNotifications, countUnreadNotifications } from './notifications';
import { fetchCommandCenterSnapshot, fetchAdminUsersDirectory } from './staff';

afterEach(() => {
  window.localStorage.clear();
  vi.restoreAllMocks();
});

describe('the new-post dot', () => {
  it.each([
    { name: 'no post at all', latest: null, stored: '2026-01-01T00:00:00Z', dot: false },
    { name: 'nothing stored and a post', latest: '2026-01-01T00:00:00Z', stored: null, dot: true },
    { name: 'a stored time later than every post', latest: '2026-01-01T00:00:00Z', stored: '2026-01-02T00:00:00Z', dot: false },
    { name: 'the same instant written differently', latest: '2026-01-01T01:00:00+01:00', stored: '2026-01-01T00:00:00.000Z', dot: false },
    { name: 'a newer post', latest: '2026-01-01T00:00:01Z', stored: '2026-01-01T00:00:00Z', dot: true },
    // An unreadable stored value counts as none.
    { name: 'an unreadable stored value', latest: '2026-01-01T00:00:00Z', stored: 'yesterday-ish', dot: true },
  ])('$name', ({ latest, stored, dot }) => {
    if (stored !== null) window.localStorage.setItem(LAST_VIEWED_KEY, stored);
    expect(hasUnseenFounderUpdate(latest)).toBe(dot);
  });

  it('shows the dot when the storage cannot be read, and ignores a refused write', () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('denied');
    });
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('denied');
    });
    expect(hasUnseenFounderUpdate('2026-01-01T00:00:00Z')).toBe(true);
    expect(() => rememberLastViewedCreatedAt('2026-01-01T00:00:00Z')).not.toThrow();
  });
});

describe('the feed size', () => {
  it.each([
    [50, 50],
    [0, 1],
    [-5, 1],
    [2.9, 2],
    [101, 100],
    [Number.NaN, 50],
  ])('%d posts ask for %d', (asked, clamped) => {
    expect(clampFeedCount(asked)).toBe(clamped);
  });
});

describe('without a configured backend', () => {
  it('reads nothing and refuses every write', async () => {
    expect(await fetchFounderUpdates(10)).toEqual([]);
    expect(await fetchLatestCreatedAt()).toBeNull();
    expect(await fetchUpdateComments('p')).toEqual([]);
    expect(await countUpdateComments('p')).toBe(0);
    expect(await fetchNotifications()).toEqual([]);
    expect(await countUnreadNotifications()).toBe(0);
    expect(await fetchCommandCenterSnapshot()).toEqual({ allowed: false });
    expect(await fetchAdminUsersDirectory()).toEqual([]);
    for (const write of [
      () => publishFounderUpdate('x'),
      () => saveFounderUpdate('p', 'x'),
      () => deleteFounderUpdate('p'),
      () => postUpdateComment('p', 'x'),
      () => editUpdateComment('c', 'x'),
      () => deleteUpdateComment('c'),
    ]) {
      await expect(write()).rejects.toThrow('Supabase is not configured.');
    }
  });
});

describe('checks made before a write reaches the backend', () => {
  beforeEach(() => {
    // A configured client that is never signed in and reaches no server.
    useBuildSettings({ SUPABASE_URL: 'http://127.0.0.1:9', SUPABASE_ANON_KEY: FAKE_ANON_KEY });
    vi.spyOn(globalThis, 'fetch').mockRejectedValue(new TypeError('no network in this test'));
  });

  it.each([
    { name: 'a blank post', write: () => publishFounderUpdate('   '), message: 'Post must be 1–2000 characters.' },
    { name: 'a post of 2,001 after trimming', write: () => publishFounderUpdate(` ${'x'.repeat(2001)} `), message: 'Post must be 1–2000 characters.' },
    { name: 'a post of 2,000 by nobody signed in', write: () => publishFounderUpdate(` ${'x'.repeat(2000)} `), message: 'Sign in to publish.' },
    { name: 'an edit too long', write: () => saveFounderUpdate('p', 'x'.repeat(2001)), message: 'Post must be 1–2000 characters.' },
    { name: 'an edit without a post', write: () => saveFounderUpdate('  ', 'x'), message: 'Missing post.' },
    { name: 'a delete without a post', write: () => deleteFounderUpdate(' '), message: 'Missing post.' },
    { name: 'a comment by nobody signed in', write: () => postUpdateComment('p', 'x'), message: 'Sign in to comment.' },
    { name: 'a comment edit by nobody signed in', write: () => editUpdateComment('c', 'x'), message: 'Sign in to edit.' },
    { name: 'a comment delete by nobody signed in', write: () => deleteUpdateComment('c'), message: 'Sign in to delete.' },
  ])('$name', async ({ write, message }) => {
    await expect(write()).rejects.toThrow(message);
  });
});
