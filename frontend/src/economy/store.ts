// The currency store's packs and the checkout start through the hosted function.
import { buildSettings, isSupabaseConfigured, supabase } from '../backend';
import { openExternalUrlOrFail } from '../shell';

export interface StoreTier {
  priceUsd: number;
  zorvaAmount: number;
  bonusLabel: string;
}

export const STORE_TIERS: readonly StoreTier[] = [
  { priceUsd: 10, zorvaAmount: 100_000, bonusLabel: 'BASE RATE' },
  { priceUsd: 20, zorvaAmount: 500_000, bonusLabel: '+25%' },
  { priceUsd: 50, zorvaAmount: 2_000_000, bonusLabel: '+100%' },
  { priceUsd: 100, zorvaAmount: 5_000_000, bonusLabel: '+150%' },
  { priceUsd: 250, zorvaAmount: 20_000_000, bonusLabel: '+300%' },
  { priceUsd: 500, zorvaAmount: 100_000_000, bonusLabel: '+500%' },
  { priceUsd: 1000, zorvaAmount: 1_000_000_000, bonusLabel: '+9000%' },
  { priceUsd: 2500, zorvaAmount: 1_000_000_000_000, bonusLabel: '+1000000%' },
];

export const tierKey = (tier: StoreTier) => `${tier.priceUsd}-${tier.zorvaAmount}`;

export const WHOP_CHECKOUT_MESSAGES = {
  supabase_not_configured: 'Supabase is not configured.',
  not_authenticated: 'Sign in before purchasing.',
  no_zorva_profile: 'Your account is missing a profile row. Sign out and back in.',
  invalid_plan_id: 'Internal: invalid Whop plan id.',
  whop_api_error: 'Whop refused to create the checkout. Try again in a moment.',
  whop_unreachable: 'Could not reach Whop. Check your connection and try again.',
  no_purchase_url: 'Whop did not return a checkout URL. Try again in a moment.',
  server_misconfigured: 'Server is missing the Whop API key. Contact support.',
  unknown_error: 'Could not start the Whop checkout. Try again in a moment.',
} as const;

export type WhopCheckoutError = keyof typeof WHOP_CHECKOUT_MESSAGES;
export type WhopCheckoutResult = { ok: true; purchaseUrl: string; sessionId: string } | { ok: false; error: WhopCheckoutError; message: string };

const failure = (error: WhopCheckoutError, message: string = WHOP_CHECKOUT_MESSAGES[error]): WhopCheckoutResult => ({ ok: false, error, message });
const isCode = (value: unknown): value is WhopCheckoutError => typeof value === 'string' && Object.hasOwn(WHOP_CHECKOUT_MESSAGES, value);

async function errorBody(error: unknown): Promise<unknown> {
  const context = (error as { context?: unknown } | null)?.context;
  if (!context || typeof (context as Response).json !== 'function') return null;
  try {
    return await (context as Response).clone().json();
  } catch {
    return null;
  }
}

export async function createWhopCheckout(planId: unknown): Promise<WhopCheckoutResult> {
  if (!isSupabaseConfigured()) return failure('supabase_not_configured');
  const plan = typeof planId === 'string' ? planId.trim() : '';
  if (!plan.startsWith('plan_')) return failure('invalid_plan_id');
  let answer: { data: unknown; error: unknown };
  try {
    answer = await supabase.functions.invoke('whop-create-checkout', { body: { plan_id: plan } });
  } catch (error) {
    answer = { data: null, error };
  }
  if (answer.error) {
    const body = await errorBody(answer.error);
    const code = (body as { error?: unknown } | null)?.error;
    if (isCode(code)) return failure(code);
    const message = answer.error instanceof Error ? answer.error.message : '';
    console.error('[whopCheckout] invoke error', message);
    return failure('unknown_error', message || WHOP_CHECKOUT_MESSAGES.unknown_error);
  }
  const data = (answer.data ?? {}) as Record<string, unknown>;
  const purchaseUrl = typeof data.purchase_url === 'string' ? data.purchase_url.trim() : '';
  const sessionId = typeof data.session_id === 'string' ? data.session_id.trim() : '';
  if (!purchaseUrl) return failure('no_purchase_url');
  return { ok: true, purchaseUrl, sessionId };
}

const setting = (name: string) => {
  const value = (buildSettings as unknown as Record<string, unknown>)[name];
  return typeof value === 'string' ? value.trim() : '';
};

export const planIdForPrice = (priceUsd: number) => setting(`WHOP_PLAN_${priceUsd}`);

/** A purchase page that nothing on this desktop opened: the member can still take its address elsewhere. */
export class CheckoutPageError extends Error {
  readonly address: string;
  constructor(message: string, address: string) {
    super(message);
    this.name = 'CheckoutPageError';
    this.address = address;
  }
}

/** Opens the purchase page; a page nothing could open fails with the opener's reason and the address. */
async function openCheckoutPage(address: string): Promise<void> {
  try {
    await openExternalUrlOrFail(address);
  } catch (error) {
    const reason = (error instanceof Error ? error.message : String(error)).trim().replace(/\.$/, '');
    throw new CheckoutPageError(reason ? `Could not open the checkout page: ${reason}.` : 'Could not open the checkout page.', address.trim());
  }
}

/** Starts paying for a pack: "opened" once the opener has opened the purchase page. */
export async function startTierCheckout(priceUsd: number, open: (address: string) => Promise<void> = openCheckoutPage): Promise<'opened' | 'no_url'> {
  const plan = planIdForPrice(priceUsd);
  if (plan) {
    const result = await createWhopCheckout(plan);
    if (!result.ok) throw new Error(result.message);
    await open(result.purchaseUrl);
    return 'opened';
  }
  const fallback = setting(`WHOP_DEPOSIT_USD_${priceUsd}`);
  if (/^https?:\/\//i.test(fallback)) {
    await open(fallback);
    return 'opened';
  }
  return 'no_url';
}

export const wholeUsd = (value: number) => `$${value.toLocaleString('en-US', { maximumFractionDigits: 0 })}`;
