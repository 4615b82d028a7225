// The comment tree and a thread's first render, and the notifications read, against plain
// counterparts in the same run (bench/social/run starts the stand-in). Not part of the tests.
//   buildCommentTree and the first render of 2,000 replies, wide (all answering one comment) and
//   deep (a 2,000-level chain), against a list of 2,000 plain items;
//   the first keyed page of a member's 10,000 notifications against the bare select of the same rows,
//   with the requests it sends, and the whole list read page by page.
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { JSDOM } from 'jsdom';
import { fmt, measure, measurePair } from '../support/pairs';

const dom = new JSDOM('<!doctype html><html><body></body></html>', { url: 'http://localhost/' });
Object.assign(globalThis, { window: dom.window, document: dom.window.document, navigator: dom.window.navigator, HTMLElement: dom.window.HTMLElement });
// Node 20 has no WebSocket, which the hosted client asks for when it is made; the bench opens no channel.
(globalThis as { WebSocket?: unknown }).WebSocket ??= class {};

const { createElement } = await import('react');
const { createRoot } = await import('react-dom/client');
const { flushSync } = await import('react-dom');
const { createClient } = await import('@supabase/supabase-js');
const { buildSettings } = await import('../../frontend/src/backend/buildSettings');
const { supabase } = await import('../../frontend/src/backend/supabaseClient');
const { buildCommentTree } = await import('../../frontend/src/social/updateComments');
const { CommentItem } = await import('../../frontend/src/social/CommentItem');
const { NOTIFICATIONS_PAGE, fetchNotifications, fetchNotificationsPage } = await import('../../frontend/src/social/notifications');
type UpdateComment = import('../../frontend/src/social/updateComments').UpdateComment;

const backend = process.env.ZORVA_BACKEND_URL ?? '';
const anonKey = process.env.ZORVA_BACKEND_ANON_KEY ?? '';
if (!backend || !anonKey) throw new Error('run through bench/social/run (needs the stand-in)');
Object.assign(buildSettings, { SUPABASE_URL: backend, SUPABASE_ANON_KEY: anonKey });
const emailDomain = process.env.ZORVA_AUTH_EMAIL_DOMAIN || 'zorva.invalid';

/** Median of the rounds in milliseconds, after one warm-up run. */
const medianOf = async (run: () => unknown) => (await measure(run)).median;

function report(what: string, ours: number, reference: number) {
  console.log(`| ${what} | ${fmt(ours)} ms | ${fmt(reference)} ms | ${(ours / reference).toFixed(2)} |`);
}

const comment = (id: number, parent: number | null): UpdateComment => ({
  id: `c${id}`,
  founder_update_id: 'p',
  user_id: `u${id % 7}`,
  parent_id: parent === null ? null : `c${parent}`,
  body: `Reply number ${id} with a few words in it`,
  created_at: new Date(Date.UTC(2026, 11, 1) + id * 1000).toISOString(),
  authorLabel: `@member${id % 7}`,
  avatarUrl: null,
});
const REPLIES = 2000;
const wide = [comment(0, null), ...Array.from({ length: REPLIES }, (_, i) => comment(i + 1, 0))];
const deep = [comment(0, null), ...Array.from({ length: REPLIES }, (_, i) => comment(i + 1, i))];

function renderOnce(element: ReturnType<typeof createElement>) {
  const host = document.createElement('div');
  document.body.appendChild(host);
  const root = createRoot(host);
  flushSync(() => root.render(element));
  root.unmount();
  host.remove();
}
const threadOf = (comments: UpdateComment[]) => () =>
  renderOnce(
    createElement(
      'div',
      null,
      buildCommentTree(comments).map((node) =>
        createElement(CommentItem, { key: node.id, node, depth: 0, postId: 'p', memberId: 'u1', onToast: () => undefined, onOpenProfile: () => undefined, onReload: () => undefined }),
      ),
    ),
  );
const plainList = () => renderOnce(createElement('ul', null, wide.map((c) => createElement('li', { key: c.id }, c.body))));
// As many elements as a comment's item makes (11), in plain markup: what the DOM alone costs here.
const plainItems = () =>
  renderOnce(
    createElement(
      'div',
      null,
      wide.map((c) => createElement('div', { key: c.id }, ...Array.from({ length: 10 }, (_, j) => createElement(j % 2 ? 'span' : 'button', { key: j }, c.body)))),
    ),
  );
const copyList = (comments: UpdateComment[]) => () => comments.map((c) => ({ ...c, replies: [] }));

