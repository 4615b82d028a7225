// Mount points of the game economy (balances, store, leaderboards, daily reward).
import { Placeholder } from '../markets';
import { isSupabaseConfigured, supabase } from '../backend/supabaseClient';

export function LeaderboardPage() {
  return <Placeholder title="Zorva Empire leaderboard" />;
}

export function LoyaltyRewardPage() {
  return <Placeholder title="Daily reward" />;
}

export function CurrencyStoreDialog({ open, view, onClose }: { open: boolean; view: 'deposit' | 'levels'; onClose: () => void }) {
  if (!open) return null;
  return (
    <div className="overlay-view" role="dialog" aria-modal="true" aria-label="ZORVA store">
      <div className="overlay-view__head">
        <button type="button" className="btn" onClick={onClose}>
          Close
        </button>
      </div>
      <Placeholder title={view === 'levels' ? 'Levels' : 'Buy ZORVA'} />
    </div>
  );
}

/** Liquid balance of a member: 0 when the row is missing or cannot be read. */
export async function fetchUserBalance(userId: string): Promise<number> {
  if (!isSupabaseConfigured()) return 0;
  try {
    const { data, error } = await supabase.from('game_balances').select('balance').eq('user_id', userId).maybeSingle();
    if (error || !data) return 0;
    return Math.floor(Number((data as { balance?: unknown }).balance) || 0);
  } catch {
    return 0;
  }
}

/** Open stake exposure: 0 when the procedure fails. */
export async function fetchPolyPortfolioExposure(userId: string): Promise<number> {
  if (!isSupabaseConfigured()) return 0;
  try {
    const { data, error } = await supabase.rpc('get_poly_portfolio_exposure', { p_user_id: userId });
    if (error) return 0;
    return Math.floor(Number(data) || 0);
  } catch {
    return 0;
  }
}

// FIXME: the currency formatting of the game economy replaces this when it lands.
export function formatZorvaDollars(amount: number): string {
  return Math.floor(amount).toLocaleString('en-US');
}
