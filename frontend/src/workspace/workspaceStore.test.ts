// One table of store operations, run on each place the data can live: workspace files (no member
// signed in), the hosted tables through an in-memory client, and the hosted tables of a real
// backend (only when ZORVA_BACKEND_URL and ZORVA_BACKEND_ANON_KEY are set, as scripts/with-standin
// does). Files outside docs/, the save dialog and conversation files are the workspace's in
// every case.
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { resetSupabaseClient, supabase } from '../backend';
import { createFakeBridge, type FakeBridge } from '../shell/testing/fakeBridge';
import { attachMemoryFs, type MemoryFs } from '../shell/testing/memoryFs';
import { useBuildSettings } from '../test/settings';
import { anonKey, backendUrl, emailDomain, signUpWithProfile } from '../test/standin';
import { createConversationsStore } from './conversationsStore';
import { DOCS_MIGRATED_KEY } from './documentsMigration';
import { hostedAccess, type HostedAccess } from './hostedAccess';
import { createHostedDocuments, type ProductFileEntry } from './hostedDocuments';
import { createHostedProducts } from './hostedProducts';
import { setWorkspacePath } from './localState';
import { createPlainFileStorage } from './plainFileStorage';
import { createTasksStore, type TasksStore } from './tasksStore';
import { createFakeHostedClient, DOCUMENTS_TABLE } from './testing/fakeHostedClient';
import { PRODUCT_STATS_CHANGED_EVENT, createWorkspaceStore, type WorkspaceStore } from './workspaceStore';

const ROOT = '/home/u/Documents/ZORVA';
const STORAGE_ROOT = '/home/u/.zorva';

type Place = 'plain' | 'hosted';

interface Context {
  place: Place;
  store: WorkspaceStore;
  tasks: TasksStore;
  fs: MemoryFs;
  fake: FakeBridge;
  events: string[];
  /** What the save dialog answers next (null: cancelled), and the options it was opened with. */
  dialog: { answer: string | null; opened: unknown[] };
  /** The access the stores use; hosted contexts also reach the client through it. */
  access: HostedAccess;
  member: string | null;
}

/** The native product commands, over the same memory file system, under the storage root. */
function handleProductCommands(fake: FakeBridge, fs: MemoryFs) {
  const file = (args: Record<string, unknown>) => `${STORAGE_ROOT}/products/${args.productId}/${String(args.relativePath).replace(/\\/g, '/').replace(/^\/+/, '')}`;
  fake.handle('product_resolve_path', (args) => file(args));
  fake.handle('product_write_binary', (args) => {
    fs.write(file(args), atob(String(args.base64Content)));
    return String(args.relativePath).replace(/\\/g, '/').replace(/^\/+/, '');
  });
  fake.handle('product_delete_file', (args) => {
    fs.files.delete(file(args));
    return null;
  });
}

async function workspaceFiles() {
  const fake = createFakeBridge();
  const fs = attachMemoryFs(fake);
  handleProductCommands(fake, fs);
  const dialog: Context['dialog'] = { answer: null, opened: [] };
  fake.handle('plugin:dialog|save', ({ options }) => {
    dialog.opened.push(options);
    return dialog.answer;
  });
  const storage = createPlainFileStorage(fake.shell);
  await storage.initWorkspace(ROOT);
  return { fake, fs, dialog, storage };
}

async function makeContext(place: Place, access: HostedAccess, member: string | null): Promise<Context> {
  const { fake, fs, dialog, storage } = await workspaceFiles();
  const events: string[] = [];
  const store = createWorkspaceStore(storage, {
    access,
    documents: createHostedDocuments(access),
    products: createHostedProducts(access, storage.getWorkspacePath),
    conversations: createConversationsStore(storage, access, storage.getWorkspacePath),
    dispatch: (event) => events.push(event.type),
  });
  const tasks = createTasksStore(access, () => undefined);
  return { place, store, tasks, fs, fake, events, dialog, access, member };
}

async function signUpMember(): Promise<string> {
  await supabase.auth.signOut().catch(() => undefined);
  return (await signUpWithProfile(supabase, 'st')).id;
}