console.log('| case | ours | reference | ratio |\n|---|---|---|---|');
report('buildCommentTree, 2,000 replies to one comment (vs copying the list into nodes)', await medianOf(() => buildCommentTree(wide)), await medianOf(copyList(wide)));
report('buildCommentTree, 2,000-level chain (vs copying the list into nodes)', await medianOf(() => buildCommentTree(deep)), await medianOf(copyList(deep)));
const plain = await medianOf(plainList);
report('first render, 2,000 replies to one comment (vs 2,000 plain list items)', await medianOf(threadOf(wide)), plain);
report('first render, 2,000-level chain (vs 2,000 plain list items)', await medianOf(threadOf(deep)), plain);
const sameMarkup = await medianOf(plainItems);
report('first render, 2,000 replies to one comment (vs 2,000 plain items of 11 elements each)', await medianOf(threadOf(wide)), sameMarkup);

// 10,000 notifications for one member, as the backend writes them: a new post's row carries its
// preview and its author as the actor.
const serviceKey = (JSON.parse(readFileSync(join(dirname(process.env.ZORVA_SETTINGS_ENV ?? ''), 'secrets.json'), 'utf8')) as { serviceKey: string }).serviceKey;
const service = createClient(backend, serviceKey, { auth: { persistSession: false, autoRefreshToken: false } });
async function member(client: typeof supabase, name: string): Promise<string> {
  const { data, error } = await client.auth.signUp({ email: `${name}@${emailDomain}`, password: 'correct-horse-9' });
  if (error || !data.user) throw error ?? new Error('no user');
  const id = data.user.id;
  const row = await client.from('users').insert({ id, auth_user_id: id, workspace_path: `Documents/ZORVA/accounts/${id}`, display_name: name, username: name });
  if (row.error) throw new Error(row.error.message);
  return id;
}
const suffix = Date.now().toString(36);
const staffClient = createClient(backend, anonKey, { auth: { persistSession: false, autoRefreshToken: false } });
const staffId = await member(staffClient as typeof supabase, `bstaff_${suffix}`);
const memberId = await member(supabase, `bmember_${suffix}`);
const ROWS = 10_000;
const base = Date.now();
for (let start = 0; start < ROWS; start += 1000) {
  const rows = Array.from({ length: 1000 }, (_, i) => ({
    user_id: memberId,
    actor_id: staffId,
    type: 'UPDATE_POST',
    metadata: { founder_update_id: crypto.randomUUID(), body_preview: `Post ${start + i}: ${'news and notes '.repeat(20)}`.slice(0, 400) },
    created_at: new Date(base - (start + i) * 1000).toISOString(),
  }));
  const inserted = await service.from('notifications').insert(rows);
  if (inserted.error) throw new Error(inserted.error.message);
}

// Requests the page's client sends, counted at its fetch.
let requests = 0;
const realFetch = globalThis.fetch;
globalThis.fetch = (...args: Parameters<typeof fetch>) => {
  requests += 1;
  return realFetch(...args);
};
const countRequests = async (run: () => Promise<unknown>) => {
  requests = 0;
  await run();
  return requests;
};
const firstPage = async () => {
  const { rows } = await fetchNotificationsPage(null);
  if (rows.length !== NOTIFICATIONS_PAGE || !rows.every((r) => r.metadata.body_preview && r.actor)) throw new Error('rows, previews or actors missing');
};
const coldRequests = await countRequests(firstPage);
const warmRequests = await countRequests(firstPage);
const bare = async () => {
  const { data, error } = await supabase
    .from('notifications')
    .select('*')
    .eq('user_id', memberId)
    .order('created_at', { ascending: false })
    .order('id', { ascending: false })
    .limit(NOTIFICATIONS_PAGE);
  if (error || data.length !== NOTIFICATIONS_PAGE) throw new Error(error?.message ?? `expected ${NOTIFICATIONS_PAGE} rows, got ${data.length}`);
};
const pair = await measurePair(firstPage, bare);
console.log(
  `| fetchNotificationsPage, first ${NOTIFICATIONS_PAGE} of ${ROWS.toLocaleString('en')} rows with actors and previews (vs the bare select of the same rows) | ${fmt(pair.ours.median)} ms | ${fmt(pair.bare.median)} ms | ${pair.ratio.toFixed(2)} |`,
);
console.log(`\nrequests for the first page: ${coldRequests} on the first read (the profile read included), ${warmRequests} after it`);
const all = await measure(async () => {
  const rows = await fetchNotifications();
  if (rows.length !== ROWS) throw new Error(`expected ${ROWS} rows, got ${rows.length}`);
});
console.log(`fetchNotifications, all ${ROWS.toLocaleString('en')} rows in keyed pages: ${fmt(all.median)} ms (${await countRequests(fetchNotifications)} requests)`);
process.exit(0);
