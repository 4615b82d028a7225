// What the benchmarks of the hosted document list share: a page-like global scope for the hosted
// client under Node, a new member with a profile, that member's documents written in batches, and
// the list read page after page by offset with plain selects.
import type { SupabaseClient } from '@supabase/supabase-js';

/** Local and session storage in memory, the window as the global scope, and a WebSocket stub. */
export function installPageGlobals(): void {
  const store = new Map<string, string>();
  (globalThis as { localStorage?: unknown }).localStorage ??= {
    getItem: (key: string) => store.get(key) ?? null,
    setItem: (key: string, value: string) => void store.set(key, String(value)),
    removeItem: (key: string) => void store.delete(key),
    clear: () => store.clear(),
    key: (n: number) => [...store.keys()][n] ?? null,
    get length() {
      return store.size;
    },
  };
  (globalThis as { sessionStorage?: unknown }).sessionStorage ??= (globalThis as { localStorage?: unknown }).localStorage;
  // The page's storage helpers reach local storage through the window.
  (globalThis as { window?: unknown }).window ??= globalThis;
  // Node 20 has no WebSocket, which the hosted client asks for when it is made; no channel is opened.
  (globalThis as { WebSocket?: unknown }).WebSocket ??= class {};
}

/** Signs a new member up on the client, with a profile row; answers the member's id. */
export async function signUpBenchMember(supabase: SupabaseClient, emailDomain: string): Promise<string> {
  const username = `bench_${Date.now().toString(36)}`.slice(0, 20);
  const signUp = await supabase.auth.signUp({ email: `${username}@${emailDomain}`, password: 'correct-horse-9' });
  if (signUp.error || !signUp.data.user) throw signUp.error ?? new Error('no user');
  const member = signUp.data.user.id;
  const profile = await supabase
    .from('users')
    .insert({ id: member, auth_user_id: member, workspace_path: `Documents/ZORVA/accounts/${member}`, display_name: username, username, avatar_url: null });
  if (profile.error) throw new Error(profile.error.message);
  return member;
}

/** Documents `from` to `to` (exclusive) of one product, in 50 folders, one second apart, in batches. */
export async function addBenchDocuments(supabase: SupabaseClient, member: string, product: string, from: number, to: number, batchSize = 500): Promise<void> {
  for (let start = from; start < to; start += batchSize) {
    const batch = [];
    for (let n = start; n < Math.min(start + batchSize, to); n += 1) {
      const stamp = new Date(Date.UTC(2026, 0, 1) + n * 1000).toISOString();
      batch.push({ user_id: member, product_id: product, relative_path: `docs/folder-${n % 50}/Note ${n}.md`, title: `Note ${n}`, content: `# Note ${n}\n`, created_at: stamp, updated_at: stamp });
    }
    const inserted = await supabase.from('documents').insert(batch);
    if (inserted.error) throw new Error(inserted.error.message);
  }
}

export const LIST_COLUMNS = 'id,user_id,product_id,relative_path,title,created_at,updated_at';

/** A member's documents of one product, newest first, read page after page by offset. */
export async function documentsByOffset(supabase: SupabaseClient, member: string, product: string, page: number): Promise<unknown[]> {
  const all: unknown[] = [];
  for (let from = 0; ; from += page) {
    const { data, error } = await supabase
      .from('documents')
      .select(LIST_COLUMNS)
      .eq('user_id', member)
      .in('product_id', [product])
      .order('updated_at', { ascending: false })
      .order('id', { ascending: true })
      .range(from, from + page - 1);
    if (error) throw new Error(error.message);
    all.push(...(data ?? []));
    if ((data ?? []).length < page) break;
  }
  return all;
}
