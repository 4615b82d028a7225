// The hosted stores against a real hosted backend (the local stand-in in CI), through the page's
// own client and sign-in state. They run only when ZORVA_BACKEND_URL and ZORVA_BACKEND_ANON_KEY
// are set, and skip otherwise.
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { supabase, resetSupabaseClient } from '../backend';
import { useBuildSettings } from '../test/settings';
import { anonKey, backendUrl, emailDomain, signUpWithProfile } from '../test/standin';
import { createConversationsStore } from './conversationsStore';
import { DOCUMENT_SAVE_FAILED, hostedDocuments } from './hostedDocuments';
import { hostedProducts } from './hostedProducts';
import { NOTE_CHANGED_ELSEWHERE, NoteChangedElsewhere } from './noteVersions';
import { plainFileStorage } from './plainFileStorage';
import { NO_TASK_LIST, tasksStore, TASKS_CHANGED_EVENT } from './tasksStore';

/** Signs a new member up on the page's client, with a profile row; answers their id. */
async function signUpMember(): Promise<string> {
  return (await signUpAccount()).id;
}

async function signUpAccount(): Promise<{ id: string; email: string }> {
  await supabase.auth.signOut().catch(() => undefined);
  return signUpWithProfile(supabase, 'ws');
}

describe.skipIf(!backendUrl || !anonKey)('hosted stores against the hosted backend', () => {
  let member: string;
  beforeEach(async () => {
    useBuildSettings({ SUPABASE_URL: backendUrl, SUPABASE_ANON_KEY: anonKey, AUTH_EMAIL_DOMAIN: emailDomain });
    resetSupabaseClient();
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    member = await signUpMember();
  });

  it('writes, reads, lists, renames, moves and deletes documents by path and id', async () => {
    await hostedDocuments.writeDocumentByPath('app-1', 'docs\\Sub\\Note.md', 'first');
    await hostedDocuments.writeDocumentByPath('app-1', 'docs/Sub/Note.md', 'second');
    await hostedDocuments.writeDocumentByPath('app-1', 'docs/Plan.md', 'plan');
    await expect(hostedDocuments.readDocumentByPath('app-1', '/docs/Sub/Note.md')).resolves.toBe('second');
    await expect(hostedDocuments.readDocumentByPath('app-1', 'docs/None.md')).rejects.toThrow('Document not found');

    const listed = await hostedDocuments.listDocuments(['app-1']);
    expect(listed.map((e) => [e.relative_path, e.filename, e.in_subfolder, e.folder])).toEqual([
      ['docs/Plan.md', 'Plan', false, undefined],
      ['docs/Sub/Note.md', 'Note', true, 'Sub'],
    ]);
    expect(listed[0].modified_at).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    const noteId = listed[1].supabase_document_id ?? '';

    const byId = await hostedDocuments.fetchDocumentById(noteId);
    expect(byId).toMatchObject({ id: noteId, user_id: member, product_id: 'app-1', relative_path: 'docs/Sub/Note.md', title: 'Note', content: 'second' });
    await hostedDocuments.updateDocument(noteId, { title: 'Renamed' });
    const updated = await hostedDocuments.fetchDocumentById(noteId);
    expect(updated).toMatchObject({ title: 'Renamed', relative_path: 'docs/Sub/Note.md', content: 'second' });
    expect(updated!.updated_at > byId!.updated_at).toBe(true);

    await expect(hostedDocuments.renameDocumentByPath('app-1', 'docs/Sub/Note.md', 'docs/Plan.md')).rejects.toThrow('That app already has a doc named Plan.');
    await hostedDocuments.renameDocumentByPath('app-1', 'docs/Sub/Note.md', 'docs/Idea.md');
    await expect(hostedDocuments.fetchDocumentByPath('app-1', 'docs/Sub/Note.md')).resolves.toBeNull();
    await expect(hostedDocuments.fetchDocumentByPath('app-1', 'docs/Idea.md')).resolves.toMatchObject({ id: noteId, title: 'Idea' });

    await hostedDocuments.writeDocumentByPath('app-2', 'docs/Plan.md', 'other plan');
    const plan = await hostedDocuments.fetchDocumentByPath('app-1', 'docs/Plan.md');
    await expect(hostedDocuments.moveDocumentToProduct(plan!.id, 'app-2')).rejects.toThrow('That app already has a doc named Plan.');
    await hostedDocuments.moveDocumentToProduct(noteId, ' app-2 ');
    await expect(hostedDocuments.fetchDocumentByPath('app-2', 'docs/Idea.md')).resolves.toMatchObject({ id: noteId });

    await hostedDocuments.deleteDocumentByPath('app-1', 'docs/Plan.md');
    await hostedDocuments.deleteDocumentByPath('app-1', 'docs/Plan.md');
    await hostedDocuments.deleteDocument(noteId);
    expect((await hostedDocuments.listDocuments([])).map((e) => e.relative_path)).toEqual(['docs/Plan.md']);
  });

  it('stores a document at a long path, one row per path, and refuses a path past 4,096 bytes', async () => {
    // Long enough that the path's own index entry would not fit; differing only at the end.
    const long = (end: string) => `docs/${'ä'.repeat(20)}${'segment/'.repeat(436)}${end}.md`;
    const [first, second] = [long('A'), long('B')];
    expect(first.length).toBeGreaterThan(3_500);
    await hostedDocuments.writeDocumentByPath('app-1', first, 'one');
    await hostedDocuments.writeDocumentByPath('app-1', first, 'two');
    await expect(hostedDocuments.insertDocumentIfAbsent('app-1', first, 'three')).resolves.toBe(false);
    await expect(hostedDocuments.insertDocumentIfAbsent('app-1', second, 'other')).resolves.toBe(true);
    await expect(hostedDocuments.readDocumentByPath('app-1', first)).resolves.toBe('two');
    await expect(hostedDocuments.readDocumentByPath('app-1', second)).resolves.toBe('other');
    expect((await hostedDocuments.listDocuments(['app-1'])).map((e) => e.relative_path).sort()).toEqual([first, second]);

    const tooLong = `docs/${'é'.repeat(2_044)}x.md`;
    expect(new TextEncoder().encode(tooLong).length).toBe(4_097);
    await expect(hostedDocuments.writeDocumentByPath('app-1', tooLong, 'x')).rejects.toThrow("That doc's path is too long: at most 4,096 bytes.");
    await expect(hostedDocuments.writeDocumentByPath('app-1', `docs/${'é'.repeat(2_044)}.md`, 'x')).resolves.toBe('1');
  });

  it('writes, finds, renames and deletes documents at the longest non-ASCII paths', async () => {
    // Percent-encoded in an address, each of these is about 12 KB: too long to travel as a filter.
    const paths = [
      ['three-byte characters', `docs/ab${'€'.repeat(1_362)}.md`, `docs/cd${'€'.repeat(1_362)}.md`],
      ['CJK characters', `docs/${'漢'.repeat(1_362)}`, `docs/${'字'.repeat(1_362)}`],
    ];
    for (const [name, path, renamed] of paths) {
      expect(new TextEncoder().encode(path).length, name).toBeGreaterThanOrEqual(4_091);
      expect(new TextEncoder().encode(path).length, name).toBeLessThanOrEqual(4_096);
      await hostedDocuments.writeDocumentByPath('app-1', path, 'one');
      await hostedDocuments.writeDocumentByPath('app-1', path, 'two');
      await expect(hostedDocuments.readDocumentByPath('app-1', path), name).resolves.toBe('two');
      const found = await hostedDocuments.fetchDocumentByPath('app-1', path);
      expect(found, name).toMatchObject({ relative_path: path, content: 'two' });
      await expect(hostedDocuments.insertDocumentIfAbsent('app-1', path, 'three'), name).resolves.toBe(false);

      await hostedDocuments.writeDocumentByPath('app-1', renamed, 'taken');
      await expect(hostedDocuments.renameDocumentByPath('app-1', path, renamed), name).rejects.toThrow(/^That app already has a doc named /);
      await hostedDocuments.deleteDocumentByPath('app-1', renamed);
      await hostedDocuments.renameDocumentByPath('app-1', path, renamed);
      await expect(hostedDocuments.fetchDocumentByPath('app-1', path), name).resolves.toBeNull();
      await expect(hostedDocuments.fetchDocumentByPath('app-1', renamed), name).resolves.toMatchObject({ id: found!.id, content: 'two' });

      await hostedDocuments.writeDocumentByPath('app-2', path, 'elsewhere');
      await expect(hostedDocuments.moveDocumentToProduct(found!.id, 'app-2'), name).resolves.toBeUndefined();
      await hostedDocuments.renameDocumentByPath('app-2', renamed, `docs/${name}.md`);
      await expect(hostedDocuments.moveDocumentToProduct(found!.id, 'app-1'), name).resolves.toBeUndefined();
      await hostedDocuments.renameDocumentByPath('app-1', `docs/${name}.md`, path);
      await expect(hostedDocuments.moveDocumentToProduct(found!.id, 'app-2'), name).rejects.toThrow(/^That app already has a doc named /);

      await hostedDocuments.deleteDocumentByPath('app-1', path);
      await hostedDocuments.deleteDocumentByPath('app-2', path);
      await expect(hostedDocuments.fetchDocumentByPath('app-1', path), name).resolves.toBeNull();
    }
    expect(await hostedDocuments.listDocuments([])).toEqual([]);
  });

  it('finds the pseudo product\'s documents under either id', async () => {
    await hostedDocuments.writeDocumentByPath('LLM', 'docs/Prompt.md', 'a');
    await hostedDocuments.writeDocumentByPath('__zorva_llm_standalone__', 'docs/Other.md', 'b');
    await expect(hostedDocuments.fetchDocumentByPath('__zorva_llm_standalone__', 'docs/Prompt.md')).resolves.toMatchObject({ content: 'a' });
    await expect(hostedDocuments.fetchDocumentByPath('LLM', 'docs/Other.md')).resolves.toMatchObject({ content: 'b' });
  });

  it('shows a member nothing of another member\'s documents and products', async () => {
    const owner = await signUpAccount();
    await hostedDocuments.writeDocumentByPath('app-1', 'docs/Secret.md', 'mine');
    const secret = await hostedDocuments.fetchDocumentByPath('app-1', 'docs/Secret.md');
    await hostedProducts.createProduct('Private app');
    await signUpMember();
    await expect(hostedDocuments.fetchDocumentById(secret!.id)).resolves.toBeNull();
    await expect(hostedDocuments.listDocuments([])).resolves.toEqual([]);
    await expect(hostedProducts.listProducts()).resolves.toEqual([]);
    // Another member's row matches no update: that save stored nothing, and says so.
    await expect(hostedDocuments.updateDocument(secret!.id, { content: 'stolen' })).rejects.toThrow(DOCUMENT_SAVE_FAILED);
    await hostedDocuments.deleteDocument(secret!.id);
    // Back as the owner: the row is as it was.
    await supabase.auth.signOut();
    const signedIn = await supabase.auth.signInWithPassword({ email: owner.email, password: 'correct-horse-9' });
    expect(signedIn.error).toBeNull();
    await expect(hostedDocuments.fetchDocumentById(secret!.id)).resolves.toMatchObject({ content: 'mine', user_id: owner.id });
    expect(await hostedProducts.listProducts()).toHaveLength(1);
  });

  it('saves a document only over the version it was edited from', async () => {
    const version = await hostedDocuments.writeDocumentByPath('app-1', 'docs/Twin.md', 'start');
    const loaded = (await hostedDocuments.fetchDocumentByPath('app-1', 'docs/Twin.md'))!;
    expect(loaded).toMatchObject({ content: 'start', version });
    // Two editors loaded the same version: the first save lands, the second is refused with what is stored.
    const next = await hostedDocuments.updateDocument(loaded.id, { content: 'left' }, loaded.version);
    expect(next).not.toBe(loaded.version);
    const refused = hostedDocuments.updateDocument(loaded.id, { content: 'right' }, loaded.version);
    await expect(refused).rejects.toBeInstanceOf(NoteChangedElsewhere);
    await expect(refused).rejects.toMatchObject({ message: NOTE_CHANGED_ELSEWHERE, current: { content: 'left', version: next } });
    await expect(hostedDocuments.writeDocumentByPath('app-1', 'docs/Twin.md', 'right', loaded.version)).rejects.toBeInstanceOf(NoteChangedElsewhere);
    // A rename moves no version: the editor that saved goes on from its own.
    await hostedDocuments.updateDocument(loaded.id, { title: 'Renamed' });
    await expect(hostedDocuments.updateDocument(loaded.id, { content: 'left again' }, next)).resolves.not.toBe(next);
    await expect(hostedDocuments.readDocumentByPath('app-1', 'docs/Twin.md')).resolves.toBe('left again');
    // Gone meanwhile: refused, and not made again by a save.
    await hostedDocuments.deleteDocument(loaded.id);
    await expect(hostedDocuments.writeDocumentByPath('app-1', 'docs/Twin.md', 'back', next)).rejects.toMatchObject({ current: null });
    await expect(hostedDocuments.fetchDocumentByPath('app-1', 'docs/Twin.md')).resolves.toBeNull();
    // Without a version too, a save of a row gone meanwhile stored nothing: it fails as a save.
    await expect(hostedDocuments.updateDocument(loaded.id, { content: 'back' })).rejects.toThrow(DOCUMENT_SAVE_FAILED);
    await expect(hostedDocuments.updateDocument(loaded.id, { title: 'Back' })).rejects.toThrow(DOCUMENT_SAVE_FAILED);
  });

  it('creates, lists and saves products, keeping created_at', async () => {
    const made = await hostedProducts.createProduct(' Ledger ', { phase: 'idea' });
    const [listed] = await hostedProducts.listProducts();
    expect(listed).toMatchObject({ id: made.id, name: 'Ledger', phase: 'idea', visibility: 'PRIVATE', created_at: made.created_at });
    await hostedProducts.upsertProduct({ ...listed, name: 'Ledger 2', created_at: '2000-01-01T00:00:00.000Z' });
    const again = await hostedProducts.readProduct(made.id);
    expect(again).toMatchObject({ name: 'Ledger 2', created_at: made.created_at });
    expect(await hostedProducts.listProducts()).toHaveLength(1);
  });

  it('adds recalls as cards at the top of a new product\'s first list, retiring FEEDBACK', async () => {
    const product = await hostedProducts.createProduct('Tasks app');
    const lists = await tasksStore.listTaskColumns(product.id);
    expect(lists.map((l) => [l.name, l.position, l.is_system])).toEqual([
      ['To do', 0, true],
      ['In progress', 1, true],
      ['Done', 2, true],
    ]);
    const feedback = await supabase
      .from('task_columns')
      .insert({ user_id: member, product_id: product.id, name: 'FEEDBACK', is_system: true, position: -5 })
      .select('id')
      .single();
    expect(feedback.error).toBeNull();
    const old = await tasksStore.createWorkspaceTask(product.id, feedback.data!.id, 'old feedback', { priority: 'high' });
    expect(old).toMatchObject({ position: 0, priority: 'high', status: 'to_do', author_user_id: member });

    const seen: unknown[] = [];
    const listener = (event: Event) => seen.push((event as CustomEvent).detail);
    window.addEventListener(TASKS_CHANGED_EVENT, listener);
    try {
      const added = await tasksStore.addRecallAsTask(product.id, ' from recall ', 1700000000000);
      await tasksStore.addRecallAsTask(product.id, 'second');
      expect(added).toMatchObject({ text: 'from recall', sourceRecalledAt: 1700000000000 });
    } finally {
      window.removeEventListener(TASKS_CHANGED_EVENT, listener);
    }
    expect(seen).toEqual([{ productId: product.id }, { productId: product.id }]);

    const after = await tasksStore.listTaskColumns(product.id);
    expect(after.map((l) => l.name)).toEqual(['To do', 'In progress', 'Done']);
    const { data: cards } = await supabase.from('workspace_tasks').select('title,position,column_id,source_recalled_at').eq('product_id', product.id).order('position');
    expect(cards).toEqual([
      { title: 'second', position: -2, column_id: after[0].id, source_recalled_at: null },
      { title: 'from recall', position: -1, column_id: after[0].id, source_recalled_at: 1700000000000 },
      { title: 'old feedback', position: 0, column_id: after[0].id, source_recalled_at: null },
    ]);
    await expect(tasksStore.addRecallAsTask('no-such-product', 'x')).rejects.toThrow(NO_TASK_LIST);
  });

  it('saves hosted conversations keeping created_at, and deletes them', async () => {
    const conversations = createConversationsStore(plainFileStorage);
    await conversations.saveAIChat({ productId: 'app-1', id: 'c1', title: 'One', messages: [{ role: 'user', content: 'hi' }], chats_to_remember: ['a'] });
    const read = () => supabase.from('ai_conversations').select('*').eq('conversation_id', 'c1');
    const first = (await read()).data![0];
    expect(first).toMatchObject({ user_id: member, product_id: 'app-1', title: 'One', messages: [{ role: 'user', content: 'hi' }], chats_to_remember: ['a'], starred: false });
    await conversations.saveAIChat({ product_id: 'app-1', conversation_id: 'c1', title: 'Two', messages: [], starred: true });
    const second = (await read()).data!;
    expect(second).toHaveLength(1);
    expect(second[0]).toMatchObject({ title: 'Two', starred: true, created_at: first.created_at });
    await conversations.deleteAIChat('c1');
    expect((await read()).data).toEqual([]);
  });
});
