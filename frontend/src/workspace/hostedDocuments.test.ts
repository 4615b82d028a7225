import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { HostedAccess } from './hostedAccess';
import {
  BY_ID_NO_OWNER,
  BY_ID_NOT_CONFIGURED,
  DOCS_ARGUMENTS_REQUIRED,
  DOCS_NOT_CONFIGURED,
  DOCS_SIGN_IN,
  LIST_PAGE,
  createHostedDocuments,
  documentListEntry,
  documentTitleFromPath,
  readDocumentRow,
  type HostedDocuments,
} from './hostedDocuments';
import { createFakeHostedClient, DOCUMENTS_TABLE, type FakeHostedClient } from './testing/fakeHostedClient';

const MEMBER = 'member-a';

function accessFor(fake: FakeHostedClient, state: { configured?: boolean; member?: string | null } = {}): HostedAccess {
  return {
    configured: () => state.configured ?? true,
    client: () => fake.client,
    currentUserId: async () => (state.member === undefined ? MEMBER : state.member),
  };
}

let fake: FakeHostedClient;
let docs: HostedDocuments;

beforeEach(() => {
  fake = createFakeHostedClient({ documents: DOCUMENTS_TABLE });
  docs = createHostedDocuments(accessFor(fake));
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});

const row = (fields: Record<string, unknown>) => ({
  id: `id-${Math.random()}`,
  user_id: MEMBER,
  product_id: 'app-1',
  title: '',
  content: '',
  created_at: '2026-01-01T00:00:00.000Z',
  updated_at: '2026-01-01T00:00:00.000Z',
  ...fields,
});

describe('document listing entries', () => {
  it.each([
    { path: 'Notes/a.md', title: 'a', entry: { relative_path: 'docs/Notes/a.md', in_subfolder: true, folder: 'Notes', filename: 'a' } },
    { path: 'docs/Plan.md', title: 'Plan.md', entry: { relative_path: 'docs/Plan.md', in_subfolder: false, filename: 'Plan' } },
    { path: 'docs/x/Idea_md', title: '', entry: { relative_path: 'docs/x/Idea_md', in_subfolder: true, folder: 'x', filename: 'Idea' } },
    { path: 'docs\\A\\B\\c.txt', title: '  ', entry: { relative_path: 'docs/A/B/c.txt', folder: 'A/B', filename: 'c' } },
    { path: 'docs/y.md', title: '.md', entry: { filename: '.md' } },
  ])('$path titled "$title"', ({ path, title, entry }) => {
    const listed = documentListEntry(readDocumentRow(row({ id: 'd1', relative_path: path, title })));
    expect(listed).toMatchObject({ ...entry, supabase_document_id: 'd1', modified_at: '2026-01-01T00:00:00.000Z' });
    if (!listed.in_subfolder) expect(listed).not.toHaveProperty('folder');
  });

  it('reads missing fields as empty texts and backend timestamps as ISO texts', () => {
    expect(readDocumentRow({ id: 'x', user_id: MEMBER, product_id: 'p', content: 5, updated_at: '2026-02-03T04:05:06.7+00:00' })).toEqual({
      id: 'x',
      user_id: MEMBER,
      product_id: 'p',
      relative_path: '',
      title: '',
      content: '',
      created_at: '',
      updated_at: '2026-02-03T04:05:06.700Z',
      version: '',
    });
  });

  it.each([
    ['docs/Sub/Note.md', 'Note'],
    ['docs/.md', 'Untitled'],
    ['docs/x/Idea_md', 'Idea'],
    ['docs/Report.MARKDOWN', 'Report'],
    ['docs/ spaced .txt', 'spaced'],
  ])('title of %s is %s', (path, title) => {
    expect(documentTitleFromPath(path)).toBe(title);
  });
});

