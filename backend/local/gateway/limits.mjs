// Request limits of the auth service: a token bucket per key (an address or an account) that holds
// `capacity` requests and refills at `capacity` per `windowSeconds`. A capacity of 0 turns it off.

export function createLimiter({ capacity, windowSeconds, now = () => Date.now(), maxKeys = 10000 }) {
  const buckets = new Map();
  const off = !(capacity > 0);
  const refillPerMs = off ? 0 : capacity / (windowSeconds * 1000);

  function level(key, at) {
    const bucket = buckets.get(key);
    if (!bucket) return capacity;
    return Math.min(capacity, bucket.tokens + (at - bucket.at) * refillPerMs);
  }

  // The map is kept in order of last use: when it is full, the buckets least recently used go
  // first, so that a flood of new keys cannot grow it without bound.
  function makeRoom() {
    for (const [key] of buckets) {
      if (buckets.size < maxKeys) break;
      buckets.delete(key);
    }
  }

  return {
    // Spends one request; false (and nothing spent) when none is left.
    take(key) {
      if (off) return true;
      const at = now();
      const tokens = level(key, at);
      if (tokens < 1) return false;
      buckets.delete(key);
      makeRoom();
      buckets.set(key, { tokens: tokens - 1, at });
      return true;
    },
    forget(key) {
      buckets.delete(key);
    },
  };
}

// The defaults, each a setting of backend/local/start (its environment variable).
export const authLimitSettings = {
  windowSeconds: { variable: 'ZORVA_BACKEND_AUTH_RATE_WINDOW', value: 300 },
  perAddress: { variable: 'ZORVA_BACKEND_AUTH_RATE_PER_ADDRESS', value: 30 },
  perAccount: { variable: 'ZORVA_BACKEND_AUTH_RATE_PER_ACCOUNT', value: 10 },
};
