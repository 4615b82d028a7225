import { describe, expect, it } from 'vitest';
import { useBuildSettings } from '../test/settings';
import {
  deltaBadge,
  formatCompactNumber,
  formatPercentChange,
  formatRelativeAge,
  formatWholeNumber,
  isOwnerAccount,
  isStaffUser,
  miniBarHeights,
  normalizeCommandCenterSnapshot,
  percentChange,
  readDirectoryRow,
} from './staff';

const OWNER = '6f1c1c3e-2d7a-4d44-9a55-0a3c2b1d9e77';

describe('the staff rule', () => {
  it.each([
    { name: 'the owner with is_admin false', record: { id: OWNER, is_admin: false }, staff: true },
    { name: 'the owner id with spaces around it', record: { id: ` ${OWNER} `, is_admin: false }, staff: true },
    // Ids are compared exactly: another case is another id.
    { name: 'the owner id in capitals', record: { id: OWNER.toUpperCase(), is_admin: false }, staff: false },
    { name: 'a flagged member', record: { id: 'someone', is_admin: true }, staff: true },
    { name: 'a flagged record without an id', record: { id: '  ', is_admin: true }, staff: false },
    { name: 'a member', record: { id: 'someone', is_admin: false }, staff: false },
    { name: 'no record', record: null, staff: false },
  ])('$name', ({ record, staff }) => {
    useBuildSettings({ OWNER_ACCOUNT_ID: OWNER });
    expect(isStaffUser(record)).toBe(staff);
  });

  it('makes nobody the owner when the owner id is blank, even a blank id', () => {
    useBuildSettings({ OWNER_ACCOUNT_ID: '  ' });
    expect(isOwnerAccount('')).toBe(false);
    expect(isOwnerAccount('  ')).toBe(false);
    expect(isStaffUser({ id: '', is_admin: false })).toBe(false);
    useBuildSettings({ OWNER_ACCOUNT_ID: OWNER });
    expect(isOwnerAccount(OWNER)).toBe(true);
    expect(isOwnerAccount(null)).toBe(false);
  });
});

describe('the command center snapshot', () => {
  it.each([
    { name: 'a list', answer: [{ allowed: true }] },
    { name: 'null', answer: null },
    { name: 'a text', answer: 'allowed' },
    { name: 'allowed as a text', answer: { allowed: 'true' } },
  ])('counts $name as not allowed', ({ answer }) => {
    expect(normalizeCommandCenterSnapshot(answer).allowed).toBe(false);
  });

  it('takes numbers from numbers and numeric texts, and lists only from lists', () => {
    const snapshot = normalizeCommandCenterSnapshot({
      allowed: true,
      generated_at: '2026-01-01T00:00:00Z',
      total_registered_users: 12,
      dau_today: '7',
      dau_yesterday: 'seven',
      wau_7d: '',
      avg_zorva_per_user: null,
      whop_roll_7d: Number.NaN,
      signups_chart: [{ date: '2026-01-01', count: 3 }],
      top_whales: { username: 'x' },
    });
    expect(snapshot).toEqual({
      allowed: true,
      generated_at: '2026-01-01T00:00:00Z',
      total_registered_users: 12,
      dau_today: 7,
      signups_chart: [{ date: '2026-01-01', count: 3 }],
    });
  });

  it('keeps of each directory row its four fields', () => {
    expect(readDirectoryRow({ username: 'zed', location: '  ', created_at: '2026-01-01', extra: 1 })).toEqual({
      username: 'zed', location: null, created_at: '2026-01-01', last_sign_in_at: null,
    });
    expect(readDirectoryRow(null)).toEqual({ username: '', location: null, created_at: null, last_sign_in_at: null });
  });
});

describe('the console formatters', () => {
  it.each([
    [undefined, '—', '—'],
    [Number.NaN, '—', '—'],
    [Number.POSITIVE_INFINITY, '—', '—'],
    [0, '0', '0'],
    [999, '999', '999'],
    [999.9, '999', '999'],
    [1000, '1,000', '1.0K'],
    [1_234_567, '1,234,567', '1.23M'],
    [2_500_000_000, '2,500,000,000', '2.50B'],
    [3e12, '3,000,000,000,000', '3.00T'],
    [-1500, '-1,500', '-1.5K'],
  ])('%s reads %s in whole and %s in compact form', (value, whole, compact) => {
    expect(formatWholeNumber(value)).toBe(whole);
    expect(formatCompactNumber(value)).toBe(compact);
  });

  it.each([
    { current: 5, previous: 0, change: null, text: 'NEW', rising: false },
    { current: 0, previous: 0, change: 0, text: '0.0%', rising: true },
    { current: 5, previous: 10, change: -50, text: '-50.0%', rising: false },
    { current: 15, previous: 10, change: 50, text: '+50.0%', rising: true },
    { current: 0, previous: -4, change: 0, text: '0.0%', rising: true },
    { current: Number.NaN, previous: 3, change: null, text: 'NEW', rising: false },
  ])('$current against $previous', ({ current, previous, change, text, rising }) => {
    expect(percentChange(current, previous)).toBe(change);
    expect(formatPercentChange(percentChange(current, previous))).toBe(text);
    expect(deltaBadge(current, previous)).toEqual({ rising, text });
  });

  it('writes a change with the decimals asked for', () => {
    expect(formatPercentChange(12.345, 2)).toBe('+12.35%');
    expect(formatPercentChange(-0.5, 0)).toBe('-1%');
  });

  const now = Date.UTC(2026, 5, 1, 12, 0, 0);
  it.each([
    ['not a time', '—'],
    [new Date(now + 60_000).toISOString(), 'just now'],
    [new Date(now - 59_999).toISOString(), 'just now'],
    [new Date(now - 59 * 60_000).toISOString(), '59m ago'],
    [new Date(now - 60 * 60_000).toISOString(), '1h ago'],
    [new Date(now - 23 * 3600_000 - 59 * 60_000).toISOString(), '23h ago'],
    [new Date(now - 48 * 3600_000).toISOString(), '2d ago'],
  ])('%s is %s', (time, age) => {
    expect(formatRelativeAge(time, now)).toBe(age);
  });

  it('draws every bar at least 6 % high, against the largest value', () => {
    expect(miniBarHeights([0, 5, 10])).toEqual([6, 50, 100]);
    expect(miniBarHeights([0, 0])).toEqual([6, 6]);
    expect(miniBarHeights([0.5])).toEqual([50]);
  });
});
