import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { UserContext, type UserProfile } from '../accounts';
import { useBuildSettings } from '../test/settings';

vi.mock('../backend/supabaseClient', async (original) => ({
  ...(await original<typeof import('../backend/supabaseClient')>()),
  isSupabaseConfigured: () => true,
}));
vi.mock('./staff', async (original) => ({
  ...(await original<typeof import('./staff')>()),
  fetchCommandCenterSnapshot: vi.fn(),
  fetchAdminUsersDirectory: vi.fn(),
}));

import { AdminConsole } from './AdminConsole';
import { DeltaBadge, MiniBarChart } from './CommandCenter';
import { fetchAdminUsersDirectory, fetchCommandCenterSnapshot, normalizeCommandCenterSnapshot } from './staff';

const OWNER = '11111111-1111-4111-8111-111111111111';
const person = (id: string, is_admin: boolean) => ({ id, username: id, display_name: '', avatar_url: null, is_admin }) as unknown as UserProfile;

function renderConsole(user: UserProfile | null, props: Partial<Parameters<typeof AdminConsole>[0]> = {}) {
  const onToast = vi.fn();
  const view = render(
    <UserContext.Provider value={{ user, loading: false }}>
      <AdminConsole onToast={onToast} onClose={vi.fn()} {...props} />
    </UserContext.Provider>,
  );
  return { onToast, ...view };
}

beforeEach(() => {
  useBuildSettings({ OWNER_ACCOUNT_ID: OWNER });
  vi.mocked(fetchCommandCenterSnapshot).mockResolvedValue(normalizeCommandCenterSnapshot({ allowed: true, signups_roll_7d: 4, signups_prev_7d: 2 }));
  vi.mocked(fetchAdminUsersDirectory).mockResolvedValue([]);
});
afterEach(() => vi.restoreAllMocks());

describe('the staff console', () => {
  it.each([
    { name: 'the owner account with is_admin false', user: person(OWNER, false), staff: true },
    { name: 'a member flagged is_admin', user: person('s1', true), staff: true },
    { name: 'any other member', user: person('m1', false), staff: false },
    { name: 'nobody signed in', user: null, staff: false },
  ])('$name sees the console: $staff', async ({ user, staff }) => {
    renderConsole(user);
    if (staff) expect(await screen.findByText('ZORVA EMPIRE COMMAND CENTER')).toBeInTheDocument();
    else {
      expect(screen.getByText('You do not have access to Admin.')).toBeInTheDocument();
      expect(screen.getByRole('button', { name: 'Close' })).toBeInTheDocument();
      expect(fetchCommandCenterSnapshot).not.toHaveBeenCalled();
    }
  });

  it.each([
    { target: 'admin-users', heading: 'Users' },
    { target: 'admin-founder-post', heading: 'Admin Post' },
    { target: 'something-else', heading: 'Command Center' },
  ])('a target of $target opens $heading and is reported consumed', async ({ target, heading }) => {
    const onTargetConsumed = vi.fn();
    renderConsole(person('s1', true), { targetItem: target, onTargetConsumed });
    expect(await screen.findByRole('heading', { level: 1, name: heading })).toBeInTheDocument();
    expect(onTargetConsumed).toHaveBeenCalledTimes(1);
  });

  it('headlines the growth of sign-ups and shows an answer that is not allowed without a toast', async () => {
    const view = renderConsole(person('s1', true));
    expect(await screen.findByText('The Empire is growing — signups +100.0% vs last week.')).toBeInTheDocument();
    expect(screen.getByText('CONFIDENTIAL · FORGE AHEAD')).toBeInTheDocument();
    vi.mocked(fetchCommandCenterSnapshot).mockResolvedValueOnce(normalizeCommandCenterSnapshot([{ allowed: true }]));
    fireEvent.click(screen.getByRole('button', { name: 'Refresh' }));
    expect(await screen.findByText('You do not have access to Command Center data.')).toBeInTheDocument();
    expect(view.onToast).not.toHaveBeenCalled();
    vi.mocked(fetchCommandCenterSnapshot).mockRejectedValueOnce(new Error('function admin_command_center_snapshot() does not exist'));
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Retry' })));
    expect(screen.getByText('function admin_command_center_snapshot() does not exist')).toBeInTheDocument();
    expect(view.onToast).toHaveBeenCalledWith('function admin_command_center_snapshot() does not exist');
  });

  it('lists the directory with its count and dashes for what is missing', async () => {
    vi.mocked(fetchAdminUsersDirectory).mockResolvedValue([
      { username: 'ana', location: 'Lyon', created_at: '2026-12-01T10:00:00Z', last_sign_in_at: null },
      { username: '', location: null, created_at: 'not a date', last_sign_in_at: '2026-12-15T10:00:00Z' },
    ]);
    renderConsole(person('s1', true), { targetItem: 'admin-users' });
    expect(await screen.findByText('2 users')).toBeInTheDocument();
    const cells = [...document.querySelectorAll('tbody tr')].map((tr) => [...tr.querySelectorAll('td')].map((td) => td.textContent));
    expect(cells[0].slice(0, 2)).toEqual(['ana', 'Lyon']);
    expect(cells[0][3]).toBe('Last sign in at —');
    expect(cells[1].slice(0, 3)).toEqual(['—', '—', '—']);
  });
});

describe('the change badge and the bar chart', () => {
  it.each([
    { current: 5, previous: 0, text: 'NEW', good: false },
    { current: 0, previous: 0, text: '0.0% vs prior', good: true },
    { current: 5, previous: 10, text: '-50.0% vs prior', good: false },
    { current: 15, previous: 10, text: '+50.0% vs prior', good: true },
  ])('$current against $previous reads "$text"', ({ current, previous, text, good }) => {
    const { container } = render(<DeltaBadge current={current} previous={previous} />);
    expect(container.textContent).toBe(text);
    expect(container.firstElementChild).toHaveClass(good ? 'cc-delta--good' : 'cc-delta--bad');
    expect(container.querySelector(good ? '.lucide-arrow-up-right' : '.lucide-arrow-down-right')).not.toBeNull();
  });

  it('draws a point of 0 at 6 % and says when there is no series', async () => {
    const { container, rerender } = render(
      <MiniBarChart title="Daily signups" accent="cyan" points={[{ date: 'd1', value: 0 }, { date: 'd2', value: 50 }]} />,
    );
    const bars = [...container.querySelectorAll('.cc-chart__bar')] as HTMLElement[];
    expect(bars.map((b) => b.style.height)).toEqual(['6%', '100%']);
    expect(bars[0]).toHaveAttribute('title', 'd1: 0');
    expect(screen.getByText('2d')).toBeInTheDocument();
    rerender(<MiniBarChart title="Daily signups" accent="cyan" points={[]} />);
    await waitFor(() => expect(screen.getByText('No series data yet.')).toBeInTheDocument());
  });
});
