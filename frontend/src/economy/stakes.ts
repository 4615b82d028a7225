// Placing stakes and reading what the member has staked.
import { isSupabaseConfigured, supabase } from '../backend';
import type { MarketEventRow, OutcomeLine, Side } from '../markets';

export const STAKE_TYPES = ['POLY_YES', 'POLY_NO'] as const;
const ID_CHUNK = 400;

/** The stake payload: the record's catalogue fields, lines reduced to what the backend reads. */
export function buildStakeMarketPayload(record: MarketEventRow) {
  return {
    external_id: record.external_id,
    title: record.title,
    description: record.description,
    slug: record.slug,
    outcomes: record.outcomes,
    outcome_prices: record.outcome_prices,
    outcome_lines: (record.outcome_lines ?? []).map((line: OutcomeLine) => ({
      gammaMarketId: line.gammaMarketId,
      label: line.label,
      question: line.question ?? null,
      groupItemTitle: line.groupItemTitle ?? null,
      outcomes: line.outcomes,
      outcome_prices: line.outcome_prices,
      yesPct: line.yesPct,
      volume: line.volume,
      imageUrl: line.imageUrl,
      image: line.image,
      icon: line.icon,
      yes_token_id: line.yes_token_id ?? null,
    })),
    image_url: record.image_url,
    volume: record.volume,
    end_date: record.end_date,
    category: record.category,
    is_active: record.is_active,
  };
}

export interface StakeRequest {
  market: MarketEventRow;
  side: Side;
  amount: unknown;
  gammaMarketId?: string | null;
  /** Names one stake attempt: the backend answers a repeat of it with its first answer. */
  requestKey?: string | null;
}

/** A fresh key for a stake attempt. */
export function newStakeRequestKey(): string {
  if (typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function') return crypto.randomUUID();
  return `${Date.now().toString(36)}-${Math.random().toString(36).slice(2, 12)}`;
}

/** Places a stake; the error's message is what the member is shown. */
export async function ingestPolyStake({ market, side, amount, gammaMarketId, requestKey }: StakeRequest): Promise<{ balance: number }> {
  if (!isSupabaseConfigured()) throw new Error('Supabase is not configured.');
  const whole = Math.floor(typeof amount === 'string' ? Number(amount.trim() || NaN) : Number(amount));
  if (!Number.isFinite(whole) || whole < 1) throw new Error('Stake must be at least 1.');
  if (!String(market?.external_id ?? '').trim()) throw new Error('Market external_id is required.');
  const line = typeof gammaMarketId === 'string' && gammaMarketId.trim() ? gammaMarketId.trim() : null;
  const { data, error } = await supabase.rpc('atomic_stake_ingest', {
    p_market: buildStakeMarketPayload(market),
    p_side: side,
    p_amount: whole,
    p_gamma_market_id: line,
    ...(requestKey ? { p_request_key: requestKey } : {}),
  });
  if (error) throw new Error(error.message);
  const balance = Number((data as { balance?: unknown } | null)?.balance);
  return { balance: Number.isFinite(balance) ? balance : 0 };
}

// Looked up once per page life; a failure is remembered as none too.
let gameIdLookup: Promise<string | null> | null = null;

export function resolvePolyTerminalGameId(): Promise<string | null> {
  if (!gameIdLookup) {
    gameIdLookup = (async () => {
      if (!isSupabaseConfigured()) return null;
      try {
        const { data, error } = await supabase.from('games').select('id').eq('slug', 'poly_terminal').maybeSingle();
        if (error) {
          console.error('[polyFinance] resolve poly_terminal game id', error.message);
          return null;
        }
        const id = (data as { id?: unknown } | null)?.id;
        return id === null || id === undefined || String(id) === '' ? null : String(id);
      } catch (error) {
        console.error('[polyFinance] resolve poly_terminal game id', error);
        return null;
      }
    })();
  }
  return gameIdLookup;
}

/** Forgets the remembered game id (tests). */
export function forgetPolyTerminalGameId(): void {
  gameIdLookup = null;
}

export function amountValue(value: unknown): number {
  if (typeof value === 'number') return Number.isFinite(value) ? value : 0;
  if (typeof value === 'string' && value.trim()) {
    const parsed = Number(value.trim());
    return Number.isFinite(parsed) ? parsed : 0;
  }
  return 0;
}

/** The currency the member has staked on each given mirror id (0 when nothing). */
export async function fetchStakeTotalsByMarket(marketIds: readonly unknown[], userId?: string | null): Promise<Record<string, number>> {
  const ids = [...new Set(marketIds.map((id) => (typeof id === 'string' ? id.trim() : '')).filter(Boolean))];
  const totals: Record<string, number> = Object.fromEntries(ids.map((id) => [id, 0]));
  if (ids.length === 0 || !isSupabaseConfigured()) return totals;
  const gameId = await resolvePolyTerminalGameId();
  const member = typeof userId === 'string' ? userId.trim() : '';
  for (let start = 0; start < ids.length; start += ID_CHUNK) {
    const chunk = ids.slice(start, start + ID_CHUNK);
    try {
      let query = supabase
        .from('game_transactions')
        .select('reference_id, amount')
        .in('transaction_type', [...STAKE_TYPES])
        .in('reference_id', chunk);
      if (member) query = query.eq('user_id', member);
      if (gameId) query = query.eq('game_id', gameId);
      const { data, error } = await query;
      if (error) {
        console.error('[polyFinance] stake totals by market', error.message);
        continue;
      }
      for (const row of (data ?? []) as { reference_id?: unknown; amount?: unknown }[]) {
        const id = row.reference_id === null || row.reference_id === undefined ? '' : String(row.reference_id);
        if (id in totals) totals[id] += Math.abs(amountValue(row.amount));
      }
    } catch (error) {
      console.error('[polyFinance] stake totals by market', error);
    }
  }
  return totals;
}

/** The signed-in member's open-stake total, at least 0; 0 on any failure. */
export async function fetchPolyPortfolioExposure(): Promise<number> {
  if (!isSupabaseConfigured()) return 0;
  try {
    const { data, error } = await supabase.rpc('get_poly_portfolio_exposure');
    if (error) {
      console.error('[polyFinance] get_poly_portfolio_exposure', error.message);
      return 0;
    }
    const value = typeof data === 'number' ? data : typeof data === 'string' ? parseInt(data, 10) : NaN;
    return Number.isFinite(value) ? Math.max(0, Math.floor(value)) : 0;
  } catch (error) {
    console.error('[polyFinance] get_poly_portfolio_exposure', error);
    return 0;
  }
}
