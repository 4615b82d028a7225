import { beforeEach, describe, expect, it, vi } from 'vitest';
import { createFakeBridge, type FakeBridge } from '../shell/testing/fakeBridge';
import { attachMemoryFs, type MemoryFs } from '../shell/testing/memoryFs';
import { getWorkspacePath, setWorkspacePath } from './localState';
import { normalizePinnedBookmarks } from './pinnedBookmarksStore';
import { createPlainFileStorage, type PlainFileStorage } from './plainFileStorage';
import { isLegacyUsernameWorkspaceAbsolutePath, migrateLegacyUsernameWorkspaceIfNeeded } from './workspacePaths';

let fake: FakeBridge;
let fs: MemoryFs;
let storage: PlainFileStorage;
const DOCS = '/home/u/Documents';

beforeEach(() => {
  fake = createFakeBridge();
  fs = attachMemoryFs(fake);
  storage = createPlainFileStorage(fake.shell);
  vi.spyOn(console, 'info').mockImplementation(() => undefined);
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});

describe('legacy per-username folders', () => {
  it('moves a legacy folder to an unreadable target and records the shared path', async () => {
    fs.write(`${DOCS}/ZORVA/trader-7/products/alpha/settings.json`, '{"name":"Alpha"}');
    const updateUserWorkspacePath = vi.fn(async () => undefined);
    const target = await migrateLegacyUsernameWorkspaceIfNeeded(
      storage,
      { id: 'u1', username: 'Trader 7', workspace_path: 'Documents/ZORVA/accounts/u1' },
      { inShell: true, updateUserWorkspacePath },
    );
    expect(target).toBe(`${DOCS}/ZORVA/accounts/u1`);
    expect(fs.read(`${target}/products/alpha/settings.json`)).toBe('{"name":"Alpha"}');
    expect(fs.exists(`${DOCS}/ZORVA/trader-7`)).toBe(false);
    // The profile already names the folder that received the data.
    expect(updateUserWorkspacePath).not.toHaveBeenCalled();
  });

  it('merges one level down, overwrites nothing, reports what stayed once and runs once per folder', async () => {
    const legacy = `${DOCS}/ZORVA/desk`;
    const target = `${DOCS}/ZORVA/accounts/u4`;
    fs.write(`${legacy}/products/alpha/settings.json`, '{"name":"Old alpha"}');
    fs.write(`${legacy}/products/beta/settings.json`, '{"name":"Beta"}');
    fs.write(`${legacy}/products/beta/notes/n.md`, 'beta note');
    fs.write(`${legacy}/settings.json`, '{"old":true}');
    fs.write(`${legacy}/recalls.json`, '[1]');
    fs.write(`${target}/products/alpha/settings.json`, '{"name":"New alpha"}');
    fs.write(`${target}/settings.json`, '{"new":true}');
    const warn = vi.mocked(console.warn);
    warn.mockClear();
    const updateUserWorkspacePath = vi.fn(async () => undefined);
    const profile = { id: 'u4', username: 'desk', workspace_path: 'Documents/ZORVA/accounts/u4' };

    await migrateLegacyUsernameWorkspaceIfNeeded(storage, profile, { inShell: true, updateUserWorkspacePath });

    expect(fs.read(`${target}/products/beta/settings.json`)).toBe('{"name":"Beta"}');
    expect(fs.read(`${target}/products/beta/notes/n.md`)).toBe('beta note');
    expect(fs.read(`${target}/recalls.json`)).toBe('[1]');
    expect(fs.read(`${target}/products/alpha/settings.json`)).toBe('{"name":"New alpha"}');
    expect(fs.read(`${target}/settings.json`)).toBe('{"new":true}');
    expect(fs.read(`${legacy}/products/alpha/settings.json`)).toBe('{"name":"Old alpha"}');
    expect(fs.read(`${legacy}/settings.json`)).toBe('{"old":true}');
    const reports = warn.mock.calls.filter((call) => String(call[0]).startsWith('[workspaceMigrate] skip move'));
    expect(reports).toHaveLength(1);
    expect(reports[0][1]).toBe('products/alpha, settings.json');

    // The next log-in finds the folder merged already: nothing moves, nothing is reported.
    warn.mockClear();
    fs.write(`${legacy}/late.md`, 'late');
    await migrateLegacyUsernameWorkspaceIfNeeded(storage, profile, { inShell: true, updateUserWorkspacePath });
    expect(fs.exists(`${target}/late.md`)).toBe(false);
    expect(warn.mock.calls.filter((call) => String(call[0]).startsWith('[workspaceMigrate]'))).toEqual([]);
    expect(updateUserWorkspacePath).not.toHaveBeenCalled();
  });

  it('merges into a readable target, skipping names that exist there', async () => {
    fs.write(`${DOCS}/ZORVA/desk/notes.md`, 'legacy');
    fs.write(`${DOCS}/ZORVA/desk/settings.json`, '{"old":true}');
    fs.write(`${DOCS}/ZORVA/accounts/u2/settings.json`, '{"new":true}');
    await migrateLegacyUsernameWorkspaceIfNeeded(
      storage,
      { id: 'u2', username: 'zed', workspace_path: 'Documents/ZORVA/accounts/u2' },
      { inShell: true, extraLegacySlugs: ['desk'], updateUserWorkspacePath: async () => undefined },
    );
    expect(fs.read(`${DOCS}/ZORVA/accounts/u2/notes.md`)).toBe('legacy');
    expect(fs.read(`${DOCS}/ZORVA/accounts/u2/settings.json`)).toBe('{"new":true}');
    expect(fs.read(`${DOCS}/ZORVA/desk/settings.json`)).toBe('{"old":true}');
  });

  it('prepares an unreadable target when there is nothing to move', async () => {
    const target = await migrateLegacyUsernameWorkspaceIfNeeded(
      storage,
      { id: 'u3', username: 'new_one', workspace_path: 'Documents/ZORVA/accounts/u3' },
      { inShell: true, updateUserWorkspacePath: async () => undefined },
    );
    expect(getWorkspacePath()).toBe(target);
    expect(fs.exists(`${target}/products/app-1/settings.json`)).toBe(true);
  });

  it('recognises a legacy folder by any of the names, without case', async () => {
    await expect(isLegacyUsernameWorkspaceAbsolutePath(storage, `${DOCS}/zorva/DESK-ONE/`, 'zed', ['Desk One'])).resolves.toBe(true);
    await expect(isLegacyUsernameWorkspaceAbsolutePath(storage, `${DOCS}/ZORVA/accounts/u1`, 'zed', [])).resolves.toBe(false);
  });
});

