import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { UserContext } from '../accounts';
import { createFakeBridge, browserShell } from '../shell/testing/fakeBridge';
import type { WorkspaceStore } from '../workspace';
import { DashboardLauncherScreen, type DashboardLauncherScreenProps } from './DashboardLauncherScreen';
import { createMyAppsStore, normalizeMyApps } from './myAppsStore';

function renderLauncher(overrides: Partial<DashboardLauncherScreenProps> = {}, user: object | null = null) {
  const props: DashboardLauncherScreenProps = {
    onToast: vi.fn(),
    globalDeskLeaderboardOpen: false,
    loyaltyRewardOpen: false,
    onOpenGlobalDeskLeaderboard: vi.fn(),
    onCloseGlobalDeskLeaderboard: vi.fn(),
    onOpenLoyaltyReward: vi.fn(),
    onCloseLoyaltyReward: vi.fn(),
    ...overrides,
  };
  const view = render(
    <UserContext.Provider value={{ user: user as never, loading: false }}>
      <DashboardLauncherScreen {...props} />
    </UserContext.Provider>,
  );
  return { props, ...view };
}

describe('launcher header', () => {
  it('shows the first letter of the label and names the menu after it', () => {
    renderLauncher({ userAvatarLabel: 'zed' });
    expect(screen.getByRole('button', { name: 'Account menu (zed)' })).toHaveTextContent('Z');
  });

  it('a picture that cannot load gives way to the letter', () => {
    renderLauncher({ userAvatarLabel: 'zed', userAvatarUrl: 'http://127.0.0.1:54321/storage/v1/object/public/avatars/u1.png?v=1' });
    const button = screen.getByRole('button', { name: 'Account menu (zed)' });
    const picture = button.querySelector('img');
    expect(picture).not.toBeNull();
    expect(button).not.toHaveTextContent('Z');
    fireEvent.error(picture as HTMLImageElement);
    expect(button.querySelector('img')).toBeNull();
    expect(button).toHaveTextContent('Z');
  });

  it('a member who is not staff gets Profile and Logout only', () => {
    renderLauncher({ onWorkspaceLogout: async () => true }, { id: 'u1' });
    fireEvent.click(screen.getByRole('button', { name: 'Account menu (Account)' }));
    expect(screen.getAllByRole('menuitem').map((i) => i.textContent)).toEqual(['Profile', 'Logout']);
  });

  it('Profile without a member asks to sign in', () => {
    const { props } = renderLauncher();
    fireEvent.click(screen.getByRole('button', { name: 'Account menu (Account)' }));
    fireEvent.click(screen.getByRole('menuitem', { name: 'Profile' }));
    expect(props.onToast).toHaveBeenCalledWith('Sign in to view your profile.');
  });

  it('a failed log-out toasts and the launcher stays', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const { props } = renderLauncher({ onWorkspaceLogout: async () => Promise.reject(new Error('x')) });
    fireEvent.click(screen.getByRole('button', { name: 'Account menu (Account)' }));
    fireEvent.click(screen.getByRole('menuitem', { name: 'Logout' }));
    await vi.waitFor(() => expect(props.onToast).toHaveBeenCalledWith('Could not log out. Try again.'));
  });

  it('with the leaderboard open, BET HISTORY closes it and opens the history; again closes it', () => {
    const { props, rerender } = renderLauncher({ globalDeskLeaderboardOpen: true });
    fireEvent.click(screen.getByRole('button', { name: 'Bet history' }));
    expect(props.onCloseGlobalDeskLeaderboard).toHaveBeenCalled();
    rerender(
      <UserContext.Provider value={{ user: null, loading: false }}>
        <DashboardLauncherScreen {...props} globalDeskLeaderboardOpen={false} />
      </UserContext.Provider>,
    );
    expect(screen.getByRole('button', { name: 'Bet history' })).toHaveAttribute('aria-pressed', 'true');
    expect(screen.getByRole('dialog', { name: 'BET HISTORY' })).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Bet history' }));
    expect(screen.getByLabelText('Markets', { selector: 'section' })).toBeInTheDocument();
  });

  it('Escape closes the notifications panel only', async () => {
    renderLauncher();
    fireEvent.click(screen.getByRole('button', { name: 'Watchlist' }));
    fireEvent.click(screen.getByRole('button', { name: 'Notifications' }));
    expect(await screen.findByLabelText('Notifications', { selector: 'div' })).toBeInTheDocument();
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.queryByLabelText('Notifications', { selector: 'div' })).toBeNull();
    expect(screen.getByRole('button', { name: 'Watchlist' })).toHaveAttribute('aria-pressed', 'false');
  });

  it('Escape closes the newest of what is open: the store over the bet history, then the history, then the avatar menu first', () => {
    renderLauncher();
    const sheet = () => screen.queryByRole('dialog', { name: 'BET HISTORY' });
    const store = () => screen.queryByRole('dialog', { name: /^Buy ZORVA/ });
    fireEvent.click(screen.getByRole('button', { name: 'Bet history' }));
    fireEvent.click(screen.getByRole('button', { name: 'Buy ZORVA — open store' }));
    expect(store()).toBeInTheDocument();
    fireEvent.keyDown(document.activeElement ?? window, { key: 'Escape' });
    expect(store()).toBeNull();
    expect(sheet()).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Account menu (Account)' }));
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.queryByRole('menu')).toBeNull();
    expect(sheet()).toBeInTheDocument();
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(sheet()).toBeNull();
    expect(screen.getByRole('button', { name: 'Bet history' })).toHaveAttribute('aria-pressed', 'false');
  });

  it('shows a dash for the balance without a member', () => {
    renderLauncher();
    expect(screen.getByTitle('Liquid ZORVA only — same as available for new stakes.')).toHaveTextContent('—');
  });
});