const places: { name: string; place: Place; enabled: boolean; setup: () => Promise<Context> }[] = [
  {
    name: 'workspace files',
    place: 'plain',
    enabled: true,
    setup: () => makeContext('plain', { configured: () => false, client: () => { throw new Error('no backend'); }, currentUserId: async () => null }, null),
  },
  {
    name: 'hosted tables (in memory)',
    place: 'hosted',
    enabled: true,
    setup: () => {
      const hosted = createFakeHostedClient({
        documents: DOCUMENTS_TABLE,
        workspace_product_settings: { unique: [['user_id', 'product_id']] },
      });
      return makeContext('hosted', { configured: () => true, client: () => hosted.client, currentUserId: async () => 'member-a' }, 'member-a');
    },
  },
  {
    name: 'hosted tables (backend)',
    place: 'hosted',
    enabled: Boolean(backendUrl && anonKey),
    setup: async () => {
      useBuildSettings({ SUPABASE_URL: backendUrl, SUPABASE_ANON_KEY: anonKey, AUTH_EMAIL_DOMAIN: emailDomain });
      resetSupabaseClient();
      const member = await signUpMember();
      return makeContext('hosted', hostedAccess, member);
    },
  },
];

const common = (entries: ProductFileEntry[]) =>
  entries
    .map(({ filename, relative_path, in_subfolder, folder }) => ({ filename, relative_path, in_subfolder, folder }))
    .sort((a, b) => (a.relative_path < b.relative_path ? -1 : 1));

interface Case {
  name: string;
  only?: Place;
  run: (ctx: Context) => Promise<void>;
}

