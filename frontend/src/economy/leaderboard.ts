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

/** Members at ranks offset + 1 .. offset + limit (the backend answers at most 100 a read). */
export async function fetchGlobalDeskInternalRows(offset = 0, limit = 100): Promise<ZorvaLeaderboardEntry[]> {
  if (!isSupabaseConfigured()) return [];
  try {
    const { data, error } = await supabase.rpc('get_global_desk_internal_rows', { p_offset: offset, p_limit: limit });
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

/** How many members the board holds, and the signed-in member's rank among them (null when not on it). */
export interface DeskStanding {
  memberCount: number;
  memberRank: number | null;
  totalProfit: number;
}

/** The board's member count and the caller's place; none when the read fails. */
export async function fetchGlobalDeskStanding(): Promise<DeskStanding | null> {
  if (!isSupabaseConfigured()) return null;
  try {
    const { data, error } = await supabase.rpc('get_global_desk_standing');
    if (error) {
      console.error('[globalDeskLeaderboard] get_global_desk_standing', error.message);
      return null;
    }
    const row = (data ?? {}) as Record<string, unknown>;
    const rank = wholeNumber(row.member_rank);
    return { memberCount: Math.max(0, wholeNumber(row.member_count)), memberRank: rank > 0 ? rank : null, totalProfit: wholeNumber(row.total_profit) };
  } catch (error) {
    console.error('[globalDeskLeaderboard] get_global_desk_standing', error);
    return null;
  }
}

/**
 * The member ranks a page of the merged board can hold: at most publicCount public entries
 * come before any member, so the page's first member is at most that many ranks above its start.
 */
export function memberWindow(pageIndex: number, publicCount: number): { offset: number; limit: number } {
  const start = Math.max(0, Math.floor(pageIndex)) * LEADERBOARD_PAGE_SIZE;
  const offset = Math.max(0, start - publicCount);
  return { offset, limit: start - offset + LEADERBOARD_PAGE_SIZE };
}

const byProfit = (entries: readonly GlobalDeskEntry[]) => [...entries].sort((a, b) => b.totalProfitZorva - a.totalProfitZorva);

/**
 * One page of the merged board, from all public entries and the members of memberWindow
 * (members[0] at rank offset + 1). Public entries at or above members[0] rank before it, so
 * they and the offset members before it fill the positions ahead of members[0].
 */
export function mergedBoardPage(
  publicEntries: readonly GlobalDeskEntry[],
  members: readonly GlobalDeskEntry[],
  offset: number,
  pageIndex: number,
): { entry: GlobalDeskEntry; position: number }[] {
  const sorted = byProfit(publicEntries);
  const first = members[0];
  const ahead = offset === 0 ? 0 : first ? sorted.filter((entry) => entry.totalProfitZorva >= first.totalProfitZorva).length : sorted.length;
  const merged = mergeLeaderboards(sorted.slice(ahead), members);
  const base = offset + ahead;
  const from = Math.max(0, pageIndex * LEADERBOARD_PAGE_SIZE - base);
  return merged.slice(from, from + LEADERBOARD_PAGE_SIZE).map((entry, i) => ({ entry, position: base + from + i + 1 }));
}

/** The member's position on the merged board: its rank among members plus the public entries at or above it. */
export function boardPosition(publicEntries: readonly GlobalDeskEntry[], standing: DeskStanding): number | null {
  if (standing.memberRank === null) return null;
  return standing.memberRank + publicEntries.filter((entry) => entry.totalProfitZorva >= standing.totalProfit).length;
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
