// Saving a 1 MB document as the editor does: serialise the surface and compare it with the last
// saved text, then write it as a hosted update; against marked's parse of the same text (what a
// load costs before sanitising) and a bare PostgREST update of the same bytes. Runs the page's own
// modules under vite-node with a jsdom document.
import { JSDOM } from 'jsdom';
import { createClient } from '@supabase/supabase-js';

const backend = process.env.ZORVA_BACKEND_URL ?? '';
const anonKey = process.env.ZORVA_BACKEND_ANON_KEY ?? '';
const emailDomain = process.env.ZORVA_AUTH_EMAIL_DOMAIN ?? 'zorva.invalid';
if (!backend || !anonKey) throw new Error('run through bench/documents/run (needs the stand-in)');
const ROUNDS = Number(process.env.ZORVA_BENCH_ROUNDS ?? 7);

const dom = new JSDOM('<!doctype html><html><body></body></html>');
const globals = ['window', 'document', 'Node', 'NodeFilter', 'Element', 'HTMLElement', 'DocumentFragment', 'DOMParser'] as const;
for (const name of globals) (globalThis as Record<string, unknown>)[name] = name === 'window' ? dom.window : (dom.window as unknown as Record<string, unknown>)[name];
(globalThis as { WebSocket?: unknown }).WebSocket ??= class {};

const { renderDocumentHtml, serializeDocumentHtml, markdownToRawHtml } = await import('../../frontend/src/documents/documentFormat');
const { applyStoredStyles } = await import('../../frontend/src/documents/storedStyles');
const { createHostedDocuments } = await import('../../frontend/src/workspace/hostedDocuments');

function documentText(bytes: number): string {
  let text = '';
  for (let i = 0; text.length < bytes; i++) {
    text +=
      `## Section ${i}\n\nSome text with <span style="color:#e57373">colour</span>, **bold** and ` +
      `<span style="color:#ffffff;background-color:#2e7d32">light</span> words and "quotes".\n\n- item one\n- item two\n\n`;
  }
  return text;
}

async function measure(run: () => Promise<unknown> | unknown): Promise<{ median: number; best: number }> {
  await run();
  const times: number[] = [];
  for (let round = 0; round < ROUNDS; round += 1) {
    const start = performance.now();
    await run();
    times.push(performance.now() - start);
  }
  times.sort((a, b) => a - b);
  return { median: times[Math.floor(times.length / 2)], best: times[0] };
}

const fmt = (ms: number) => (ms < 10 ? ms.toFixed(2) : ms.toFixed(1));
const report = (what: string, ours: { median: number }, reference: { median: number }, against: string) =>
  console.log(`| ${what} | ${fmt(ours.median)} ms | ${against} | ${fmt(reference.median)} ms | ${(ours.median / reference.median).toFixed(2)} |`);

// A member of the stand-in, owning one document row.
// The stand-in's server drops a connection idle for 5 s; the serialising rounds take that long here,
// so a request on a dropped keep-alive connection is sent once more.
const retryingFetch: typeof fetch = async (input, init) => {
  try {
    return await fetch(input, init);
  } catch (error) {
    if (process.env.ZORVA_BENCH_DEBUG) console.error('retrying after', (error as { cause?: unknown }).cause ?? error);
    return fetch(input, init);
  }
};
const client = createClient(backend, anonKey, { auth: { persistSession: false, autoRefreshToken: false }, global: { fetch: retryingFetch } });
const username = `bench_${Math.random().toString(16).slice(2, 10)}`;
const signUp = await client.auth.signUp({ email: `${username}@${emailDomain}`, password: 'bench-password-1' });
if (signUp.error || !signUp.data.user) throw signUp.error ?? new Error('no user');
const userId = signUp.data.user.id;
const profile = await client.from('users').insert({
  id: userId,
  auth_user_id: userId,
  workspace_path: `Documents/ZORVA/accounts/${userId}`,
  display_name: username,
  username,
  avatar_url: null,
});
if (profile.error) throw profile.error;
const hosted = createHostedDocuments({ configured: () => true, client: () => client, currentUserId: async () => userId });

const markdown = documentText(1 << 20);
await hosted.writeDocumentByPath('bench', 'docs/Big.md', markdown);
const row = await hosted.fetchDocumentByPath('bench', 'docs/Big.md');
if (!row) throw new Error('no row');

const surface = document.createElement('div');
surface.innerHTML = await renderDocumentHtml(markdown, 'bench', { resolveProductPath: async (_p, path) => path, convertFileSrc: (p) => p });
applyStoredStyles(surface);
const lastSaved = serializeDocumentHtml(surface);
console.log(`document: ${markdown.length} characters; stored form after one save: ${lastSaved.length}`);
console.log('| case | ours | reference | | ratio |\n|---|---|---|---|---|');

const changeTest = await measure(() => serializeDocumentHtml(surface) !== lastSaved);
const parse = await measure(() => markdownToRawHtml(markdown));
report('serialise + change test (an idle save writes nothing)', changeTest, parse, "marked's parse of the same text");

let n = 0;
const serialised = await measure(() => serializeDocumentHtml(surface));
const text = serializeDocumentHtml(surface);
let update: { median: number; best: number };
try {
  update = await measure(() => hosted.updateDocument(row.id, { content: `${text}\n${n++}` }));
} catch (error) {
  console.log(`| updateDocument of the serialised text | failed: ${(error as Error).message} | | | |`);
  process.exit(0);
}
const token = (await client.auth.getSession()).data.session?.access_token ?? '';
const bare = await measure(async () => {
  const response = await retryingFetch(`${backend}/rest/v1/documents?id=eq.${row.id}`, {
    method: 'PATCH',
    headers: { apikey: anonKey, Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
    body: JSON.stringify({ content: `${text}\n${n++}`, updated_at: new Date().toISOString() }),
  });
  if (!response.ok) throw new Error(`PATCH: HTTP ${response.status}`);
});
report('updateDocument of the serialised text', update, bare, 'bare PostgREST PATCH of the same bytes');
console.log(`| a save as a hosted update: serialise (${fmt(serialised.median)} ms) + updateDocument | ${fmt(serialised.median + update.median)} ms | | | |`);