const cases: Case[] = [
  {
    name: 'writes, reads and lists documents with their names and folders',
    run: async ({ store, events }) => {
      await store.writeProductFile('app-1', 'docs\\Sub\\Note.md', 'first');
      await store.writeProductFile('app-1', 'docs/Sub/Note.md', 'second');
      await store.writeProductFile('app-1', 'docs/x/Idea_md', 'idea');
      await store.writeProductFile('app-1', 'docs/Plan.md', 'plan');
      await expect(store.readProductFile('app-1', 'docs/Sub/Note.md')).resolves.toBe('second');
      expect(common(await store.listProductFiles('app-1'))).toEqual([
        { filename: 'Plan', relative_path: 'docs/Plan.md', in_subfolder: false, folder: undefined },
        { filename: 'Note', relative_path: 'docs/Sub/Note.md', in_subfolder: true, folder: 'Sub' },
        { filename: 'Idea', relative_path: 'docs/x/Idea_md', in_subfolder: true, folder: 'x' },
      ]);
      expect(await store.listProductFiles('app-2')).toEqual([]);
      expect(events.filter((e) => e === PRODUCT_STATS_CHANGED_EVENT)).toHaveLength(4);
    },
  },
  {
    name: 'deletes a document; deleting it again succeeds and brings nothing back',
    run: async ({ store, events }) => {
      await store.writeProductFile('app-1', 'docs/Gone.md', 'x');
      await store.deleteProductFile('app-1', 'docs/Gone.md');
      await store.deleteProductFile('app-1', 'docs/Gone.md');
      await expect(store.readProductFile('app-1', 'docs/Gone.md')).rejects.toThrow();
      expect(await store.listProductFiles('app-1')).toEqual([]);
      expect(events).toEqual([PRODUCT_STATS_CHANGED_EVENT, PRODUCT_STATS_CHANGED_EVENT, PRODUCT_STATS_CHANGED_EVENT]);
    },
  },
  {
    name: 'renames a document to a free path only',
    run: async ({ store }) => {
      await store.writeProductFile('app-1', 'docs/A.md', 'a');
      await store.writeProductFile('app-1', 'docs/B.md', 'b');
      await expect(store.renameProductFile('app-1', 'docs/A.md', 'docs/B.md')).rejects.toThrow('That app already has a doc named B.');
      await expect(store.readProductFile('app-1', 'docs/B.md')).resolves.toBe('b');
      await store.renameProductFile('app-1', 'docs/A.md', 'docs/Sub/C.md');
      await expect(store.readProductFile('app-1', 'docs/Sub/C.md')).resolves.toBe('a');
      await expect(store.readProductFile('app-1', 'docs/A.md')).rejects.toThrow();
      expect(common(await store.listProductFiles('app-1')).map((e) => [e.filename, e.relative_path])).toEqual([
        ['B', 'docs/B.md'],
        ['C', 'docs/Sub/C.md'],
      ]);
    },
  },
  {
    name: 'moves a note to another product, refusing one that holds a note of that name',
    run: async ({ store }) => {
      await store.writeProductFile('app-1', 'docs/Plan.md', 'mine');
      await store.writeProductFile('app-2', 'docs/Plan.md', 'theirs');
      await expect(store.moveProductFileToProduct('app-1', 'docs/Plan.md', 'app-2')).rejects.toThrow('That app already has a doc named Plan.');
      await expect(store.readProductFile('app-2', 'docs/Plan.md')).resolves.toBe('theirs');
      await expect(store.readProductFile('app-1', 'docs/Plan.md')).resolves.toBe('mine');
      await store.moveProductFileToProduct('app-1', 'docs/Plan.md', 'app-3');
      await expect(store.readProductFile('app-3', 'docs/Plan.md')).resolves.toBe('mine');
      expect(await store.listProductFiles('app-1')).toEqual([]);
    },
  },
  {
    name: 'reads a missing hosted document as "Document not found"',
    only: 'hosted',
    run: async ({ store }) => {
      await expect(store.readProductFile('app-1', 'docs/None.md')).rejects.toThrow('Document not found');
    },
  },
  {
    name: 'titles a hosted document from its path, "Untitled" when nothing is left',
    only: 'hosted',
    run: async ({ store }) => {
      await store.writeProductFile('app-1', 'docs\\Sub\\Note.md', 'n');
      await store.writeProductFile('app-1', 'docs/.md', 'u');
      await expect(store.fetchDocumentByPath('app-1', 'docs/Sub/Note.md')).resolves.toMatchObject({ title: 'Note', relative_path: 'docs/Sub/Note.md' });
      await expect(store.fetchDocumentByPath('app-1', 'docs/.md')).resolves.toMatchObject({ title: 'Untitled' });
    },
  },
  {
    name: 'finds the pseudo product\'s documents under either of its ids',
    only: 'hosted',
    run: async ({ store }) => {
      await store.writeProductFile('LLM', 'docs/Prompt.md', 'a');
      await store.writeProductFile('__zorva_llm_standalone__', 'docs/Other.md', 'b');
      await expect(store.readProductFile('__zorva_llm_standalone__', 'docs/Prompt.md')).resolves.toBe('a');
      await expect(store.readProductFile('LLM', 'docs/Other.md')).resolves.toBe('b');
    },
  },
  {
    name: 'keeps files outside docs/ in the workspace, and deleting one removes that file',
    run: async ({ store, fs }) => {
      await store.writeProductFile('app-1', 'saved/Draft.md', 'draft');
      expect(fs.read(`${ROOT}/products/app-1/saved/Draft.md`)).toBe('draft');
      await expect(store.readProductFile('app-1', '/saved/Draft.md')).resolves.toBe('draft');
      fs.write(`${STORAGE_ROOT}/products/app-1/saved/Draft.md`, 'native copy');
      await store.deleteProductFile('app-1', 'saved/Draft.md');
      expect(fs.exists(`${ROOT}/products/app-1/saved/Draft.md`)).toBe(false);
      expect(fs.exists(`${STORAGE_ROOT}/products/app-1/saved/Draft.md`)).toBe(false);
      await expect(store.readProductFile('app-1', 'saved/Draft.md')).rejects.toThrow();
      await store.deleteProductFile('app-1', 'saved/Draft.md');
    },
  },
  {
    name: 'writes attachments and resolves them through the product commands',
    run: async ({ store, fs }) => {
      await expect(store.writeProductBinary('app-1', '\\attachments\\p.png', btoa('PNG'))).resolves.toBe('attachments/p.png');
      await expect(store.resolveProductPath('app-1', 'attachments/p.png')).resolves.toBe(`${STORAGE_ROOT}/products/app-1/attachments/p.png`);
      expect(fs.read(`${STORAGE_ROOT}/products/app-1/attachments/p.png`)).toBe('PNG');
    },
  },
  {
    name: 'saves a note only over the version it was edited from',
    run: async ({ store }) => {
      await store.writeProductFile('app-1', 'docs/Twin.md', 'start');
      const loaded = await store.readProductNote('app-1', 'docs/Twin.md');
      expect(loaded.content).toBe('start');
      const next = await store.writeProductFile('app-1', 'docs/Twin.md', 'left', loaded.version);
      expect(next).not.toBe(loaded.version);
      // A second save from the version both editors loaded finds the note moved on.
      await expect(store.writeProductFile('app-1', 'docs/Twin.md', 'right', loaded.version)).rejects.toMatchObject({
        name: 'NoteChangedElsewhere',
        current: { content: 'left', version: next },
      });
      // Two saves from one version at the same moment (the two panes): exactly one lands.
      const both = await Promise.allSettled(['one', 'two'].map((text) => store.writeProductFile('app-1', 'docs/Twin.md', text, next)));
      const landed = both.flatMap((result, at) => (result.status === 'fulfilled' ? [['one', 'two'][at]] : []));
      expect(landed).toHaveLength(1);
      const now = await store.readProductNote('app-1', 'docs/Twin.md');
      expect(now.content).toBe(landed[0]);
      // Gone meanwhile: refused, and not made again by the save.
      await store.deleteProductFile('app-1', 'docs/Twin.md');
      await expect(store.writeProductFile('app-1', 'docs/Twin.md', 'back', now.version)).rejects.toMatchObject({ current: null });
      await expect(store.readProductFile('app-1', 'docs/Twin.md')).rejects.toThrow();
    },
  },
  {
    name: 'never writes a save over another writer that lands while it runs',
    only: 'plain',
    run: async ({ store, fs, fake }) => {
      await store.writeProductFile('app-1', 'docs/Race.md', 'start');
      const loaded = await store.readProductNote('app-1', 'docs/Race.md');
      const file = [...fs.files.keys()].find((path) => path.endsWith('/docs/Race.md')) ?? '';
      // Another window or instance saves the note right after the first file call of this save.
      const invoke = fake.bridge.invoke;
      let landed = false;
      fake.bridge.invoke = async (cmd, args) => {
        const answer = await invoke(cmd, args);
        if (!landed && (args as Record<string, unknown> | undefined)?.path === file) {
          landed = true;
          fs.write(file, 'outside');
        }
        return answer;
      };
      const saved = await store.writeProductFile('app-1', 'docs/Race.md', 'mine', loaded.version).then(
        () => 'saved',
        (error: unknown) => error,
      );
      expect(landed).toBe(true);
      // The save either came first (and the other writer's text is on top of it) or was refused
      // with that text: the other writer's text is never lost.
      expect(fs.read(file)).toBe('outside');
      if (saved !== 'saved') expect(saved).toMatchObject({ name: 'NoteChangedElsewhere', current: { content: 'outside' } });
    },
  },
  {
    name: 'saves a note through the save dialog; a cancelled dialog writes nothing',
    run: async ({ store, dialog, fs }) => {
      await store.writeProductFile('app-1', 'docs/Plan.md', '# Plan\n');
      dialog.answer = '/home/u/out/Plan.txt';
      await store.exportNoteAsTxt('app-1', 'docs/Plan.md', 'Plan.md');
      await store.exportNoteAsTxt('app-1', 'docs/Plan.md', 'Plan.TXT', 'given');
      dialog.answer = '/home/u/out/Plan.md';
      await store.saveNoteAs('app-1', 'docs/Plan.md', 'Plan.md');
      expect(dialog.opened).toEqual([
        { title: 'Export as TXT', defaultPath: 'Plan.txt', filters: [{ name: 'Text', extensions: ['txt'] }] },
        { title: 'Export as TXT', defaultPath: 'Plan.txt', filters: [{ name: 'Text', extensions: ['txt'] }] },
        { title: 'Save note as', defaultPath: 'Plan.md', filters: [{ name: 'Markdown', extensions: ['md'] }] },
      ]);
      expect(fs.read('/home/u/out/Plan.txt')).toBe('given');
      expect(fs.read('/home/u/out/Plan.md')).toBe('# Plan\n');
      dialog.answer = null;
      await store.saveNoteAs('app-1', 'docs/Plan.md', 'Other.md');
      expect(fs.exists('/home/u/out/Other.md')).toBe(false);
    },
  },
  {
    name: 'refuses ids and paths that would reach outside the product folder',
    run: async ({ store, fs }) => {
      for (const [productId, path] of [
        ['..', 'saved/x.md'],
        ['a/b', 'saved/x.md'],
        ['', 'saved/x.md'],
        ['app-1', '../../settings.json'],
        ['app-1', 'saved/../../../settings.json'],
        ['app-1', ''],
      ]) {
        await expect(store.writeProductFile(productId, path, 'x')).rejects.toThrow();
        await expect(store.deleteProductFile(productId, path)).rejects.toThrow();
      }
      await expect(store.renameProductFile('app-1', 'saved/a.md', '../../x.md')).rejects.toThrow();
      expect(fs.read(`${ROOT}/settings.json`)).not.toBe('x');
      expect(fs.exists(`${ROOT}/settings.json`)).toBe(true);
    },
  },
  {
    name: 'creates and lists products',
    run: async ({ store, place }) => {
      const made = await store.createProduct(' Ledger ', { phase: 'idea', category: 'tools' });
      expect(made).toMatchObject({ name: 'Ledger', phase: 'idea', category: 'tools', visibility: 'PRIVATE', tags: [] });
      const listed = await store.getProducts();
      expect(listed.find((p) => p.id === made.id)).toMatchObject({ name: 'Ledger', phase: 'idea', path: `${ROOT}/products/${made.id}` });
      if (place === 'plain') expect(made.id).toBe('ledger');
      else expect(made.id).toMatch(/^[0-9a-f-]{36}$/);
    },
  },
  {
    name: 'reads a hosted product record by its rules',
    only: 'hosted',
    run: async ({ store, access }) => {
      const record = { id: 'p-rules', folderName: ' alpha ', visibility: 'public', listing_platforms: ['Mac', 'web', 'web', 'tv'], tagline: 'Short' };
      await createHostedProducts(access, () => ROOT).upsertProduct(record as never);
      const read = (await store.getProducts()).find((p) => p.id === 'p-rules');
      expect(read).toMatchObject({
        name: 'alpha',
        phase: 'active',
        visibility: 'PRIVATE',
        listing_platforms: ['web', 'macos'],
        pitch: 'Short',
        icon_data_base64: null,
        path: `${ROOT}/products/p-rules`,
      });
    },
  },
  {
    name: 'copies workspace documents into the hosted table once, leaving existing rows unchanged',
    only: 'hosted',
    run: async ({ store, fs }) => {
      const product = await store.createProduct('Notes app');
      await store.writeProductFile(product.id, 'docs/Kept.md', 'hosted text');
      const before = await store.fetchDocumentByPath(product.id, 'docs/Kept.md');
      fs.write(`${ROOT}/products/${product.id}/docs/Kept.md`, 'workspace text');
      fs.write(`${ROOT}/products/${product.id}/docs/Sub/New.md`, 'new');
      fs.write(`${ROOT}/products/${product.id}/saved/Draft.txt`, 'draft');
      fs.write(`${ROOT}/products/${product.id}/docs/picture.png`, 'not a note');
      fs.write(`${ROOT}/products/${product.id}/docs/.hidden.md`, 'hidden');
      await expect(store.runDocumentsMigration([product])).resolves.toEqual({ added: 2, kept: 1 });
      expect(localStorage.getItem(DOCS_MIGRATED_KEY)).toBe('true');
      await expect(store.fetchDocumentByPath(product.id, 'docs/Kept.md')).resolves.toEqual(before);
      await expect(store.readProductFile(product.id, 'docs/Sub/New.md')).resolves.toBe('new');
      await expect(store.fetchDocumentByPath(product.id, 'saved/Draft.txt')).resolves.toMatchObject({ title: 'Draft', content: 'draft' });
      fs.write(`${ROOT}/products/${product.id}/docs/Later.md`, 'later');
      await expect(store.runDocumentsMigration([product])).resolves.toBeNull();
      await expect(store.fetchDocumentByPath(product.id, 'docs/Later.md')).resolves.toBeNull();
    },
  },
  {
    name: 'leaves the documents copy for later when it fails',
    only: 'hosted',
    run: async ({ store, fs }) => {
      const product = await store.createProduct('Notes app');
      fs.write(`${ROOT}/products/${product.id}/docs/A.md`, 'a');
      fs.failOn('fs_read_file', `${ROOT}/products/${product.id}/docs/A.md`, 'Permission denied (os error 13)');
      vi.spyOn(console, 'error').mockImplementation(() => undefined);
      await expect(store.runDocumentsMigration([product])).resolves.toBeNull();
      expect(localStorage.getItem(DOCS_MIGRATED_KEY)).toBeNull();
    },
  },
  {
    name: 'does not copy documents without a hosted backend',
    only: 'plain',
    run: async ({ store, fs }) => {
      fs.write(`${ROOT}/products/app-1/docs/A.md`, 'a');
      await expect(store.runDocumentsMigration([{ id: 'app-1' } as never])).resolves.toBeNull();
      expect(localStorage.getItem(DOCS_MIGRATED_KEY)).toBeNull();
    },
  },
  {
    name: 'files conversations by folder labels, keeping created_at',
    run: async ({ store }) => {
      await store.saveProductConversation('app-1', 'c1', 'One', [], { folder: 'Work' });
      await store.saveProductConversation('app-1', 'c2', 'Two', [], { folder: 'Work/A' });
      await store.saveProductConversation('app-1', 'c3', 'Three', [], { folder: 'Work/A/B' });
      const created = (await store.loadProductConversation('app-1', 'c2')).created_at;
      await store.conversationFolderRename('app-1', 'Work/A', 'Jobs');
      await expect(store.listProjectConversationFolders('app-1')).resolves.toEqual(['Jobs', 'Jobs/B', 'Work']);
      await store.conversationFolderMove('app-1', 'Jobs', 'Archive/');
      await expect(store.listProjectConversationFolders('app-1')).resolves.toEqual(['Archive/Jobs', 'Archive/Jobs/B', 'Work']);
      await store.conversationFolderDelete('app-1', 'Archive');
      await expect(store.listProjectConversationFolders('app-1')).resolves.toEqual(['Work']);
      expect((await store.loadProductConversation('app-1', 'c2')).created_at).toBe(created);
      await store.deleteProductConversation('app-1', 'c2.json');
      await expect(store.loadProductConversation('app-1', 'c2')).rejects.toThrow('Conversation not found');
      await expect(store.deleteProductConversation('app-1', '../c1')).rejects.toThrow('Invalid conversation id.');
    },
  },
  {
    name: 'puts cards from recalls at the top of the first list, retiring FEEDBACK',
    only: 'hosted',
    run: async ({ store, tasks, access, member }) => {
      const product = await store.createProduct('Tasks app');
      const client = access.client();
      let lists = await tasks.listTaskColumns(product.id);
      if (lists.length === 0) {
        // The in-memory tables have no seed trigger: the lists a new product gets are added here.
        for (const [position, name] of ['To do', 'In progress', 'Done'].entries()) {
          await client.from('task_columns').insert({ user_id: member, product_id: product.id, name, position, is_system: true });
        }
        lists = await tasks.listTaskColumns(product.id);
      }
      expect(lists.map((l) => [l.name, l.position])).toEqual([
        ['To do', 0],
        ['In progress', 1],
        ['Done', 2],
      ]);
      const feedback = await client
        .from('task_columns')
        .insert({ user_id: member, product_id: product.id, name: 'FEEDBACK', position: -5, is_system: true })
        .select('id')
        .single();
      const old = await tasks.createWorkspaceTask(product.id, String(feedback.data!.id), 'old');
      expect(old.position).toBe(0);
      const first = await tasks.addRecallAsTask(product.id, ' one ', 1700000000000);
      const second = await tasks.addRecallAsTask(product.id, 'two');
      expect([first.text, first.sourceRecalledAt, second.text, second.sourceRecalledAt]).toEqual(['one', 1700000000000, 'two', undefined]);
      const after = await tasks.listTaskColumns(product.id);
      expect(after.map((l) => l.name)).toEqual(['To do', 'In progress', 'Done']);
      const cards = await client.from('workspace_tasks').select('id,title,position,column_id').eq('product_id', product.id).order('position');
      expect((cards.data ?? []).map((c) => [c.title, c.position, c.column_id])).toEqual([
        ['two', -2, after[0].id],
        ['one', -1, after[0].id],
        ['old', 0, after[0].id],
      ]);
      await client.from('workspace_tasks').delete().eq('id', (cards.data ?? [])[2].id);
      await client.from('workspace_tasks').delete().eq('id', (cards.data ?? [])[0].id);
      const third = await tasks.createWorkspaceTask(product.id, after[0].id, 'three');
      expect(third.position).toBe(-2);
    },
  },
  {
    name: 'keeps a FEEDBACK list that is the only list, adding the card to it',
    only: 'hosted',
    run: async ({ tasks, access, member }) => {
      const product = `only-feedback-${Math.random().toString(36).slice(2)}`;
      const client = access.client();
      await client.from('workspace_product_settings').upsert({ user_id: member, product_id: product, metadata: {} }, { onConflict: 'user_id,product_id' });
      const seeded = await tasks.listTaskColumns(product);
      for (const list of seeded) await client.from('task_columns').delete().eq('id', list.id);
      await client.from('task_columns').insert({ user_id: member, product_id: product, name: 'Feedback ', position: 0, is_system: true });
      const added = await tasks.addRecallAsTask(product, 'kept');
      const lists = await tasks.listTaskColumns(product);
      expect(lists.map((l) => l.name)).toEqual(['Feedback ']);
      const card = await client.from('workspace_tasks').select('column_id').eq('id', added.id).single();
      expect(card.data?.column_id).toBe(lists[0].id);
    },
  },
];

