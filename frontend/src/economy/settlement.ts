// How a stake settles: the winner, the member's result and what a win pays.
import { type Side, winnerFromPrices } from '../markets';

export { winnerFromPrices };

export type UserResult = 'WIN' | 'LOSS' | 'PENDING';
export type LedgerStatus = 'WON' | 'LOST' | 'PENDING';

export interface SettlementRecord {
  id?: string;
  transaction_type: string;
  market_status: 'resolved' | 'active';
  winning_outcome: string | null;
  outcome_prices: unknown[];
  user_result: UserResult;
}

/** "YES"/"TRUE" and "NO"/"FALSE", else the first token of the text when it is YES or NO. */
export function parseYesNo(value: unknown): Side | null {
  if (value === null || value === undefined) return null;
  const text = String(value).trim().toUpperCase();
  if (!text) return null;
  if (text === 'YES' || text === 'TRUE') return 'YES';
  if (text === 'NO' || text === 'FALSE') return 'NO';
  const first = text.split(/[\s/|–—,:]+/)[0];
  return first === 'YES' || first === 'NO' ? first : null;
}

export const ticketSide = (transactionType: unknown): Side => (transactionType === 'POLY_YES' ? 'YES' : 'NO');

export function settledWinner(record: Pick<SettlementRecord, 'market_status' | 'winning_outcome' | 'outcome_prices'>): Side | null {
  if (record.market_status === 'active') return null;
  return parseYesNo(record.winning_outcome) ?? winnerFromPrices(record.outcome_prices);
}

export function userResultFor(status: unknown, side: Side, winner: unknown): UserResult {
  if (status !== 'resolved') return 'PENDING';
  const won = parseYesNo(winner);
  if (!won) return 'PENDING';
  return won === side ? 'WIN' : 'LOSS';
}

export function ledgerStatus(record: SettlementRecord): LedgerStatus {
  if (record.market_status === 'active') return 'PENDING';
  const winner = settledWinner(record);
  if (winner) return winner === ticketSide(record.transaction_type) ? 'WON' : 'LOST';
  if (record.user_result === 'WIN') return 'WON';
  if (record.user_result === 'LOSS') return 'LOST';
  return 'PENDING';
}

/** The floored stake, never below 0. */
export function stakeOf(amount: unknown): number {
  const value = typeof amount === 'string' ? Number(amount.trim()) : Number(amount);
  return Number.isFinite(value) ? Math.max(0, Math.floor(Math.abs(value))) : 0;
}

function entryNumber(entry: unknown): number | null {
  if (typeof entry === 'number') return Number.isFinite(entry) ? entry : null;
  if (typeof entry === 'string' && entry.trim()) {
    const value = Number(entry.trim());
    return Number.isFinite(value) ? value : null;
  }
  return null;
}

/** The price of the ticket side, or null when the entry price cannot be used. */
function sidePrice(side: Side, entryYesPrice: unknown): number | null {
  const entry = entryNumber(entryYesPrice);
  if (entry === null || !(entry > 0 && entry < 1)) return null;
  const price = side === 'YES' ? entry : 1 - entry;
  return price > 0 && price < 1 ? price : null;
}

const floorStake = (stake: unknown) => {
  const value = Number(stake);
  return Number.isFinite(value) ? Math.max(0, Math.floor(value)) : 0;
};

/** Net profit of a won stake; even money without a usable entry price. */
export function netProfitOnWin(stake: unknown, side: Side, entryYesPrice: unknown, recordId?: string): number {
  const s = floorStake(stake);
  const price = sidePrice(side, entryYesPrice);
  if (price === null) {
    console.warn(
      '[polyTradeLedger] Bet History: stake_entry_yes_price missing — assuming even-money win (net = stake); re-stake or fix Pulse sync.',
      recordId,
    );
    return s;
  }
  return Math.max(0, Math.floor(s / price - s + 0.5));
}

/** What a won stake pays back in all, or null without a usable entry price. */
export function payoutIfWin(stake: unknown, side: Side, entryYesPrice: unknown): number | null {
  const price = sidePrice(side, entryYesPrice);
  if (price === null) return null;
  return Math.max(0, Math.floor(floorStake(stake) / price));
}
