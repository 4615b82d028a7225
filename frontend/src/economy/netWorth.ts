// Net worth (liquid balance plus open stakes) and the ten ranks it places a member on.
import { isSupabaseConfigured, supabase } from '../backend';

export const RANK_THRESHOLDS = [
  0, 25_000, 100_000, 500_000, 1_000_000, 5_000_000, 30_000_000, 100_000_000, 1_000_000_000, 1_000_000_000_000,
] as const;

export const RANK_NAMES = [
  'SOLDIER', 'ENFORCER', 'OPERATIVE', 'ELITE', 'WARLORD', 'LEGEND', 'KINGPIN', 'TYCOON', 'BILLIONAIRE', 'TRILLIONAIRE',
] as const;

export interface RankInfo {
  level: number;
  rank: string;
  nextRank: string | null;
  progressPct: number;
  currentThreshold: number;
  nextThreshold: number | null;
}

const flooredOrZero = (value: unknown) => {
  const n = typeof value === 'string' ? Number(value.trim() || NaN) : Number(value);
  return Number.isFinite(n) ? Math.floor(n) : 0;
};

export function computeNetWorth(balance: unknown, exposure: unknown): number {
  return Math.max(0, flooredOrZero(balance) + flooredOrZero(exposure));
}

export function rankForNetWorth(netWorth: unknown): RankInfo {
  const worth = Math.max(0, flooredOrZero(netWorth));
  const reached = RANK_THRESHOLDS.slice(1).filter((threshold) => threshold <= worth).length;
  const level = Math.min(10, Math.max(1, 1 + reached));
  const currentThreshold = RANK_THRESHOLDS[level - 1];
  if (level === 10) {
    return { level, rank: RANK_NAMES[9], nextRank: null, progressPct: 100, currentThreshold, nextThreshold: null };
  }
  const nextThreshold = RANK_THRESHOLDS[level];
  const progress = ((worth - currentThreshold) / (nextThreshold - currentThreshold)) * 100;
  return {
    level,
    rank: RANK_NAMES[level - 1],
    nextRank: RANK_NAMES[level],
    progressPct: Math.min(100, Math.max(0, progress)),
    currentThreshold,
    nextThreshold,
  };
}

const COMPACT_STEPS: [number, string][] = [[1e12, 'T'], [1e9, 'B'], [1e6, 'M'], [1e3, 'K']];

/** Rank thresholds in compact dollars: $25K, $1.5M, $1T; below 1,000 "$999". */
export function formatCompactUsd(amount: unknown): string {
  const value = Math.max(0, flooredOrZero(amount));
  for (const [step, suffix] of COMPACT_STEPS) {
    if (value >= step) {
      const quotient = value / step;
      return `$${Number.isInteger(quotient) ? String(quotient) : quotient.toFixed(1)}${suffix}`;
    }
  }
  return `$${value.toLocaleString('en-US')}`;
}

/** Any member's net worth from the backend; null for a blank id, a failure or an unreadable answer. */
export async function fetchProfileBunkerNetWorth(userId: string | null | undefined): Promise<number | null> {
  const id = typeof userId === 'string' ? userId.trim() : '';
  if (!id || !isSupabaseConfigured()) return null;
  try {
    const { data, error } = await supabase.rpc('get_user_bunker_net_worth', { p_user_id: id });
    if (error) {
      console.error('[gameBalances] fetchProfileBunkerNetWorth', error.message);
      return null;
    }
    if (typeof data === 'number') return Number.isFinite(data) ? Math.max(0, Math.floor(data)) : null;
    if (typeof data === 'bigint') return Math.max(0, Number(data));
    if (typeof data === 'string') {
      const parsed = parseInt(data, 10);
      return Number.isFinite(parsed) ? Math.max(0, parsed) : null;
    }
    return null;
  } catch (error) {
    console.error('[gameBalances] fetchProfileBunkerNetWorth', error);
    return null;
  }
}