describe.each(places.filter((p) => p.enabled))('store operations on $name', ({ place, setup }) => {
  let ctx: Context;
  beforeEach(async () => {
    localStorage.clear();
    setWorkspacePath(null);
    vi.spyOn(console, 'info').mockImplementation(() => undefined);
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    ctx = await setup();
  });

  for (const c of cases) {
    it.skipIf(c.only !== undefined && c.only !== place)(c.name, () => c.run(ctx));
  }
});

describe('a sign-in state that cannot be read', () => {
  // The backend unreachable: the member's id cannot be asked for.
  const unreachable = (): HostedAccess => ({
    configured: () => true,
    client: () => {
      throw new TypeError('Failed to fetch');
    },
    currentUserId: () => Promise.reject(new TypeError('Failed to fetch')),
  });
  const operations: { name: string; run: (store: WorkspaceStore) => Promise<unknown> }[] = [
    { name: 'writing', run: (store) => store.writeProductFile('app-1', 'docs/Plan.md', 'typed offline') },
    { name: 'reading', run: (store) => store.readProductFile('app-1', 'docs/Plan.md') },
    { name: 'deleting', run: (store) => store.deleteProductFile('app-1', 'docs/Plan.md') },
    { name: 'renaming', run: (store) => store.renameProductFile('app-1', 'docs/Plan.md', 'docs/Other.md') },
  ];
  it.each(operations)('fails $name a docs/ document with the reason and leaves the workspace file alone', async ({ run }) => {
    localStorage.clear();
    setWorkspacePath(null);
    const ctx = await makeContext('hosted', unreachable(), null);
    const file = `${ROOT}/products/app-1/docs/Plan.md`;
    ctx.fs.write(file, 'a local copy');
    await expect(run(ctx.store)).rejects.toThrow('Failed to fetch');
    expect(ctx.fs.read(file)).toBe('a local copy');
    expect(ctx.fs.read(`${ROOT}/products/app-1/docs/Other.md`)).toBeUndefined();
  });
});
