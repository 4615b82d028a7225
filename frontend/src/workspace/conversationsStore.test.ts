import { beforeEach, describe, expect, it, vi } from 'vitest';
import { createFakeBridge } from '../shell/testing/fakeBridge';
import { attachMemoryFs, type MemoryFs } from '../shell/testing/memoryFs';
import {
  CHAT_IDS_REQUIRED,
  CHATS_NOT_CONFIGURED,
  CHATS_SIGN_IN,
  MISSING_CHAT_TABLES,
  chatErrorMessage,
  createConversationsStore,
  type ConversationsStore,
} from './conversationsStore';
import type { HostedAccess } from './hostedAccess';
import { setWorkspacePath } from './localState';
import { createPlainFileStorage } from './plainFileStorage';
import { createFakeHostedClient, type FakeHostedClient } from './testing/fakeHostedClient';

const ROOT = '/home/u/Documents/ZORVA';
const CHATS = `${ROOT}/products/app-1/ai-chats`;
const MEMBER = 'member-a';

let fs: MemoryFs;
let hosted: FakeHostedClient;
let store: ConversationsStore;
let state: { configured: boolean; member: string | null };

beforeEach(async () => {
  const fake = createFakeBridge();
  fs = attachMemoryFs(fake);
  const storage = createPlainFileStorage(fake.shell);
  vi.spyOn(console, 'info').mockImplementation(() => undefined);
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  await storage.initWorkspace(ROOT);
  hosted = createFakeHostedClient();
  state = { configured: true, member: MEMBER };
  const access: HostedAccess = { configured: () => state.configured, client: () => hosted.client, currentUserId: async () => state.member };
  store = createConversationsStore(storage, access);
});

const stored = (id: string) => JSON.parse(fs.read(`${CHATS}/${id}.json`) ?? 'null');

async function seedFolders(folders: Record<string, string | undefined>) {
  for (const [id, folder] of Object.entries(folders)) {
    await store.saveProductConversation('app-1', id, id, [], folder === undefined ? {} : { folder });
  }
}

async function foldersById(): Promise<Record<string, string | undefined>> {
  const out: Record<string, string | undefined> = {};
  for (const c of await store.listProductConversations('app-1')) out[c.id] = c.folder;
  return out;
}

describe('conversation files', () => {
  it('saves twice keeping the first created_at, merging stored options', async () => {
    await store.saveProductConversation(' app-1 ', ' c1 ', '  ', [{ role: 'user', content: 'hi' }], { starred: true, skill_id: 's1' });
    const first = stored('c1');
    expect(first).toMatchObject({ id: 'c1', productId: 'app-1', title: 'Chat', starred: true, skill_id: 's1', context_note: null });
    expect(first).not.toHaveProperty('folder');
    expect(fs.read(`${CHATS}/c1.json`)).toBe(JSON.stringify(first, null, 2));
    await new Promise((resolve) => setTimeout(resolve, 5));
    await store.saveProductConversation('app-1', 'c1', 'Named', [], { context_note: 'remember', llmProvider: 'p' });
    const second = stored('c1');
    expect(second).toMatchObject({ title: 'Named', starred: true, skill_id: 's1', llm_provider: 'p', context_note: 'remember', created_at: first.created_at, messages: [] });
    expect(second.updated_at > first.updated_at).toBe(true);
  });

  it('renames, moves and deletes folders with their sub-folders', async () => {
    const seed = { a: 'Work', b: 'Work/A', c: 'Work/A/B', d: 'Workshop', e: undefined };
    await seedFolders(seed);
    await store.conversationFolderRename('app-1', ' Work/A ', 'Jobs');
    expect(await foldersById()).toEqual({ a: 'Work', b: 'Jobs', c: 'Jobs/B', d: 'Workshop', e: undefined });

    await seedFolders(seed);
    await store.conversationFolderMove('app-1', 'Work/A', 'Archive/');
    expect(await foldersById()).toEqual({ a: 'Work', b: 'Archive/A', c: 'Archive/A/B', d: 'Workshop', e: undefined });

    await seedFolders(seed);
    await store.conversationFolderMove('app-1', 'Work/A', '  ');
    expect(await foldersById()).toMatchObject({ b: 'A', c: 'A/B' });

    await seedFolders(seed);
    const before = stored('a').created_at;
    await store.conversationFolderDelete('app-1', 'Work');
    expect(await foldersById()).toEqual({ a: undefined, b: undefined, c: undefined, d: 'Workshop', e: undefined });
    expect(stored('a')).not.toHaveProperty('folder');
    expect(stored('a').created_at).toBe(before);
  });

  it('ignores empty or unchanged folder paths', async () => {
    await seedFolders({ a: 'Work' });
    await store.conversationFolderRename('app-1', 'Work', ' ');
    await store.conversationFolderRename('app-1', ' ', 'X');
    await store.conversationFolderDelete('app-1', '  ');
    expect(await foldersById()).toEqual({ a: 'Work' });
  });

  it('lists each trimmed folder once, in code-unit order', async () => {
    await seedFolders({ a: ' Work ', b: 'Work', c: '', d: 'Alpha', e: 'alpha' });
    await expect(store.listProjectConversationFolders('app-1')).resolves.toEqual(['Alpha', 'Work', 'alpha']);
  });

  it('moves one conversation into a folder and out again', async () => {
    await seedFolders({ a: undefined });
    await store.moveConversationToFolder('app-1', 'a', ' Clients/X ');
    expect(stored('a').folder).toBe('Clients/X');
    await store.moveConversationToFolder('app-1', 'a', '   ');
    expect(stored('a')).not.toHaveProperty('folder');
  });

  it.each(['c1', 'c1.json', ' c1 '])('deleting %j removes c1.json', async (id) => {
    await seedFolders({ c1: undefined, c2: undefined });
    await store.deleteProductConversation('app-1', id);
    expect(fs.exists(`${CHATS}/c1.json`)).toBe(false);
    expect(fs.exists(`${CHATS}/c2.json`)).toBe(true);
  });

  it.each([
    ['app-1', '../../settings'],
    ['app-1', 'a/b'],
    ['app-1', '..'],
    ['app-1', ''],
    ['..', 'c1'],
    ['a\\b', 'c1'],
  ])('refuses to delete product %j conversation %j', async (product, id) => {
    await seedFolders({ c1: undefined });
    await expect(store.deleteProductConversation(product, id)).rejects.toThrow(/^Invalid (product|conversation) id\.$/);
    expect(fs.exists(`${ROOT}/settings.json`)).toBe(true);
    expect(fs.exists(`${CHATS}/c1.json`)).toBe(true);
  });

  it('needs the workspace folder to write', async () => {
    setWorkspacePath(null);
    await expect(store.saveProductConversation('app-1', 'c', 't', [])).rejects.toThrow('Plain workspace path is not set.');
    await expect(store.deleteProductConversation('app-1', 'c')).rejects.toThrow('Plain workspace path is not set.');
    await expect(store.loadProductConversation('app-1', 'c')).rejects.toThrow('Plain workspace path is not set.');
    await expect(store.listProductConversations('app-1')).resolves.toEqual([]);
  });

  it('fails loading an unknown conversation', async () => {
    await expect(store.loadProductConversation('app-1', 'nope')).rejects.toThrow('Conversation not found');
  });
});

