import { fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { UserContext } from '../accounts';
import { DashboardLauncherScreen } from '../launcher';
import { MainTitleBar } from '../shell';
import { FAKE_ANON_KEY, useBuildSettings } from '../test/settings';
import { PolyPulseTicker } from './PolyPulseTicker';
import { gammaEvent, installFakeCatalogue } from './testing/fakeCatalogue';

beforeEach(() => {
  useBuildSettings({ SUPABASE_URL: 'http://127.0.0.1:9', SUPABASE_ANON_KEY: FAKE_ANON_KEY });
});

afterEach(() => {
  vi.unstubAllGlobals();
});

function renderLauncher(onCloseLoyaltyReward = vi.fn(), onOpenLoyaltyReward = vi.fn()) {
  return render(
    <UserContext.Provider value={{ user: { id: 'u1', username: 'ann' } as never, loading: false }}>
      <DashboardLauncherScreen
        onToast={vi.fn()}
        globalDeskLeaderboardOpen={false}
        loyaltyRewardOpen={false}
        onOpenGlobalDeskLeaderboard={vi.fn()}
        onCloseGlobalDeskLeaderboard={vi.fn()}
        onOpenLoyaltyReward={onOpenLoyaltyReward}
        onCloseLoyaltyReward={onCloseLoyaltyReward}
      />
    </UserContext.Provider>,
  );
}

describe('mounting', () => {
  it('the launcher shows the market section with its toolbar, bookmarks keyed by the member, and tabs that close the watchlist', async () => {
    // Hosted reads of the launcher answer empty; catalogue reads answer one crypto market.
    installFakeCatalogue((r) => (r.url.startsWith('http://127.0.0.1:9') ? [] : r.params.get('tag_slug') === 'crypto' ? [gammaEvent({ id: 3, title: 'Coin' })] : []));
    const onOpenLoyaltyReward = vi.fn();
    renderLauncher(vi.fn(), onOpenLoyaltyReward);
    expect(screen.getByRole('toolbar', { name: 'Dashboard' })).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'CRYPTO' }));
    fireEvent.click(await screen.findByRole('button', { name: 'Add to watchlist' }));
    expect(JSON.parse(localStorage.getItem('zorva_poly_watchlist_v1:u1')!)[0]).toMatchObject({ id: 'g:3' });
    fireEvent.click(screen.getByRole('button', { name: 'Watchlist' }));
    expect(screen.getByRole('heading', { name: 'WATCHLIST' })).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'TRENDING' }));
    expect(screen.getByRole('button', { name: 'Watchlist' })).toHaveAttribute('aria-pressed', 'false');
    fireEvent.click(screen.getByRole('button', { name: 'Open loyalty reward' }));
    expect(onOpenLoyaltyReward).toHaveBeenCalled();
  });

  it('the title bar carries the ticker in its tabs slot', () => {
    installFakeCatalogue(() => []);
    render(<MainTitleBar ticker={<PolyPulseTicker />} />);
    expect(screen.getByText('Loading markets…').parentElement).toHaveAttribute('data-zorva-drag-region', 'deep');
  });
});
