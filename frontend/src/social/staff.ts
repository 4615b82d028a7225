// Who is staff, and the staff console's figures and directory. The page's rule only decides what
// to show; the backend applies the same rule to the session for every row and procedure.
import { buildSettings, isSupabaseConfigured, supabase } from '../backend';
import { backendMessage } from './shared';

export function isOwnerAccount(id: string | null | undefined): boolean {
  const candidate = (id ?? '').trim();
  const owner = (buildSettings.OWNER_ACCOUNT_ID ?? '').trim();
  return candidate !== '' && owner !== '' && candidate === owner;
}

/** Staff: a record with a non-blank id that is flagged is_admin or is the owner account. */
export function isStaffUser(profile: { id?: string | null; is_admin?: boolean | null } | null | undefined): boolean {
  if (!profile) return false;
  const id = (profile.id ?? '').trim();
  if (!id) return false;
  return profile.is_admin === true || isOwnerAccount(id);
}

type Row = Record<string, unknown>;
type List = Row[];

export interface CommandCenterSnapshot {
  allowed: boolean;
  generated_at?: string;
  total_registered_users?: number;
  dau_today?: number;
  dau_yesterday?: number;
  wau_7d?: number;
  wau_prev_7d?: number;
  total_zorva_distributed?: number;
  whop_credits_today?: number;
  whop_credits_week?: number;
  whop_credits_all_time?: number;
  packs_sold_today?: number;
  packs_sold_week?: number;
  avg_zorva_per_user?: number;
  signups_roll_7d?: number;
  signups_prev_7d?: number;
  whop_roll_7d?: number;
  whop_prev_7d?: number;
  signups_chart?: List;
  whop_chart?: List;
  recent_signups?: List;
  recent_purchases?: List;
  top_whales?: List;
  top10_leaderboard?: List;
}

const NUMBER_KEYS = [
  'total_registered_users', 'dau_today', 'dau_yesterday', 'wau_7d', 'wau_prev_7d', 'total_zorva_distributed',
  'whop_credits_today', 'whop_credits_week', 'whop_credits_all_time', 'packs_sold_today', 'packs_sold_week',
  'avg_zorva_per_user', 'signups_roll_7d', 'signups_prev_7d', 'whop_roll_7d', 'whop_prev_7d',
] as const;
const LIST_KEYS = ['signups_chart', 'whop_chart', 'recent_signups', 'recent_purchases', 'top_whales', 'top10_leaderboard'] as const;

/** A number from a number or a numeric text; undefined otherwise. */
export function snapshotNumber(value: unknown): number | undefined {
  if (typeof value === 'number') return Number.isFinite(value) ? value : undefined;
  if (typeof value === 'string' && value.trim() !== '') {
    const n = Number(value.trim());
    return Number.isFinite(n) ? n : undefined;
  }
  return undefined;
}

export function normalizeCommandCenterSnapshot(value: unknown): CommandCenterSnapshot {
  if (!value || typeof value !== 'object' || Array.isArray(value)) return { allowed: false };
  const row = value as Row;
  const snapshot: CommandCenterSnapshot = { allowed: row.allowed === true };
  if (typeof row.generated_at === 'string') snapshot.generated_at = row.generated_at;
  for (const key of NUMBER_KEYS) {
    const n = snapshotNumber(row[key]);
    if (n !== undefined) snapshot[key] = n;
  }
  for (const key of LIST_KEYS) {
    if (Array.isArray(row[key])) snapshot[key] = (row[key] as unknown[]).filter((item): item is Row => !!item && typeof item === 'object');
  }
  return snapshot;
}

export async function fetchCommandCenterSnapshot(): Promise<CommandCenterSnapshot> {
  if (!isSupabaseConfigured()) return { allowed: false };
  const { data, error } = await supabase.rpc('admin_command_center_snapshot');
  if (error) {
    console.error('[staff] fetchCommandCenterSnapshot', error);
    throw new Error(backendMessage(error) || 'Could not load Command Center.');
  }
  return normalizeCommandCenterSnapshot(data);
}

export interface DirectoryRow {
  username: string;
  location: string | null;
  created_at: string | null;
  last_sign_in_at: string | null;
}

export function readDirectoryRow(row: unknown): DirectoryRow {
  const r = row && typeof row === 'object' ? (row as Row) : {};
  const location = typeof r.location === 'string' ? r.location.trim() : '';
  const timeText = (value: unknown) => (typeof value === 'string' ? value : null);
  return {
    username: typeof r.username === 'string' ? r.username : '',
    location: location || null,
    created_at: timeText(r.created_at),
    last_sign_in_at: timeText(r.last_sign_in_at),
  };
}

export async function fetchAdminUsersDirectory(): Promise<DirectoryRow[]> {
  if (!isSupabaseConfigured()) return [];
  const { data, error } = await supabase.rpc('admin_list_users_directory');
  if (error) {
    console.error('[staff] fetchAdminUsersDirectory', error);
    throw new Error(backendMessage(error) || 'Could not load users.');
  }
  return Array.isArray(data) ? data.map(readDirectoryRow) : [];
}

const present = (value: number | null | undefined): value is number => typeof value === 'number' && Number.isFinite(value);

export function formatWholeNumber(value: number | null | undefined): string {
  if (!present(value)) return '—';
  return Math.floor(value).toLocaleString('en-US', { maximumFractionDigits: 0 });
}

export function formatCompactNumber(value: number | null | undefined): string {
  if (!present(value)) return '—';
  const size = Math.abs(value);
  if (size >= 1e12) return `${(value / 1e12).toFixed(2)}T`;
  if (size >= 1e9) return `${(value / 1e9).toFixed(2)}B`;
  if (size >= 1e6) return `${(value / 1e6).toFixed(2)}M`;
  if (size >= 1e3) return `${(value / 1e3).toFixed(1)}K`;
  return formatWholeNumber(value);
}

/** Change in percent; null when it cannot be stated (nothing before, something now). */
export function percentChange(current: number | null | undefined, previous: number | null | undefined): number | null {
  if (!present(current) || !present(previous)) return null;
  if (previous <= 0) return current > 0 ? null : 0;
  return ((current - previous) / previous) * 100;
}

export function formatPercentChange(change: number | null | undefined, decimals = 1): string {
  if (!present(change)) return 'NEW';
  return `${change > 0 ? '+' : ''}${change.toFixed(decimals)}%`;
}

export function formatRelativeAge(time: string | null | undefined, now: number = Date.now()): string {
  const at = typeof time === 'string' ? Date.parse(time) : Number.NaN;
  if (Number.isNaN(at)) return '—';
  const minutes = Math.floor((now - at) / 60_000);
  if (minutes < 1) return 'just now';
  if (minutes < 60) return `${minutes}m ago`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${hours}h ago`;
  return `${Math.floor(hours / 24)}d ago`;
}

/** What a change badge shows: rising (up arrow, good colour) or not, and its text. */
export function deltaBadge(current: number | null | undefined, previous: number | null | undefined): { rising: boolean; text: string } {
  const change = percentChange(current, previous);
  return { rising: change !== null && change >= 0, text: formatPercentChange(change) };
}

/** Bar heights in percent of a mini chart: at least 6, against the largest value (at least 1). */
export function miniBarHeights(values: number[]): number[] {
  const top = Math.max(1, ...values.map((v) => (Number.isFinite(v) ? v : 0)));
  return values.map((v) => Math.max(6, ((Number.isFinite(v) ? v : 0) / top) * 100));
}
