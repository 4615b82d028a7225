// What the bet history shows of a stake record: labels, money, titles, the near end and the way back to the stake.
import {
  fetchMarketEventRowByIdFromDb,
  marketOutcomeOptions,
  outcomeLabels,
  type MarketEventRow,
  type Side,
} from '../markets';
import { formatZorvaDollars } from './currency';
import { ledgerStatus, netProfitOnWin, payoutIfWin, settledWinner, stakeOf, ticketSide, type LedgerStatus } from './settlement';
import type { PolyTradeLedgerRow } from './tradeLedger';

export const NEAR_END_MS = 86_400_000;

const usd = new Intl.NumberFormat('en-US', { style: 'currency', currency: 'USD', minimumFractionDigits: 2, maximumFractionDigits: 2 });
/** "$1,000.00", "-$250.00". */
export const ledgerMoney = (value: number) => usd.format(value);

export const cutLabel = (label: string) => (label.length > 22 ? `${label.slice(0, 21)}…` : label);

/** The row's market: the loaded one with its mirror id, else one made of the mirror's outcomes, else none. */
export function ledgerRowMarket(row: PolyTradeLedgerRow, loaded: readonly MarketEventRow[]): MarketEventRow | null {
  const found = row.reference_id ? loaded.find((market) => market.id === row.reference_id) : undefined;
  if (found) return found;
  if (row.mirror_outcomes.length === 0 && row.mirror_outcome_lines.length === 0) return null;
  return {
    id: row.reference_id ?? '',
    external_id: '',
    title: row.market_title ?? '',
    description: null,
    slug: null,
    outcomes: row.mirror_outcomes,
    outcome_prices: [],
    outcome_lines: row.mirror_outcome_lines,
    image_url: null,
    volume: null,
    end_date: null,
    category: null,
    is_active: row.market_status === 'active',
    created_at: '',
    updated_at: '',
  };
}

export interface LedgerFigures {
  side: Side;
  stake: number;
  status: LedgerStatus;
  profit: number;
}

export function ledgerFigures(row: PolyTradeLedgerRow): LedgerFigures {
  const side = ticketSide(row.transaction_type);
  const stake = stakeOf(row.amount);
  const status = ledgerStatus(row);
  const profit = status === 'WON' ? netProfitOnWin(stake, side, row.stake_entry_yes_price, row.id) : status === 'LOST' ? -stake : 0;
  return { side, stake, status, profit };
}

export function ledgerSummary(rows: readonly PolyTradeLedgerRow[]) {
  let wins = 0;
  let losses = 0;
  let profit = 0;
  for (const row of rows) {
    const figures = ledgerFigures(row);
    if (figures.status === 'WON') wins += 1;
    if (figures.status === 'LOST') losses += 1;
    profit += figures.profit;
  }
  return { total: rows.length, active: rows.filter((row) => row.market_status === 'active').length, wins, losses, profit };
}

