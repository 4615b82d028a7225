// Which side a market settled on, read from its final prices.
import type { Side } from './marketRecord';
import { decimal } from './marketRecord';

/**
 * A near-certain price pair settles to that side; otherwise two prices at least 0.04 apart settle
 * to the larger one. Anything else (fewer than two prices, a close pair, several outcomes) is none.
 */
export function winnerFromPrices(prices: unknown): Side | null {
  if (!Array.isArray(prices)) return null;
  const values = prices
    .map((price) => decimal(price))
    .filter((price): price is number => price !== null)
    .map((price) => Math.min(1, Math.max(0, price)));
  if (values.length < 2) return null;
  const [a, b] = values;
  if (b >= 0.995 && a <= 0.025) return 'NO';
  if (a >= 0.995 && b <= 0.025) return 'YES';
  if (values.length === 2 && Math.abs(a - b) >= 0.04) return a > b ? 'YES' : 'NO';
  return null;
}
