// The member's stake records: transactions joined with their mirror rows and the catalogue's markets.
import { isSupabaseConfigured, supabase } from '../backend';
import { fetchGammaMarketsById, type MarketLookup, isoDate, type OutcomeLine } from '../markets';
import { STAKE_TYPES, resolvePolyTerminalGameId } from './stakes';
import { ticketSide, userResultFor, type UserResult } from './settlement';

export interface PolyTradeLedgerRow {
  id: string;
  amount: number;
  transaction_type: 'POLY_YES' | 'POLY_NO';
  reference_id: string | null;
  reference_key: string | null;
  created_at: string;
  market_title: string | null;
  stake_entry_yes_price: number | null;
  market_status: 'resolved' | 'active';
  winning_outcome: 'YES' | 'NO' | null;
  outcome_prices: (number | string)[];
  user_result: UserResult;
  resolved_at: string | null;
  mirror_outcomes: string[];
  mirror_outcome_lines: OutcomeLine[];
  gamma_market_end_date: string | null;
  gamma_market_start_date: string | null;
}

const escapeRegExp = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

/** The market question without its catalogue id and trailing id-like digit runs. */
export function cleanLedgerMarketTitle(title: unknown, marketId?: unknown): string {
  let text = typeof title === 'string' ? title.trim() : '';
  if (!text) return '';
  const id = marketId === null || marketId === undefined ? '' : String(marketId).trim();
  if (id.length >= 4) {
    text = text.replace(new RegExp(`\\s*[#(]?\\s*${escapeRegExp(id)}\\s*\\)?\\s*`, 'gi'), ' ');
  }
  text = text.trim().replace(/\s+\d{6,}$/, '').replace(/\(\d{6,}\)$/, '');
  return text.trim();
}

const text = (value: unknown): string | null =>
  value === null || value === undefined || String(value) === '' ? null : String(value);

function wholeAmount(value: unknown): number {
  const parsed = typeof value === 'number' ? value : typeof value === 'string' ? Number(value.trim()) : NaN;
  return Number.isFinite(parsed) ? Math.trunc(parsed) : 0;
}

function entryPrice(value: unknown): number | null {
  const parsed = typeof value === 'number' ? value : typeof value === 'string' && value.trim() ? Number(value.trim()) : NaN;
  return Number.isFinite(parsed) ? parsed : null;
}

interface MirrorRow {
  id: string;
  title: string | null;
  outcomes: string[];
  outcome_lines: OutcomeLine[];
}

/** The member's stake records, newest first (limit clamped to 1..200). */
export async function fetchPolyTradeLedger(limit = 100, userId?: string | null): Promise<PolyTradeLedgerRow[]> {
  if (!isSupabaseConfigured()) return [];
  const size = Math.min(200, Math.max(1, Number.isFinite(limit) ? Math.floor(limit) : 100));
  const gameId = await resolvePolyTerminalGameId();
  const member = typeof userId === 'string' ? userId.trim() : '';
  let query = supabase
    .from('game_transactions')
    .select('id, amount, transaction_type, reference_id, reference_key, created_at, stake_entry_yes_price')
    .in('transaction_type', [...STAKE_TYPES]);
  if (member) query = query.eq('user_id', member);
  if (gameId) query = query.eq('game_id', gameId);
  const { data, error } = await query.order('created_at', { ascending: false }).limit(size);
  if (error) {
    console.error('[polyFinance] trade ledger', error.message);
    throw new Error(error.message);
  }
  const rows = (data ?? []) as Record<string, unknown>[];
  if (rows.length === 0) return [];

  const mirrorIds = [...new Set(rows.map((row) => text(row.reference_id)).filter((id): id is string => id !== null))];
  const mirrors = new Map<string, MirrorRow>();
  if (mirrorIds.length > 0) {
    try {
      const answer = await supabase
        .from('market_events')
        .select('id, title, slug, external_id, outcomes, outcome_lines')
        .in('id', mirrorIds);
      for (const row of (answer.error ? [] : answer.data ?? []) as Record<string, unknown>[]) {
        mirrors.set(String(row.id), {
          id: String(row.id),
          title: typeof row.title === 'string' ? row.title : null,
          outcomes: Array.isArray(row.outcomes) ? (row.outcomes as string[]) : [],
          outcome_lines: Array.isArray(row.outcome_lines) ? (row.outcome_lines as OutcomeLine[]) : [],
        });
      }
    } catch {
      // Records without mirror data.
    }
  }

  const keys = rows.map((row) => text(row.reference_key)).filter((key): key is string => key !== null && /^\d+$/.test(key));
  let lookups = new Map<string, MarketLookup>();
  try {
    lookups = await fetchGammaMarketsById(keys);
  } catch {
    // Records without catalogue data.
  }

  return rows.map((row) => {
    const referenceId = text(row.reference_id);
    const referenceKey = text(row.reference_key);
    const mirror = referenceId ? mirrors.get(referenceId) : undefined;
    const lookup = referenceKey ? lookups.get(referenceKey) : undefined;
    const resolved = lookup?.api_resolved === true;
    const winner = resolved ? lookup?.winning_yes_no ?? null : null;
    const type = row.transaction_type === 'POLY_YES' ? 'POLY_YES' : 'POLY_NO';
    const question = lookup?.question ?? mirror?.title ?? null;
    const cleaned = question === null ? null : cleanLedgerMarketTitle(question, referenceKey) || question.trim();
    return {
      id: String(row.id),
      amount: wholeAmount(row.amount),
      transaction_type: type,
      reference_id: referenceId,
      reference_key: referenceKey,
      created_at: typeof row.created_at === 'string' ? row.created_at : '',
      market_title: cleaned === '' ? null : cleaned,
      stake_entry_yes_price: entryPrice(row.stake_entry_yes_price),
      market_status: resolved ? 'resolved' : 'active',
      winning_outcome: winner,
      outcome_prices: lookup?.outcome_prices ?? [],
      user_result: userResultFor(resolved ? 'resolved' : 'active', ticketSide(type), winner),
      resolved_at: resolved ? isoDate(lookup?.updated_at) : null,
      mirror_outcomes: mirror?.outcomes ?? [],
      mirror_outcome_lines: mirror?.outcome_lines ?? [],
      gamma_market_end_date: lookup?.end_date ?? null,
      gamma_market_start_date: lookup?.start_date ?? null,
    } satisfies PolyTradeLedgerRow;
  });
}
