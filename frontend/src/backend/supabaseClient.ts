// The one hosted client of the page, shared through a global property so that every copy of
// this code in the page reuses it.
import { createClient, type SupabaseClient } from '@supabase/supabase-js';
import { buildSettings } from './buildSettings';

export const GLOBAL_CLIENT_PROPERTY = '__quorixZorvaSupabaseClient__';

const NOT_CONFIGURED =
  'Supabase is not configured. Set the build settings SUPABASE_URL and SUPABASE_ANON_KEY in the environment and rebuild the page.';

type GlobalWithClient = typeof globalThis & { [GLOBAL_CLIENT_PROPERTY]?: SupabaseClient };

let moduleClient: SupabaseClient | null = null;

/** True when the compiled project address begins with "http". */
export function isSupabaseConfigured(): boolean {
  return buildSettings.SUPABASE_URL.startsWith('http');
}

export function getSupabaseClient(): SupabaseClient {
  if (moduleClient) return moduleClient;
  const shared = (globalThis as GlobalWithClient)[GLOBAL_CLIENT_PROPERTY];
  if (shared) {
    moduleClient = shared;
    return shared;
  }
  const url = buildSettings.SUPABASE_URL.trim();
  const key = buildSettings.SUPABASE_ANON_KEY.trim();
  if (!isSupabaseConfigured() || !url.startsWith('http') || !key) throw new Error(NOT_CONFIGURED);
  const client = createClient(url, key, {
    auth: {
      persistSession: true,
      autoRefreshToken: true,
      // Runs each guarded operation at once: the page has one window per session store and the
      // default cross-tab lock is not available in every web view.
      lock: async (_name, _acquireTimeout, operation) => operation(),
    },
  });
  moduleClient = client;
  (globalThis as GlobalWithClient)[GLOBAL_CLIENT_PROPERTY] = client;
  return client;
}

export function resetSupabaseClient(): void {
  const existing = moduleClient ?? (globalThis as GlobalWithClient)[GLOBAL_CLIENT_PROPERTY] ?? null;
  delete (globalThis as GlobalWithClient)[GLOBAL_CLIENT_PROPERTY];
  moduleClient = null;
  if (existing) {
    try {
      void existing.removeAllChannels().catch(() => undefined);
    } catch {
      // Channels of a client that is going away.
    }
    try {
      // Two clients refreshing one stored session would rotate its refresh token under each
      // other and sign the member out; only the next client refreshes. Requests in flight finish.
      void existing.auth.stopAutoRefresh().catch(() => undefined);
    } catch {
      // A client that never started refreshing.
    }
  }
}

/**
 * The handle through which all page code reaches the client: each property read obtains the
 * current shared client, so a reset takes effect on the next use everywhere.
 */
export const supabase: SupabaseClient = new Proxy({} as SupabaseClient, {
  get(_target, property) {
    const client = getSupabaseClient();
    const value = Reflect.get(client, property, client) as unknown;
    return typeof value === 'function' ? (value as (...args: unknown[]) => unknown).bind(client) : value;
  },
  has(_target, property) {
    try {
      return property in getSupabaseClient();
    } catch {
      return false;
    }
  },
});

/** Logs what is missing of the cloud configuration; nothing else happens. */
export function checkCloudConfiguration(): void {
  if (typeof window === 'undefined') return;
  if (!buildSettings.SUPABASE_URL.trim()) console.error('[ZORVA] Cloud configuration incomplete (project URL).');
  if (!buildSettings.SUPABASE_ANON_KEY.trim()) console.error('[ZORVA] Cloud configuration incomplete (public key).');
}

/** Loads (and refreshes when due) a persisted session before the first screen asks for it. */
export function queueEarlySessionRead(): void {
  if (typeof window === 'undefined' || !isSupabaseConfigured()) return;
  try {
    void supabase.auth.getSession().catch(() => undefined);
  } catch {
    // Not configurable after all: the screens take their fallback.
  }
}

function randomSuffix(): string | null {
  try {
    return crypto.randomUUID();
  } catch {
    return null;
  }
}

/** "<topic>[:<scope>]:<uuid>", unique per subscription. */
export function liveChannelName(topic: string, scope?: string): string {
  const suffix = randomSuffix() ?? `${Date.now()}-${Math.random().toString(36).slice(2)}`;
  return scope === undefined ? `${topic}:${suffix}` : `${topic}:${scope}:${suffix}`;
}