describe('hosted documents by path', () => {
  it('writes a new row with the normalised path and its title, then updates that row', async () => {
    await docs.writeDocumentByPath(' app-1 ', 'docs\\Sub\\Note.md', 'one');
    expect(fake.tables.documents).toHaveLength(1);
    expect(fake.tables.documents[0]).toMatchObject({ user_id: MEMBER, product_id: 'app-1', relative_path: 'docs/Sub/Note.md', title: 'Note', content: 'one' });
    const created = fake.tables.documents[0].created_at;
    await docs.writeDocumentByPath('app-1', '/docs/Sub/Note.md', 'two');
    expect(fake.tables.documents).toHaveLength(1);
    expect(fake.tables.documents[0]).toMatchObject({ content: 'two', created_at: created });
    await expect(docs.readDocumentByPath('app-1', 'docs/Sub/Note.md')).resolves.toBe('two');
  });

  it('turns a write that lost the race for a new path into an update', async () => {
    // The lookup finds nothing, then the insert meets the row another write just made.
    fake.tables.documents = [row({ id: 'winner', relative_path: 'docs/Race.md', content: 'first' })];
    fake.failNext('documents', { message: 'no rows' }, 'select');
    await docs.writeDocumentByPath('app-1', 'docs/Race.md', 'second');
    expect(fake.tables.documents).toHaveLength(1);
    expect(fake.tables.documents[0]).toMatchObject({ id: 'winner', content: 'second' });
  });

  it('fails reads of a missing row and treats deleting one as done', async () => {
    await expect(docs.readDocumentByPath('app-1', 'docs/None.md')).rejects.toThrow('Document not found');
    await expect(docs.deleteDocumentByPath('app-1', 'docs/None.md')).resolves.toBeUndefined();
    fake.tables.documents = [row({ id: 'd', relative_path: 'docs/A.md' }), row({ id: 'e', relative_path: 'docs/B.md' })];
    await docs.deleteDocumentByPath('app-1', 'docs/A.md');
    expect(fake.tables.documents.map((d) => d.id)).toEqual(['e']);
  });

  it.each([
    ['stored under LLM, asked as the stand-alone id', 'LLM', '__zorva_llm_standalone__'],
    ['stored under the stand-alone id, asked as LLM', '__zorva_llm_standalone__', 'LLM'],
    ['stored under LLM, asked as LLM', 'LLM', ' LLM '],
  ])('finds the pseudo product\'s document %s', async (_name, stored, asked) => {
    fake.tables.documents = [row({ id: 'llm-doc', product_id: stored, relative_path: 'docs/Prompt.md', content: 'hi' })];
    await expect(docs.fetchDocumentByPath(asked, 'docs/Prompt.md')).resolves.toMatchObject({ id: 'llm-doc', content: 'hi' });
  });

  it('answers null for lookups that cannot or do not find exactly one row', async () => {
    fake.tables.documents = [
      row({ product_id: 'LLM', relative_path: 'docs/Both.md' }),
      row({ product_id: '__zorva_llm_standalone__', relative_path: 'docs/Both.md' }),
    ];
    await expect(docs.fetchDocumentByPath('LLM', 'docs/Both.md')).resolves.toBeNull();
    await expect(docs.fetchDocumentByPath('  ', 'docs/Both.md')).resolves.toBeNull();
    await expect(docs.fetchDocumentByPath('LLM', '')).resolves.toBeNull();
    await expect(createHostedDocuments(accessFor(fake, { member: null })).fetchDocumentByPath('app-1', 'docs/a.md')).resolves.toBeNull();
    await expect(docs.fetchDocumentById('  ')).resolves.toBeNull();
    fake.failNext('documents', { message: 'boom' });
    await expect(docs.fetchDocumentById('x')).resolves.toBeNull();
  });

  it('refuses paths whose segments would climb out or are empty', async () => {
    for (const path of ['docs/../settings.json', 'docs/./a.md', 'docs//a.md', 'docs/a/']) {
      await expect(docs.writeDocumentByPath('app-1', path, 'x'), path).rejects.toThrow('Invalid document path.');
    }
    expect(fake.tables.documents ?? []).toEqual([]);
  });

  it('lists only content-less rows of the asked products, newest first, and survives a failed query', async () => {
    fake.tables.documents = [
      row({ id: 'old', relative_path: 'docs/Old.md', updated_at: '2026-01-01T00:00:00.000Z' }),
      row({ id: 'new', relative_path: 'docs/New.md', updated_at: '2026-03-01T00:00:00.000Z' }),
      row({ id: 'other', product_id: 'app-2', relative_path: 'docs/X.md' }),
      row({ id: 'theirs', user_id: 'member-b', relative_path: 'docs/Y.md' }),
    ];
    expect((await docs.listDocuments([' app-1', 'app-1', ''])).map((e) => e.supabase_document_id)).toEqual(['new', 'old']);
    expect((await docs.listDocuments([])).map((e) => e.supabase_document_id).sort()).toEqual(['new', 'old', 'other']);
    const select = fake.calls.find((c) => c.operation === 'select');
    expect(select?.filters).toContainEqual(['user_id', 'eq', MEMBER]);
    fake.failNext('documents', { message: 'offline' });
    await expect(docs.listDocuments(['app-1'])).resolves.toEqual([]);
  });

  it('lists every document when there are more than the backend answers at once', async () => {
    const capped = createFakeHostedClient({}, LIST_PAGE);
    capped.tables.documents = Array.from({ length: 2 * LIST_PAGE + 5 }, (_, n) =>
      row({ id: `d${String(n).padStart(5, '0')}`, relative_path: `docs/N${n}.md`, updated_at: `2026-01-0${1 + (n % 3)}T00:00:00.000Z` }),
    );
    const cappedDocs = createHostedDocuments({ configured: () => true, client: () => capped.client, currentUserId: async () => MEMBER });
    const listed = await cappedDocs.listDocuments(['app-1']);
    expect(new Set(listed.map((e) => e.supabase_document_id)).size).toBe(2 * LIST_PAGE + 5);
    expect(listed.map((e) => e.modified_at)).toEqual([...listed.map((e) => e.modified_at ?? '')].sort().reverse());
    // Each page is the rows after the last id of the one before, never an offset into the list.
    const pages = capped.calls.filter((c) => c.operation === 'select');
    expect(pages.map((c) => c.filters.find(([column]) => column === 'id'))).toEqual([
      undefined,
      ['id', 'gt', `d${String(LIST_PAGE - 1).padStart(5, '0')}`],
      ['id', 'gt', `d${String(2 * LIST_PAGE - 1).padStart(5, '0')}`],
    ]);
  });

  it('lists newest first to the microsecond, ties by id', async () => {
    fake.tables.documents = [
      row({ id: 'b', relative_path: 'docs/B.md', updated_at: '2026-01-01T00:00:00.1234+00:00' }),
      row({ id: 'c', relative_path: 'docs/C.md', updated_at: '2026-01-01T00:00:00.123+00:00' }),
      row({ id: 'a', relative_path: 'docs/A.md', updated_at: '2026-01-01T00:00:00.1234+00:00' }),
      row({ id: 'd', relative_path: 'docs/D.md', updated_at: '2026-01-01T00:00:00.123401+00:00' }),
    ];
    expect((await docs.listDocuments(['app-1'])).map((e) => e.supabase_document_id)).toEqual(['d', 'a', 'b', 'c']);
  });

  it('renames a document to a free path only', async () => {
    fake.tables.documents = [row({ id: 'a', relative_path: 'docs/A.md', title: 'A' }), row({ id: 'b', relative_path: 'docs/B.md', title: 'B' })];
    await expect(docs.renameDocumentByPath('app-1', 'docs/A.md', 'docs/B.md')).rejects.toThrow('That app already has a doc named B.');
    await docs.renameDocumentByPath('app-1', 'docs/A.md', 'docs/Sub/C.md');
    await expect(docs.fetchDocumentByPath('app-1', 'docs/A.md')).resolves.toBeNull();
    await expect(docs.fetchDocumentByPath('app-1', 'docs/Sub/C.md')).resolves.toMatchObject({ id: 'a', title: 'C' });
    await expect(docs.renameDocumentByPath('app-1', 'docs/Gone.md', 'docs/D.md')).rejects.toThrow('Document not found');
  });
});