const pad = (n: number) => String(n).padStart(2, '0');
/** "2026-01-31 09:05" in local time; "—" when not a time. */
export function ledgerTime(value: string): string {
  const time = Date.parse(value);
  if (!Number.isFinite(time)) return '—';
  const d = new Date(time);
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())} ${pad(d.getHours())}:${pad(d.getMinutes())}`;
}

const shortTime = (value: string) => {
  const time = Date.parse(value);
  return Number.isFinite(time) ? new Date(time).toLocaleString(undefined, { dateStyle: 'short', timeStyle: 'short' }) : '—';
};

const MINUS = '\u2212';

/** The Status tag's title. */
export function ledgerStatusDetails(row: PolyTradeLedgerRow): string {
  const { side, stake, status, profit } = ledgerFigures(row);
  const parts: string[] = [];
  if (row.resolved_at) parts.push(`Settled: ${shortTime(row.resolved_at)}`);
  const winner = settledWinner(row);
  if (row.market_status === 'active') parts.push('Settlement: TBD (market open on mirror)');
  else if (winner) parts.push(`Outcome: ${winner}`);
  else if (row.winning_outcome) parts.push(`Outcome: ${row.winning_outcome}`);
  else parts.push('Outcome: unresolved on mirror');
  parts.push(`Market: ${row.market_status}`, `Your ticket: ${side}`, `Ledger: ${status}`, `Stake ${formatZorvaDollars(stake)}`);
  if (status === 'WON') parts.push(`Profit +${formatZorvaDollars(profit)}`);
  else if (status === 'LOST') parts.push(`Profit ${MINUS}${formatZorvaDollars(stake)}`);
  else if (row.market_status === 'active') {
    const payout = payoutIfWin(stake, side, row.stake_entry_yes_price);
    if (payout !== null) parts.push(`If win: ${formatZorvaDollars(payout)}`);
  }
  return parts.join(' · ');
}

/** The table row's accessible label. */
export function ledgerRowLabel(row: PolyTradeLedgerRow): string {
  const { side, stake, status, profit } = ledgerFigures(row);
  const parts = [`Stake ${formatZorvaDollars(stake)}`];
  if (status === 'WON') parts.push(`Profit +${formatZorvaDollars(profit)}`);
  if (status === 'LOST') parts.push(`Profit ${MINUS}${formatZorvaDollars(stake)}`);
  parts.push(`Market ${row.market_status}`);
  const winner = settledWinner(row) ?? row.winning_outcome;
  if (row.market_status === 'active') parts.push(`Settlement TBD · ticket ${side}`);
  else if (winner) parts.push(`Outcome ${winner} · ticket ${side}`);
  else parts.push(`Ticket ${side}`);
  parts.push(`Ledger ${status}`);
  if (row.resolved_at) parts.push(`Settled ${shortTime(row.resolved_at)}`);
  return parts.join(' · ');
}

/** The earliest candidate end within the next 24 hours; earlier candidates win ties. */
export function nearEnd(
  row: PolyTradeLedgerRow,
  market: MarketEventRow | null | undefined,
  mirrorEnd: string | null | undefined,
  now: number,
): string | null {
  const candidates = [market?.end_date, market?.start_date, row.gamma_market_end_date, row.gamma_market_start_date, mirrorEnd];
  let best: { text: string; time: number } | null = null;
  for (const candidate of candidates) {
    if (typeof candidate !== 'string' || !candidate.trim()) continue;
    const time = Date.parse(candidate);
    if (!Number.isFinite(time) || time <= now || time > now + NEAR_END_MS) continue;
    if (!best || time < best.time) best = { text: candidate, time };
  }
  return best?.text ?? null;
}

/** The Outcome cell: its text and tag tone. */
export function ledgerOutcome(row: PolyTradeLedgerRow, labels: [string, string]): { text: string; tone: 'yes' | 'no' | 'tbd' } {
  if (row.market_status === 'active') return { text: 'TBD', tone: 'tbd' };
  const winner = settledWinner(row);
  if (winner === 'YES') return { text: cutLabel(labels[0]), tone: 'yes' };
  if (winner === 'NO') return { text: cutLabel(labels[1]), tone: 'no' };
  const raw = (row.winning_outcome ?? '').trim();
  if (raw && raw.toLowerCase() === labels[0].toLowerCase()) return { text: cutLabel(labels[0]), tone: 'yes' };
  if (raw && raw.toLowerCase() === labels[1].toLowerCase()) return { text: cutLabel(labels[1]), tone: 'no' };
  if (raw) return { text: cutLabel(raw), tone: 'tbd' };
  return { text: '—', tone: 'tbd' };
}

export const ledgerSideLabels = (row: PolyTradeLedgerRow, market: MarketEventRow | null) => outcomeLabels(market, row.reference_key);

export type LedgerStakeTarget =
  | { ok: true; market: MarketEventRow; side: Side; gammaMarketId: string | null }
  | { ok: false; message: string };

/** The market, side and line a bet-history row opens in the stake dialog. */
export async function ledgerStakeTarget(row: PolyTradeLedgerRow, loaded: readonly MarketEventRow[]): Promise<LedgerStakeTarget> {
  const side: Side = row.transaction_type === 'POLY_NO' ? 'NO' : 'YES';
  const id = (row.reference_id ?? '').trim();
  if (!id) return { ok: false, message: 'Market link unavailable for this stake.' };
  const market = loaded.find((candidate) => candidate.id === id) ?? (await fetchMarketEventRowByIdFromDb(id));
  if (!market) return { ok: false, message: 'Could not load this market — it may have been removed.' };
  const key = (row.reference_key ?? '').trim();
  const listed = key !== '' && marketOutcomeOptions(market).some((option) => option.gammaMarketId === key);
  return { ok: true, market, side, gammaMarketId: listed ? key : null };
}
