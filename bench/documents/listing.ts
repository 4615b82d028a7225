// The hosted document list at 5,000 and 50,000 documents of one member (ZORVA_BENCH_LISTING_SIZES):
// `listDocuments` as the workspace store calls it (pages after the last id seen, the newest-first
// order, the entries), against the same rows read page by page by offset with plain selects, the
// way the list was read before. Both round by round in turn (ZORVA_BENCH_ROUNDS, 7). The figure
// that matters is the page's cost per document at the larger size against the smaller.
// Run by `bench/documents/run listing`, on a fresh stand-in.
import { fmt, measurePair } from '../support/pairs';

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
(globalThis as { window?: unknown }).window ??= globalThis;
// Node 20 has no WebSocket, which the hosted client asks for when it is made; no channel is opened.
(globalThis as { WebSocket?: unknown }).WebSocket ??= class {};

const { buildSettings } = await import('../../frontend/src/backend/buildSettings');
const { supabase, resetSupabaseClient } = await import('../../frontend/src/backend/supabaseClient');
const { hostedDocuments, LIST_PAGE } = await import('../../frontend/src/workspace/hostedDocuments');

const backend = process.env.ZORVA_BACKEND_URL ?? '';
const anonKey = process.env.ZORVA_BACKEND_ANON_KEY ?? '';
if (!backend || !anonKey) throw new Error('run through bench/documents/run listing (needs the stand-in)');
const emailDomain = process.env.ZORVA_AUTH_EMAIL_DOMAIN || 'zorva.invalid';
Object.assign(buildSettings, { SUPABASE_URL: backend, SUPABASE_ANON_KEY: anonKey, AUTH_EMAIL_DOMAIN: emailDomain });
resetSupabaseClient();

const SIZES = (process.env.ZORVA_BENCH_LISTING_SIZES ?? '5000,50000').split(',').map(Number);
const PRODUCT = 'bench-app';
const LIST_COLUMNS = 'id,user_id,product_id,relative_path,title,created_at,updated_at';

const username = `bench_${Date.now().toString(36)}`.slice(0, 20);
const signUp = await supabase.auth.signUp({ email: `${username}@${emailDomain}`, password: 'correct-horse-9' });
if (signUp.error || !signUp.data.user) throw signUp.error ?? new Error('no user');
const member = signUp.data.user.id;
const profile = await supabase
  .from('users')
  .insert({ id: member, auth_user_id: member, workspace_path: `Documents/ZORVA/accounts/${member}`, display_name: username, username, avatar_url: null });
if (profile.error) throw new Error(profile.error.message);

let held = 0;
async function grow(to: number) {
  for (; held < to; ) {
    const batch = [];
    for (const end = Math.min(held + 1000, to); held < end; held += 1) {
      const stamp = new Date(Date.UTC(2026, 0, 1) + held * 1000).toISOString();
      batch.push({ user_id: member, product_id: PRODUCT, relative_path: `docs/folder-${held % 50}/Note ${held}.md`, title: `Note ${held}`, content: `# Note ${held}\n`, created_at: stamp, updated_at: stamp });
    }
    const inserted = await supabase.from('documents').insert(batch);
    if (inserted.error) throw new Error(inserted.error.message);
  }
}

const byOffset = async () => {
  const all: unknown[] = [];
  for (let from = 0; ; from += LIST_PAGE) {
    const { data, error } = await supabase
      .from('documents')
      .select(LIST_COLUMNS)
      .eq('user_id', member)
      .in('product_id', [PRODUCT])
      .order('updated_at', { ascending: false })
      .order('id', { ascending: true })
      .range(from, from + LIST_PAGE - 1);
    if (error) throw new Error(error.message);
    all.push(...(data ?? []));
    if ((data ?? []).length < LIST_PAGE) break;
  }
  return all;
};

console.log('| documents | `listDocuments` (by key) | per document | pages by offset | per document | ratio |\n|---|---|---|---|---|---|');
const perDocument: number[] = [];
for (const size of SIZES) {
  await grow(size);
  const listed = await hostedDocuments.listDocuments([PRODUCT]);
  if (listed.length !== size || (await byOffset()).length !== size) throw new Error(`listed ${listed.length} of ${size}`);
  const { ours, bare, ratio } = await measurePair(() => hostedDocuments.listDocuments([PRODUCT]), byOffset);
  perDocument.push((ours.median * 1000) / size);
  console.log(
    `| ${size.toLocaleString('en')} | ${fmt(ours.median)} ms | ${((ours.median * 1000) / size).toFixed(1)} µs | ${fmt(bare.median)} ms | ${((bare.median * 1000) / size).toFixed(1)} µs | ${ratio.toFixed(2)} |`,
  );
}
if (perDocument.length > 1) console.log(`per document, largest against smallest: ${(perDocument[perDocument.length - 1] / perDocument[0]).toFixed(2)}`);