describe('hosted documents by id', () => {
  it('updates the given fields and the stamp, deletes and moves only the member\'s row', async () => {
    fake.tables.documents = [row({ id: 'd', relative_path: 'docs/Plan.md', title: 'Plan', content: 'c' })];
    await docs.updateDocument(' d ', { title: 'Renamed' });
    expect(fake.tables.documents[0]).toMatchObject({ title: 'Renamed', content: 'c', relative_path: 'docs/Plan.md' });
    expect(fake.tables.documents[0].updated_at).not.toBe('2026-01-01T00:00:00.000Z');
    await docs.moveDocumentToProduct('d', ' app-2 ');
    expect(fake.tables.documents[0]).toMatchObject({ product_id: 'app-2', relative_path: 'docs/Plan.md', title: 'Renamed' });
    const update = fake.calls.filter((c) => c.operation === 'update').pop();
    expect(update?.filters).toEqual([
      ['id', 'eq', 'd'],
      ['user_id', 'eq', MEMBER],
    ]);
    await docs.deleteDocument('d');
    expect(fake.tables.documents).toEqual([]);
  });

  it('refuses to move a document onto a product already holding that path', async () => {
    fake.tables.documents = [
      row({ id: 'mine', relative_path: 'docs/Plan.md', title: 'Plan.md' }),
      row({ id: 'there', product_id: 'app-2', relative_path: 'docs/Plan.md' }),
    ];
    await expect(docs.moveDocumentToProduct('mine', 'app-2')).rejects.toThrow('That app already has a doc named Plan.');
    expect(fake.tables.documents.map((d) => d.product_id)).toEqual(['app-1', 'app-2']);
  });
});

