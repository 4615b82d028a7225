// The daily loyalty reward: the member's place in the cycle and the claim.
import { isSupabaseConfigured, supabase } from '../backend';

export type LoyaltyState =
  | { ok: true; claimedCount: number; amounts: number[]; nextClaimAt: string | null; canClaim: boolean; secondsUntilClaim: number | null }
  | { ok: false; error: string };

export type LoyaltyClaimResult =
  | { ok: true; slot: number; amount: number; claimedCountAfter: number; nextClaimAt: string | null }
  | { ok: false; error: string; nextClaimAt: string | null };

export type LoyaltyCardState = 'loading' | 'active' | 'claimed' | 'countdown' | 'locked' | 'locked_claimed_dim';

export const LOYALTY_CLAIMED_EVENT = 'zorva-loyalty-reward-claimed';

const record = (value: unknown): Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : {};

const floored = (value: unknown): number => {
  const n = Number(value);
  return Number.isFinite(n) ? Math.floor(n) : 0;
};

function amountEntry(value: unknown): number {
  const n = typeof value === 'number' ? value : typeof value === 'string' ? parseInt(value, 10) : NaN;
  return Number.isFinite(n) ? Math.floor(n) : 0;
}

const errorOf = (answer: Record<string, unknown>) => (typeof answer.error === 'string' ? answer.error : 'unknown');
const timeText = (value: unknown) => (typeof value === 'string' ? value : null);

async function call(name: string): Promise<{ answer: Record<string, unknown> } | { error: string }> {
  if (!isSupabaseConfigured()) return { error: 'not_configured' };
  const { data, error } = await supabase.rpc(name);
  if (error) {
    console.error(`[zorvaLoyaltyReward] ${name}`, error.message);
    return { error: error.message };
  }
  return { answer: record(data) };
}

export async function fetchLoyaltyState(): Promise<LoyaltyState> {
  const result = await call('get_zorva_loyalty_state');
  if ('error' in result) return { ok: false, error: result.error };
  const { answer } = result;
  if (answer.ok !== true) return { ok: false, error: errorOf(answer) };
  const amounts = Array.isArray(answer.amounts) ? answer.amounts : [];
  const seconds = typeof answer.seconds_until_claim === 'number' && Number.isFinite(answer.seconds_until_claim)
    ? Math.max(0, Math.floor(answer.seconds_until_claim))
    : null;
  return {
    ok: true,
    claimedCount: Math.min(12, Math.max(0, floored(answer.claimed_count ?? 0))),
    amounts: Array.from({ length: 12 }, (_, i) => amountEntry(amounts[i])),
    nextClaimAt: timeText(answer.next_claim_at),
    canClaim: answer.can_claim === true,
    secondsUntilClaim: seconds,
  };
}

export async function claimLoyaltyDailyReward(): Promise<LoyaltyClaimResult> {
  const result = await call('claim_zorva_loyalty_daily_reward');
  if ('error' in result) return { ok: false, error: result.error, nextClaimAt: null };
  const { answer } = result;
  if (answer.ok !== true) return { ok: false, error: errorOf(answer), nextClaimAt: timeText(answer.next_claim_at) };
  return {
    ok: true,
    slot: floored(answer.slot),
    amount: floored(answer.amount),
    claimedCountAfter: floored(answer.claimed_count_after),
    nextClaimAt: timeText(answer.next_claim_at),
  };
}

export function loyaltyCardState(state: LoyaltyState | null | undefined, index: number): LoyaltyCardState {
  if (!state || !state.ok) return 'loading';
  const count = state.claimedCount;
  if (count >= 12) {
    if (index === 0) return state.canClaim ? 'active' : 'countdown';
    return 'locked_claimed_dim';
  }
  if (index < count) return 'claimed';
  if (index === count) return state.canClaim ? 'active' : 'countdown';
  return 'locked';
}

/** "+1,000 ZORVA". */
export const loyaltyGrantText = (amount: unknown): string =>
  `+${floored(amount).toLocaleString('en-US', { maximumFractionDigits: 0 })} ZORVA`;

/** Whole seconds to the next claim as "H:MM:SS"; "0:00:00" at zero or when it cannot be computed. */
export function loyaltyCountdownText(nextClaimAt: string | null | undefined, nowMs: number): string {
  const target = typeof nextClaimAt === 'string' ? Date.parse(nextClaimAt) : NaN;
  const seconds = Number.isFinite(target) && Number.isFinite(nowMs) ? Math.max(0, Math.floor((target - nowMs) / 1000)) : 0;
  const hours = Math.floor(seconds / 3600);
  const minutes = Math.floor((seconds % 3600) / 60);
  const rest = seconds % 60;
  return `${hours}:${String(minutes).padStart(2, '0')}:${String(rest).padStart(2, '0')}`;
}