describe('hosted conversations', () => {
  it('inserts a record, then updates it keeping created_at', async () => {
    await store.saveAIChat({ product_id: ' app-1 ', conversation_id: ' c1 ', title: ' ', messages: 'not a list', starred: 'yes', folder: 'Work', extra: 1 });
    const rows = hosted.tables.ai_conversations;
    expect(rows).toHaveLength(1);
    expect(rows[0]).toMatchObject({
      user_id: MEMBER,
      product_id: 'app-1',
      conversation_id: 'c1',
      title: 'Chat',
      messages: [],
      starred: false,
      memory_scanned: false,
      folder: 'Work',
      llm_provider: null,
      context_note: null,
      chats_to_remember: null,
    });
    expect(rows[0]).not.toHaveProperty('extra');
    const created = rows[0].created_at;
    await store.saveAIChat({ productId: 'app-1', id: 'c1', title: 'Second', messages: [{ a: 1 }], starred: true });
    expect(rows).toHaveLength(1);
    expect(rows[0]).toMatchObject({ title: 'Second', messages: [{ a: 1 }], starred: true, folder: null, created_at: created });
  });

  it('deletes the member\'s rows of a conversation in every product', async () => {
    hosted.tables.ai_conversations = [
      { user_id: MEMBER, product_id: 'p1', conversation_id: 'c1' },
      { user_id: MEMBER, product_id: 'p2', conversation_id: 'c1' },
      { user_id: MEMBER, product_id: 'p1', conversation_id: 'c2' },
      { user_id: 'member-b', product_id: 'p1', conversation_id: 'c1' },
    ];
    await store.deleteAIChat(' c1 ');
    expect(hosted.tables.ai_conversations.map((r) => `${r.user_id}/${r.conversation_id}`)).toEqual([`${MEMBER}/c2`, 'member-b/c1']);
  });

  it('needs both ids', async () => {
    await expect(store.saveAIChat({ id: 'c1' })).rejects.toThrow(CHAT_IDS_REQUIRED);
    await expect(store.saveAIChat({ productId: 'p', id: '  ' })).rejects.toThrow(CHAT_IDS_REQUIRED);
  });

  it.each([
    [{ configured: false, member: MEMBER }, CHATS_NOT_CONFIGURED],
    [{ configured: true, member: null }, CHATS_SIGN_IN],
  ])('refuses when %o', async (given, message) => {
    Object.assign(state, given);
    await expect(store.saveAIChat({ productId: 'p', id: 'c' })).rejects.toThrow(message);
    await expect(store.deleteAIChat('c')).rejects.toThrow(message);
  });

  it.each([
    ["Could not find the table 'public.ai_conversations' in the schema cache", MISSING_CHAT_TABLES],
    ['relation "public.llm_settings" does not exist', MISSING_CHAT_TABLES],
    ['permission denied for table ai_conversations', 'permission denied for table ai_conversations'],
    ['Could not find the table public.other in the schema cache', 'Could not find the table public.other in the schema cache'],
  ])('rewrites %j', async (message, expected) => {
    expect(chatErrorMessage({ message })).toBe(expected);
    hosted.failNext('ai_conversations', { code: 'PGRST205', message });
    await expect(store.deleteAIChat('c')).rejects.toThrow(expected);
  });
});