describe('sign-in failures', () => {
  const cases = [
    { state: { configured: false }, path: DOCS_NOT_CONFIGURED, byId: BY_ID_NOT_CONFIGURED },
    { state: { member: null }, path: DOCS_SIGN_IN, byId: BY_ID_NO_OWNER },
  ];
  it.each(cases)('$path', async ({ state, path, byId }) => {
    const store = createHostedDocuments(accessFor(fake, state));
    await expect(store.writeDocumentByPath('app-1', 'docs/a.md', 'x')).rejects.toThrow(path);
    await expect(store.readDocumentByPath('app-1', 'docs/a.md')).rejects.toThrow(path);
    await expect(store.deleteDocumentByPath('app-1', 'docs/a.md')).rejects.toThrow(path);
    await expect(store.updateDocument('d', { content: '' })).rejects.toThrow(byId);
    await expect(store.deleteDocument('d')).rejects.toThrow(byId);
    await expect(store.moveDocumentToProduct('d', 'p')).rejects.toThrow(byId);
    await expect(store.listDocuments([])).resolves.toEqual([]);
    await expect(store.fetchDocumentById('d')).resolves.toBeNull();
    expect(fake.calls).toEqual([]);
  });

  it('needs a product id and a path', async () => {
    await expect(docs.writeDocumentByPath(' ', 'docs/a.md', 'x')).rejects.toThrow(DOCS_ARGUMENTS_REQUIRED);
    await expect(docs.readDocumentByPath('app-1', '/')).rejects.toThrow(DOCS_ARGUMENTS_REQUIRED);
  });

  it('passes a failure without a database code on with its message', async () => {
    fake.failNext('documents', { message: 'permission denied for table documents' }, 'insert');
    await expect(docs.writeDocumentByPath('app-1', 'docs/a.md', 'x')).rejects.toThrow('permission denied for table documents');
  });

});

describe('write failures', () => {
  // The database's own texts name constraints and tables: the member reads a sentence instead.
  const raw = {
    duplicate: { code: '23505', message: 'duplicate key value violates unique constraint "documents_user_id_product_id_path_digest_key"' },
    denied: { code: '42501', message: 'permission denied for table documents' },
    unavailable: { code: 'PGRST001', message: 'Database client error. Retrying the connection.' },
  };
  it.each([
    ['a clash on insert whose winner cannot be found', raw.duplicate, 'insert', (d: HostedDocuments) => d.writeDocumentByPath('app-1', 'docs/a.md', 'x'), 'Could not save the doc. Try again.'],
    ['a refused write', raw.denied, 'insert', (d: HostedDocuments) => d.writeDocumentByPath('app-1', 'docs/a.md', 'x'), 'Could not save the doc. Try again.'],
    ['a refused add', raw.unavailable, 'upsert', (d: HostedDocuments) => d.insertDocumentIfAbsent('app-1', 'docs/a.md', 'x'), 'Could not save the doc. Try again.'],
    ['a rename onto a path taken meanwhile', raw.duplicate, 'update', (d: HostedDocuments) => d.renameDocumentByPath('app-1', 'docs/Kept.md', 'docs/New.md'), 'That app already has a doc named New.'],
    ['a refused update', raw.denied, 'update', (d: HostedDocuments) => d.updateDocument('kept', { content: 'y' }), 'Could not save the doc. Try again.'],
    ['a refused delete', raw.unavailable, 'delete', (d: HostedDocuments) => d.deleteDocument('kept'), 'Could not delete the doc. Try again.'],
  ] as const)('%s', async (_name, failure, operation, call, shown) => {
    fake.tables.documents = [row({ id: 'kept', relative_path: 'docs/Kept.md', title: 'Kept' })];
    fake.failNext('documents', failure, operation);
    await expect(call(docs)).rejects.toThrow(new Error(shown));
    expect(console.error).toHaveBeenCalledWith('[zorva:documents]', expect.any(String), failure.code, failure.message);
  });
});
