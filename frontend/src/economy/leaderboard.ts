// The leaderboard's entries: members from the backend, the market's public traders, merged by profit.
import { isSupabaseConfigured, supabase } from '../backend';
import type { PolymarketLeaderboardEntry } from '../markets';

export interface ZorvaLeaderboardEntry {
  kind: 'zorva';
  sortKey: string;
  username: string;
  avatarUrl: string | null;
  totalProfitZorva: number;
  liquidBalanceZorva: number;
  volumeZorva: number;
}

export type GlobalDeskEntry = ZorvaLeaderboardEntry | PolymarketLeaderboardEntry;

export const LEADERBOARD_PAGE_SIZE = 12;

function wholeNumber(value: unknown): number {
  if (typeof value === 'number') return Number.isFinite(value) ? Math.floor(value) : 0;
  if (typeof value === 'string') {
    const parsed = parseInt(value, 10);
    return Number.isFinite(parsed) ? parsed : 0;
  }
  return 0;
}

const trimmed = (value: unknown) => (typeof value === 'string' ? value.trim() : '');

export async function fetchGlobalDeskInternalRows(): Promise<ZorvaLeaderboardEntry[]> {
  if (!isSupabaseConfigured()) return [];
  try {
    const { data, error } = await supabase.rpc('get_global_desk_internal_rows');
    if (error) {
      console.error('[globalDeskLeaderboard] get_global_desk_internal_rows', error.message);
      return [];
    }
    if (!Array.isArray(data)) return [];
    const entries: ZorvaLeaderboardEntry[] = [];
    for (const row of data as Record<string, unknown>[]) {
      const userId = trimmed(row?.user_id);
      if (!userId) continue;
      const balance = row.liquid_balance;
      entries.push({
        kind: 'zorva',
        sortKey: `zorva:${userId}`,
        username: trimmed(row.username) || 'Player',
        avatarUrl: trimmed(row.avatar_url) || null,
        totalProfitZorva: wholeNumber(row.total_profit),
        liquidBalanceZorva: wholeNumber(balance === null || balance === undefined || balance === '' ? row.total_profit : balance),
        volumeZorva: wholeNumber(row.volume),
      });
    }
    return entries;
  } catch (error) {
    console.error('[globalDeskLeaderboard] get_global_desk_internal_rows', error);
    return [];
  }
}

/** Public traders then members, by total profit high to low; ties keep that order. */
export function mergeLeaderboards(publicEntries: readonly GlobalDeskEntry[], memberEntries: readonly GlobalDeskEntry[]): GlobalDeskEntry[] {
  return [...publicEntries, ...memberEntries].sort((a, b) => b.totalProfitZorva - a.totalProfitZorva);
}

export type PageItem = number | 'ellipsis';

/** Page numbers (from 1) around the current page index (from 0), with ellipses past twelve pages. */
export function leaderboardPageItems(pageCount: number, currentIndex: number): PageItem[] {
  const count = Math.max(1, Math.floor(pageCount));
  if (count <= 12) return Array.from({ length: count }, (_, i) => i + 1);
  const current = Math.min(count, Math.max(1, Math.floor(currentIndex) + 1));
  const start = Math.max(2, current - 2);
  const end = Math.min(count - 1, current + 2);
  const items: PageItem[] = [1];
  if (start > 2) items.push('ellipsis');
  for (let page = start; page <= end; page += 1) items.push(page);
  if (end < count - 1) items.push('ellipsis');
  items.push(count);
  return items;
}

/** The shown value of a card: a member's liquid balance, a trader's profit. */
export const leaderboardValue = (entry: GlobalDeskEntry): number =>
  entry.kind === 'zorva' ? entry.liquidBalanceZorva : entry.totalProfitZorva;