describe('pinned bookmarks', () => {
  it('normalises the stored forms', () => {
    expect(
      normalizePinnedBookmarks({
        sidebarBookmarks: [
          { bookmark_id: 7, url: ' https://a ', label: 'A', favicon_url: 'https://a/i.png' },
          { bookmarkId: 'x', url: '' },
          { url: 'https://no-id' },
          { bookmarkId: 'b', url: 'https://b', title: '  ' },
        ],
      }),
    ).toEqual([
      { bookmarkId: '7', title: 'A', url: 'https://a', faviconUrl: 'https://a/i.png' },
      { bookmarkId: 'b', title: 'https://b', url: 'https://b', faviconUrl: null },
    ]);
    expect(normalizePinnedBookmarks('nope')).toEqual([]);
  });
});

describe('products', () => {
  beforeEach(async () => {
    await storage.initWorkspace(`${DOCS}/ZORVA`);
  });

  it('creates, renames and deletes a product folder by its name', async () => {
    const created = await storage.createProductFromDisplayName('  My  App! ');
    expect(created).toMatchObject({ id: 'my-app', name: 'My  App!', visibility: 'PRIVATE' });
    await storage.saveAIChat({ id: 'c1', productId: 'my-app', title: 'Hello' });
    const renamed = await storage.renameProductFolder('my-app', 'App #1');
    expect(renamed.id).toBe('app-1-2');
    expect(JSON.parse(fs.read(`${DOCS}/ZORVA/products/app-1-2/ai-chats/c1.json`) ?? '{}').productId).toBe('app-1-2');
    await expect(storage.renameProductFolder('nope', 'X')).rejects.toThrow('Product not found');
    await expect(storage.renameProductFolder('app-1-2', '  ')).rejects.toThrow('Product name cannot be empty.');
    await storage.deleteProduct('app-1-2');
    expect((await storage.listProducts()).map((p) => p.id)).toEqual(['app-1']);
  });

  it('summarises conversations, newest first, one per id', async () => {
    const chats = `${DOCS}/ZORVA/products/app-1/ai-chats`;
    fs.write(`${chats}/a.json`, JSON.stringify({ id: 'a', updated_at: '2024-01-01', starred: true }));
    fs.write(`${chats}/a-copy.JSON`, JSON.stringify({ id: 'a', updated_at: '2024-03-01', title: 'Newer' }));
    fs.write(`${chats}/b.json`, JSON.stringify({ id: 'b', created_at: '2024-02-01' }));
    fs.write(`${chats}/broken.json`, '{');
    const list = await storage.listProductConversations('app-1');
    expect(list.map((c) => [c.id, c.title, c.updated_at])).toEqual([
      ['a', 'Newer', '2024-03-01'],
      ['b', 'Chat', '2024-02-01'],
    ]);
    await expect(storage.loadProductConversation('app-1', 'b')).resolves.toMatchObject({ id: 'b', messages: [] });
    await expect(storage.loadProductConversation('app-1', 'zzz')).rejects.toThrow('Conversation not found');
  });

  it('keeps other members of settings.json when saving a product', async () => {
    fs.write(`${DOCS}/ZORVA/products/app-1/settings.json`, JSON.stringify({ id: 'app-1', name: 'App #1', custom: 1, tagline: 'old pitch', status: 'x' }));
    await storage.saveProduct({ id: 'app-1', visibility: 'PUBLIC' });
    const saved = JSON.parse(fs.read(`${DOCS}/ZORVA/products/app-1/settings.json`) ?? '');
    expect(saved).toMatchObject({ id: 'app-1', folderName: 'app-1', name: 'App #1', custom: 1, pitch: 'old pitch', visibility: 'PUBLIC' });
    expect(saved.status).toBeUndefined();
    expect(saved.tagline).toBeUndefined();
  });

  it('clears the current path with a blank value', () => {
    setWorkspacePath('  ');
    expect(getWorkspacePath()).toBeNull();
  });
});
