// The one hosted client of the page, shared through a global property so that every copy of
// this code in the page reuses it.
import { createClient, type AuthChangeEvent, type Session, type SupabaseClient } from '@supabase/supabase-js';
import { fetchWithAnswerLimit } from './answerLimit';
import { buildSettings } from './buildSettings';

export const GLOBAL_CLIENT_PROPERTY = '__quorixZorvaSupabaseClient__';

const NOT_CONFIGURED =
  'Supabase is not configured. Set the build settings SUPABASE_URL and SUPABASE_ANON_KEY in the environment and rebuild the page.';

type GlobalWithClient = typeof globalThis & { [GLOBAL_CLIENT_PROPERTY]?: SupabaseClient };

let moduleClient: SupabaseClient | null = null;
let clientsCreated = 0;

/** True when the compiled project address begins with "http". */
export function isSupabaseConfigured(): boolean {
  return buildSettings.SUPABASE_URL.startsWith('http');
}

/** A page listener of session events that follows the current client across resets. */
type AuthListener = (event: AuthChangeEvent, session: Session | null) => void | Promise<void>;
const currentClientListeners = new Set<AuthListener>();

function attachListener(client: SupabaseClient, listener: AuthListener): void {
  client.auth.onAuthStateChange((event: AuthChangeEvent, session: Session | null) => {
    // Only the current client speaks: a client being disposed may still finish a recovery, and a
    // listener removed meanwhile hears nothing more.
    if (moduleClient === client && currentClientListeners.has(listener)) return listener(event, session);
  });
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
    // A backend that hangs fails each request after its limit, as one that refuses does at once.
    global: { fetch: fetchWithAnswerLimit() },
  });
  moduleClient = client;
  (globalThis as GlobalWithClient)[GLOBAL_CLIENT_PROPERTY] = client;
  clientsCreated += 1;
  for (const listener of currentClientListeners) attachListener(client, listener);
  return client;
}

/** How many clients this page has made. */
export function supabaseClientsCreated(): number {
  return clientsCreated;
}

declare const __ZORVA_TEST_BUILD__: boolean | undefined;
// The end-to-end journey reads the count to catch a reset loop; only the test build shows it.
if (typeof __ZORVA_TEST_BUILD__ === 'boolean' && __ZORVA_TEST_BUILD__ && typeof window !== 'undefined') {
  Object.defineProperty(window, '__zorvaSupabaseClientsCreated', { get: supabaseClientsCreated, configurable: true });
}

/**
 * Subscribes to the session events of whichever client is current: the listener is attached to
 * the current client (made when there is none) and to every client made after a reset, and never
 * hears a client that was reset. Answers the function that ends the subscription.
 */
export function onCurrentClientAuthStateChange(listener: AuthListener): () => void {
  const own: AuthListener = (event, session) => listener(event, session);
  const existing = moduleClient ?? (globalThis as GlobalWithClient)[GLOBAL_CLIENT_PROPERTY] ?? null;
  currentClientListeners.add(own);
  // A client made now takes every registered listener itself.
  if (existing) attachListener(getSupabaseClient(), own);
  else getSupabaseClient();
  return () => {
    currentClientListeners.delete(own);
  };
}

/**
 * Drops the shared client and disposes of it: its live channels and socket, its refresh timer,
 * its visibility listener, its cross-tab channel and its session listeners all end before the
 * next client exists. A client left alive would go on hearing session announcements of its
 * successors over the cross-tab channel and hand them to listeners nobody follows any more.
 * Requests in flight finish.
 */
export function resetSupabaseClient(): void {
  const existing = moduleClient ?? (globalThis as GlobalWithClient)[GLOBAL_CLIENT_PROPERTY] ?? null;
  delete (globalThis as GlobalWithClient)[GLOBAL_CLIENT_PROPERTY];
  moduleClient = null;
  if (!existing) return;
  const quietly = (step: () => Promise<unknown> | unknown) => {
    try {
      const pending = step();
      if (pending instanceof Promise) void pending.catch(() => undefined);
    } catch {
      // Part of a client that is going away.
    }
  };
  quietly(() => existing.removeAllChannels());
  quietly(() => existing.realtime.disconnect());
  // Two clients refreshing one stored session would rotate its refresh token under each other
  // and sign the member out; only the next client refreshes.
  quietly(() => existing.auth.stopAutoRefresh());
  quietly(() => existing.auth.dispose());
}

/**
 * Ends the current client's live channels and keeps the client itself: the one client follows
 * sign-in and sign-out on its own. A second client on the same session store, even with the
 * first disposed, is what the hosted library warns about and what once made two refreshers.
 */
export function closeLiveChannels(): void {
  const existing = moduleClient ?? (globalThis as GlobalWithClient)[GLOBAL_CLIENT_PROPERTY] ?? null;
  if (!existing) return;
  try {
    void existing.removeAllChannels().catch(() => undefined);
  } catch {
    // Channels of a client that cannot reach its socket end with it.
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