describe('my apps', () => {
  it('keeps known keys once, in order', () => {
    expect(normalizeMyApps({ zorva_keys: ['recall', 'recall', 'files'] })).toEqual({ zorva_keys: ['recall'], web_app_ids: [] });
    expect(normalizeMyApps({ zorvaKeys: ['discover', 'builders'], webAppIds: [' a ', 'a', ''] })).toEqual({ zorva_keys: ['builders'], web_app_ids: ['a'] });
    expect(normalizeMyApps('not json')).toEqual({ zorva_keys: [], web_app_ids: [] });
  });

  it('two quick saves reach the workspace in the order they were made', async () => {
    const written: unknown[] = [];
    let release: () => void = () => undefined;
    const first = new Promise<void>((resolve) => (release = resolve));
    const store = {
      saveDashboardMyApps: vi.fn(async (value: unknown) => {
        if (written.length === 0) await first;
        written.push(value);
      }),
      getDashboardMyApps: async () => ({}),
    } as unknown as WorkspaceStore;
    vi.spyOn(console, 'info').mockImplementation(() => undefined);
    const myApps = createMyAppsStore(createFakeBridge().shell, store);
    const a = myApps.save({ zorva_keys: ['recall'], web_app_ids: [] });
    const b = myApps.save({ zorva_keys: ['recall', 'journal'], web_app_ids: [] });
    await Promise.resolve();
    release();
    await Promise.all([a, b]);
    expect(written).toEqual([
      { zorva_keys: ['recall'], web_app_ids: [] },
      { zorva_keys: ['recall', 'journal'], web_app_ids: [] },
    ]);
  });

  it('falls back to local storage when the workspace save fails', async () => {
    vi.spyOn(console, 'info').mockImplementation(() => undefined);
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const store = { saveDashboardMyApps: async () => Promise.reject(new Error('disk full')) } as unknown as WorkspaceStore;
    const myApps = createMyAppsStore(createFakeBridge({ config_get_storage_path: () => '/s' }).shell, store);
    await expect(myApps.save({ zorva_keys: ['journal'], web_app_ids: [] })).resolves.toEqual({
      success: true,
      wroteWorkspace: false,
      wroteLocalFallback: true,
      error: 'disk full',
    });
    expect(JSON.parse(localStorage.getItem('zorva_dashboard_my_apps_v1') ?? '')).toEqual({ zorva_keys: ['journal'], web_app_ids: [] });
  });

  it('a flush writes back only a copy that was read', async () => {
    vi.spyOn(console, 'info').mockImplementation(() => undefined);
    const stored = { zorva_keys: ['recall', 'journal'], web_app_ids: [] };
    type Store = ReturnType<typeof createMyAppsStore>;
    const cases: { name: string; readFails?: boolean; steps: (m: Store) => Promise<void> | void; writes: unknown[] }[] = [
      { name: 'never read', steps: () => undefined, writes: [] },
      { name: 'read', steps: (m) => m.hydrate(), writes: [stored] },
      {
        name: 'read, then forgotten',
        steps: async (m) => {
          await m.hydrate();
          m.forget();
        },
        writes: [],
      },
      {
        name: 'read, forgotten, read again',
        steps: async (m) => {
          await m.hydrate();
          m.forget();
          await m.hydrate();
        },
        writes: [stored],
      },
      { name: 'the read failed', readFails: true, steps: (m) => m.hydrate(), writes: [] },
    ];
    for (const c of cases) {
      const written: unknown[] = [];
      const store = {
        saveDashboardMyApps: async (value: unknown) => void written.push(value),
        getDashboardMyApps: async () => (c.readFails ? Promise.reject(new Error('Permission denied (os error 13)')) : stored),
      } as unknown as WorkspaceStore;
      const myApps = createMyAppsStore(createFakeBridge().shell, store);
      await c.steps(myApps);
      await myApps.flush();
      expect(written, c.name).toEqual(c.writes);
    }
  });

  it('outside the shell reads and writes local storage', async () => {
    vi.spyOn(console, 'info').mockImplementation(() => undefined);
    const myApps = createMyAppsStore(browserShell());
    await myApps.save({ zorva_keys: ['recall'], web_app_ids: [] });
    myApps.forget();
    expect(localStorage.getItem('zorva_dashboard_my_apps_v1')).toBeNull();
    expect(myApps.get()).toEqual({ zorva_keys: [], web_app_ids: [] });
  });
});
