import { act, fireEvent, render, screen } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { UserContext } from '../accounts';
import type { FounderUpdateChange } from './founderUpdates';
import { FOUNDER_UPDATE_INSERTED_EVENT, LAST_VIEWED_KEY } from './founderUpdates';

const hosted = vi.hoisted(() => ({
  latest: null as string | null,
  live: [] as ((change: FounderUpdateChange) => void)[],
}));

vi.mock('../backend/supabaseClient', async (original) => ({
  ...(await original<typeof import('../backend/supabaseClient')>()),
  isSupabaseConfigured: () => true,
  supabase: { auth: { getSession: async () => ({ data: { session: null } }) } },
}));
// The market section only frames what the dashboard hands it here.
vi.mock('../markets', async (original) => ({
  ...(await original<typeof import('../markets')>()),
  PolyTerminalBookmarksProvider: ({ children }: { children: ReactNode }) => <>{children}</>,
}));
vi.mock('../launcher/PredictionFeed', () => ({
  PredictionFeed: (props: { polyTerminalToolbar: ReactNode; polyTerminalBodyOverride?: ReactNode; polyTerminalNotifications?: ReactNode }) => (
    <div>
      {props.polyTerminalToolbar}
      {props.polyTerminalNotifications ?? props.polyTerminalBodyOverride ?? <section aria-label="Markets" />}
    </div>
  ),
}));
vi.mock('../economy', async (original) => ({
  ...(await original<typeof import('../economy')>()),
  fetchUserBalance: async () => 0,
  fetchPolyPortfolioExposure: async () => 0,
}));
vi.mock('./shared', async (original) => ({ ...(await original<typeof import('./shared')>()), removeLiveChannel: vi.fn(), onSignInStateChange: () => () => undefined }));
vi.mock('./notifications', async (original) => ({
  ...(await original<typeof import('./notifications')>()),
  countUnreadNotifications: async () => 0,
  subscribeNotifications: () => ({}),
}));
vi.mock('./founderUpdates', async (original) => ({
  ...(await original<typeof import('./founderUpdates')>()),
  fetchLatestCreatedAt: vi.fn(async () => hosted.latest),
  fetchFounderUpdates: vi.fn(async () => []),
  subscribeFounderUpdates: vi.fn(() => ({})),
  subscribeFounderUpdateInserts: vi.fn((callback: (row: FounderUpdateChange & { type: 'INSERT' }) => void) => {
    hosted.live.push((change) => change.type === 'INSERT' && callback(change.row as never));
    return {};
  }),
}));
vi.mock('./updateComments', async (original) => ({ ...(await original<typeof import('./updateComments')>()), subscribeUpdateComments: () => ({}) }));

import { DashboardLauncherScreen } from '../launcher';

function renderDashboard() {
  render(
    <UserContext.Provider value={{ user: null, loading: false }}>
      <DashboardLauncherScreen
        onToast={vi.fn()}
        globalDeskLeaderboardOpen={false}
        loyaltyRewardOpen={false}
        onOpenGlobalDeskLeaderboard={vi.fn()}
        onCloseGlobalDeskLeaderboard={vi.fn()}
        onOpenLoyaltyReward={vi.fn()}
        onCloseLoyaltyReward={vi.fn()}
      />
    </UserContext.Provider>,
  );
}

const blog = () => screen.getByRole('button', { name: /^ZORVA Blog/ });
const flush = () => act(async () => undefined);
const insert = (created_at: string) => hosted.live.forEach((cb) => cb({ type: 'INSERT', row: { id: created_at, body: 'x', author_user_id: 's', created_at } }));

beforeEach(() => {
  hosted.latest = null;
  hosted.live = [];
  // Author and count reads have no rows behind them here.
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});
afterEach(() => vi.restoreAllMocks());

describe('the new-post dot', () => {
  it.each([
    { name: 'no stored time and a post', stored: null, latest: '2026-12-15T10:00:00Z', dot: true },
    { name: 'no post at all', stored: null, latest: null, dot: false },
    { name: 'a stored time later than every post', stored: '2026-12-16T10:00:00Z', latest: '2026-12-15T10:00:00Z', dot: false },
  ])('$name: dot $dot', async ({ stored, latest, dot }) => {
    if (stored) localStorage.setItem(LAST_VIEWED_KEY, stored);
    hosted.latest = latest;
    renderDashboard();
    await flush();
    expect(blog()).toHaveAccessibleName(dot ? 'ZORVA Blog — founder updates, new post' : 'ZORVA Blog — founder updates');
  });

  it('opening the feed stores the newest time and clears the dot; a live insert then is seen at once', async () => {
    hosted.latest = '2026-12-15T10:00:00Z';
    renderDashboard();
    await flush();
    fireEvent.click(blog());
    await flush();
    expect(localStorage.getItem(LAST_VIEWED_KEY)).toBe('2026-12-15T10:00:00Z');
    expect(blog()).toHaveAccessibleName('ZORVA Blog — founder updates');
    act(() => insert('2026-12-15T11:00:00Z'));
    expect(localStorage.getItem(LAST_VIEWED_KEY)).toBe('2026-12-15T11:00:00Z');
    expect(blog()).toHaveAccessibleName('ZORVA Blog — founder updates');
  });

  it('a live insert with the feed closed shows the dot, and a post published here checks again', async () => {
    localStorage.setItem(LAST_VIEWED_KEY, '2026-12-16T10:00:00Z');
    hosted.latest = '2026-12-15T10:00:00Z';
    renderDashboard();
    await flush();
    expect(blog()).toHaveAccessibleName('ZORVA Blog — founder updates');
    act(() => insert('2026-12-17T10:00:00Z'));
    expect(blog()).toHaveAccessibleName('ZORVA Blog — founder updates, new post');
    localStorage.setItem(LAST_VIEWED_KEY, '2026-12-18T10:00:00Z');
    window.dispatchEvent(new CustomEvent(FOUNDER_UPDATE_INSERTED_EVENT, { detail: {} }));
    await flush();
    expect(blog()).toHaveAccessibleName('ZORVA Blog — founder updates');
  });
});
