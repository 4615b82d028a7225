// Saving a 1 MB document as the editor does: serialise the surface and compare it with the last
// saved text, then write it as a hosted update; against marked's parse of the same text (what a
// load costs before sanitising) and a bare PostgREST PATCH of the same row with the same body.
// Runs the page's own modules (its hosted client and sign-in check included) under vite-node with
// a jsdom document.
import { JSDOM } from 'jsdom';
import { fmt, measure, measurePair } from '../support/pairs';

const backend = process.env.ZORVA_BACKEND_URL ?? '';
const anonKey = process.env.ZORVA_BACKEND_ANON_KEY ?? '';
const emailDomain = process.env.ZORVA_AUTH_EMAIL_DOMAIN || 'zorva.invalid';
if (!backend || !anonKey) throw new Error('run through bench/documents/run (needs the stand-in)');

const dom = new JSDOM('<!doctype html><html><body></body></html>', { url: 'http://localhost/' });
const globals = ['window', 'document', 'navigator', 'localStorage', 'Node', 'NodeFilter', 'Element', 'HTMLElement', 'DocumentFragment', 'DOMParser'] as const;
for (const name of globals) (globalThis as Record<string, unknown>)[name] = name === 'window' ? dom.window : (dom.window as unknown as Record<string, unknown>)[name];
// Node 20 has no WebSocket, which the hosted client asks for when it is made; no channel is opened.
(globalThis as { WebSocket?: unknown }).WebSocket ??= class {};

const { buildSettings } = await import('../../frontend/src/backend/buildSettings');
const { supabase, resetSupabaseClient } = await import('../../frontend/src/backend/supabaseClient');
Object.assign(buildSettings, { SUPABASE_URL: backend, SUPABASE_ANON_KEY: anonKey, AUTH_EMAIL_DOMAIN: emailDomain });
resetSupabaseClient();
const { renderDocumentHtml, serializeDocumentHtml } = await import('../../frontend/src/documents/documentFormat');
const { Marked } = await import('marked');
const marked = new Marked({ gfm: true, breaks: true });
const { applyStoredStyles } = await import('../../frontend/src/documents/storedStyles');
const { createHostedDocuments, hostedDocuments, updateDocument } = await import('../../frontend/src/workspace/hostedDocuments');
const { hostedAccess } = await import('../../frontend/src/workspace/hostedAccess');

function documentText(bytes: number): string {
  let text = '';
  for (let i = 0; text.length < bytes; i++) {
    text +=
      `## Section ${i}\n\nSome text with <span style="color:#e57373">colour</span>, **bold** and ` +
      `<span style="color:#ffffff;background-color:#2e7d32">light</span> words and "quotes".\n\n- item one\n- item two\n\n`;
  }
  return text;
}

const report = (what: string, ours: { median: number }, reference: { median: number }, against: string) =>
  console.log(`| ${what} | ${fmt(ours.median)} ms | ${against} | ${fmt(reference.median)} ms | ${(ours.median / reference.median).toFixed(2)} |`);

// A member of the stand-in, signed in on the page's client, owning one document row.
const username = `bench_${Math.random().toString(16).slice(2, 10)}`;
const signUp = await supabase.auth.signUp({ email: `${username}@${emailDomain}`, password: 'bench-password-1' });
if (signUp.error || !signUp.data.user) throw signUp.error ?? new Error('no user');
const userId = signUp.data.user.id;
const profile = await supabase.from('users').insert({
  id: userId,
  auth_user_id: userId,
  workspace_path: `Documents/ZORVA/accounts/${userId}`,
  display_name: username,
  username,
  avatar_url: null,
});
if (profile.error) throw profile.error;
if ((await hostedAccess.currentUserId()) !== userId) throw new Error('the page does not see the member signed in');
const hosted = hostedDocuments;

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
const parse = await measure(() => marked.parse(markdown, { async: false }));
report('serialise + change test (an idle save writes nothing)', changeTest, parse, "marked's parse of the same text");

const serialised = await measure(() => serializeDocumentHtml(surface));
const text = serializeDocumentHtml(surface);

// The serialising rounds hold the event loop for seconds at a time (a minute under load), longer
// than the stand-in keeps an idle connection open (30 s). Until the loop turns, the fetch pool has
// not seen the close, and a PATCH is not retried on a closed connection as an idempotent request
// is: it fails with EPIPE. One turn of the loop lets the pool drop those connections first.
await new Promise((resolve) => setTimeout(resolve, 100));


let n = 0;
let sent = '';
const ours = () => updateDocument(row.id, { content: (sent = `${text}\n${n++}`) });
const token = (await supabase.auth.getSession()).data.session?.access_token ?? '';
const bare = async () => {
  const response = await fetch(`${backend}/rest/v1/documents?id=eq.${row.id}`, {
    method: 'PATCH',
    headers: { apikey: anonKey, Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
    body: JSON.stringify({ content: (sent = `${text}\n${n++}`), updated_at: new Date().toISOString() }),
  });
  if (response.status !== 204) throw new Error(`PATCH: HTTP ${response.status}`);
};
// The same update with the member already known: the client's request and the owner filter alone.
const known = createHostedDocuments({ ...hostedAccess, currentUserId: async () => userId });
const oursKnown = () => known.updateDocument(row.id, { content: (sent = `${text}\n${n++}`) });
const update = await measurePair(ours, bare);
const updateKnown = await measurePair(oursKnown, bare);
if ((await hosted.fetchDocumentById(row.id))?.content !== sent) throw new Error('the stored text is not the last one sent');
const signIn = await measure(() => hostedAccess.currentUserId());
const ms = (value: number) => `${fmt(value)} ms`;
console.log(
  `| updateDocument of the serialised text (${text.length} characters) | ${ms(update.ours.median)} | bare PATCH of the same row and body, plain fetch | ${ms(update.bare.median)} | ${update.ratio.toFixed(2)} |`,
);
console.log(
  `| the same with the member known (no profile read) | ${ms(updateKnown.ours.median)} | the same bare PATCH | ${ms(updateKnown.bare.median)} | ${updateKnown.ratio.toFixed(2)} |`,
);
console.log(`| of which the sign-in check (\`getCurrentUserId\`, one profile read) | ${ms(signIn.median)} | | | |`);
console.log(`| a save as a hosted update: serialise (${ms(serialised.median)}) + updateDocument | ${ms(serialised.median + update.ours.median)} | | | |`);
process.exit(0);
