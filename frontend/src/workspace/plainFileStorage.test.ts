import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createFakeBridge, type FakeBridge } from '../shell/testing/fakeBridge';
import { attachMemoryFs, type MemoryFs } from '../shell/testing/memoryFs';
import { createPlainFileStorage, type PlainFileStorage } from './plainFileStorage';
import { getWorkspacePath, setWorkspacePath } from './localState';
import { joinWorkspacePath, normalizeWorkspacePath, sanitizeFolderName, uniqueFolderName } from './paths';
import { resolveWorkspacePathFromProfile } from './workspacePaths';

const ROOT = '/home/u/Documents/ZORVA';

let fake: FakeBridge;
let fs: MemoryFs;
let storage: PlainFileStorage;

beforeEach(() => {
  fake = createFakeBridge();
  fs = attachMemoryFs(fake);
  storage = createPlainFileStorage(fake.shell);
  vi.spyOn(console, 'info').mockImplementation(() => undefined);
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});

describe('path texts', () => {
  it.each([
    [['//server/share/Z', 'products'], '//server/share/Z/products'],
    [['/home/u/', '/products/', 'a'], '/home/u/products/a'],
    [['C:\\Data\\Z', 'x'], 'C:/Data/Z/x'],
    [['', 'a', '', 'b/'], 'a/b'],
  ])('joins %j as %s', (parts, expected) => {
    expect(joinWorkspacePath(...parts)).toBe(expected);
  });

  it.each([
    ['My  App!', 'my-app'],
    ['   ', 'untitled-product'],
    ['App #1', 'app-1'],
    ['--Road  Trip--', 'road-trip'],
  ])('sanitizes %j as %s', (name, slug) => {
    expect(sanitizeFolderName(name)).toBe(slug);
  });

  it('makes unique folder names, the current name counting as free', () => {
    expect(uniqueFolderName('App #1', [])).toBe('app-1');
    expect(uniqueFolderName('App #1', ['app-1'])).toBe('app-1-2');
    expect(uniqueFolderName('App #1', ['app-1', 'app-1-2'])).toBe('app-1-3');
    expect(uniqueFolderName('App #1', ['app-1'], 'app-1')).toBe('app-1');
    expect(normalizeWorkspacePath('C:\\a\\b\\')).toBe('C:/a/b');
  });
});

describe('current workspace path', () => {
  it('moves the oldest stored form into the current key', () => {
    localStorage.setItem('zorva_plain_workspace_path_v1', '/old/root');
    expect(getWorkspacePath()).toBe('/old/root');
    expect(localStorage.getItem('zorva_workspace_path')).toBe('/old/root');
    expect(localStorage.getItem('zorva_plain_workspace_path_v1')).toBeNull();
  });

  it('operations that need a root fail without one; reads answer empty', async () => {
    await expect(storage.saveSettings({})).rejects.toThrow('Plain workspace path is not set.');
    await expect(storage.deleteProduct('a')).rejects.toThrow('Plain workspace path is not set.');
    await expect(storage.listProducts()).resolves.toEqual([]);
    await expect(storage.getSettings()).resolves.toEqual({});
  });
});

describe('workspace preparation', () => {
  it('initWorkspace writes the base files and exactly one product', async () => {
    await storage.initWorkspace(ROOT + '/');
    expect(getWorkspacePath()).toBe(ROOT);
    expect(JSON.parse(fs.read(`${ROOT}/browser/tabs_state.json`) ?? '')).toEqual({ version: 1, tabs: [], activeTabId: null, timestamp: 0 });
    expect(fs.read(`${ROOT}/settings.json`)).toBe('{}');
    const products = await storage.listProducts();
    expect(products.map((p) => [p.id, p.name, p.phase, p.visibility])).toEqual([['app-1', 'App #1', 'active', 'PRIVATE']]);
    expect(fs.read(`${ROOT}/products/app-1/tasks.json`)).toBe('[]');
    expect(products[0].path).toBe(`${ROOT}/products/app-1`);
  });

  it('an unreadable root fails access with the folder and the native text', async () => {
    setWorkspacePath('/nowhere');
    await expect(storage.getProductNotes('a')).rejects.toThrow(
      'Cannot access workspace folder (/nowhere): No such file or directory (os error 2)',
    );
  });

  it('renames legacy projects/ whole when there is no products/ folder', async () => {
    fs.write(`${ROOT}/projects/alpha/settings.json`, '{"name":"Alpha"}');
    setWorkspacePath(ROOT);
    const products = await storage.listProducts();
    expect(products.map((p) => p.name)).toEqual(['Alpha']);
    expect(fs.exists(`${ROOT}/projects`)).toBe(false);
  });

  it('keeps both when projects/alpha and products/alpha exist', async () => {
    fs.write(`${ROOT}/projects/alpha/a.txt`, 'old');
    fs.write(`${ROOT}/projects/beta/b.txt`, 'b');
    fs.write(`${ROOT}/products/alpha/settings.json`, '{}');
    setWorkspacePath(ROOT);
    await storage.listProducts();
    expect(fs.read(`${ROOT}/projects/alpha/a.txt`)).toBe('old');
    expect(fs.read(`${ROOT}/products/beta/b.txt`)).toBe('b');
  });
});

describe('names joined into paths stay inside the workspace', () => {
  beforeEach(async () => {
    await storage.initWorkspace(ROOT);
  });

  it.each(['', '   ', '.', '..', '../x', 'a/b', 'a\\b'])('refuses to delete product %j', async (id) => {
    await expect(storage.deleteProduct(id)).rejects.toThrow('Invalid product id.');
    expect(fs.exists(`${ROOT}/products`)).toBe(true);
    expect(fs.exists(`${ROOT}/products/app-1`)).toBe(true);
  });

  it.each(['../../settings.json', 'x/../../../a', '', '/'])('refuses the note path %j', async (path) => {
    await expect(storage.deleteProductNote('app-1', path)).rejects.toThrow('Invalid doc path.');
  });

  it('refuses conversation ids that are not one name', async () => {
    await expect(storage.saveAIChat({ id: '../../evil', productId: 'app-1' })).rejects.toThrow('Invalid conversation id.');
    await expect(storage.saveAIChat({ id: 'c1', productId: '..' })).rejects.toThrow('Invalid product id.');
    await expect(storage.deleteAIChat('..')).rejects.toThrow('Invalid conversation id.');
  });

  it('deleting a note whose removal fails leaves an empty file', async () => {
    await storage.saveProductNote('app-1', 'Plan', '# plan');
    const file = `${ROOT}/products/app-1/docs/Plan.md`;
    expect(fs.read(file)).toBe('# plan');
    fs.failOn('fs_remove_path', file, 'The process cannot access the file (os error 32)');
    await storage.deleteProductNote('app-1', '\\Plan.md');
    expect(fs.read(file)).toBe('');
  });

  it('lists notes at any depth, skipping dot names', async () => {
    fs.write(`${ROOT}/products/app-1/docs/a/b/deep.markdown`, 'x');
    fs.write(`${ROOT}/products/app-1/docs/.hidden.md`, 'x');
    fs.write(`${ROOT}/products/app-1/docs/picture.png`, 'x');
    const notes = await storage.getProductNotes('app-1');
    expect(notes.map((n) => n.relativeFromDocs)).toEqual(['a/b/deep.markdown']);
  });
});

describe('workspace settings.json', () => {
  beforeEach(async () => {
    await storage.initWorkspace(ROOT);
  });

  it('two changes made at once both survive', async () => {
    await Promise.all([
      storage.saveSidebarBookmarks({ sidebar_bookmarks: [{ bookmarkId: '1', url: 'https://a' }] }),
      storage.saveDashboardMyApps({ zorva_keys: ['recall'], web_app_ids: [] }),
      storage.saveApiKey('openai', 'sk-test'),
    ]);
    const settings = JSON.parse(fs.read(`${ROOT}/settings.json`) ?? '');
    expect(settings.sidebar_bookmarks_json_v1.sidebar_bookmarks).toHaveLength(1);
    expect(settings.dashboard_my_apps_json_v1.zorva_keys).toEqual(['recall']);
    expect(settings.apiKeys).toEqual({ openai: 'sk-test' });
  });

  it('an invalid file is reported and left unchanged', async () => {
    fs.write(`${ROOT}/settings.json`, '{"apiKeys": {"openai": "sk-keep"},');
    await expect(storage.saveDashboardMyApps({ zorva_keys: [], web_app_ids: [] })).rejects.toThrow(/settings\.json is not valid JSON/);
    expect(fs.read(`${ROOT}/settings.json`)).toBe('{"apiKeys": {"openai": "sk-keep"},');
  });

  it('an unreadable file is reported and left unchanged', async () => {
    fs.failOn('fs_read_file', `${ROOT}/settings.json`, 'Permission denied (os error 13)');
    await expect(storage.saveSidebarBookmarks({ sidebar_bookmarks: [] })).rejects.toThrow(/Permission denied/);
    expect(fs.read(`${ROOT}/settings.json`)).toBe('{}');
  });

  it('reads fall back to defaults for a bad file', async () => {
    fs.write(`${ROOT}/settings.json`, 'not json');
    await expect(storage.getDashboardMyApps()).resolves.toEqual({ zorva_keys: [], web_app_ids: [] });
  });

  it('api keys fall back to the settings file when the command fails', async () => {
    fake.handle('workspace_get_api_key', () => Promise.reject('invalid settings.json'));
    fs.write(`${ROOT}/settings.json`, JSON.stringify({ api_keys_v1: { grok: 'old', openai: 'v1' }, apiKeys: { openai: 'new' } }));
    await expect(storage.getApiKey('openai')).resolves.toBe('new');
    await expect(storage.getApiKey('grok')).resolves.toBe('old');
  });
});

describe('deferred repairs', () => {
  it('renames a product folder named by a UUID and rewrites its conversations', async () => {
    const uuid = '3f2504e0-4f89-11d3-9a0c-0305e82c3301';
    fs.write(`${ROOT}/products/road-trip/settings.json`, '{"name":"Taken"}');
    fs.write(`${ROOT}/products/${uuid}/settings.json`, JSON.stringify({ id: uuid, name: 'Road Trip' }));
    fs.write(`${ROOT}/products/${uuid}/ai-chats/c1.json`, JSON.stringify({ id: 'c1', productId: uuid }));
    setWorkspacePath(ROOT);
    await storage.ensureWorkspaceScaffold(ROOT);
    await vi.waitFor(() => expect(fs.exists(`${ROOT}/products/road-trip-2/settings.json`)).toBe(true));
    await vi.waitFor(() => expect(JSON.parse(fs.read(`${ROOT}/products/road-trip-2/ai-chats/c1.json`) ?? '{}').productId).toBe('road-trip-2'));
    expect(JSON.parse(fs.read(`${ROOT}/products/road-trip-2/settings.json`) ?? '')).toMatchObject({ id: 'road-trip-2', folderName: 'road-trip-2', name: 'Road Trip' });
  });

  it.each([
    ['a 9-character bare text becomes the openai key', 'abcdefghi', { openai: 'abcdefghi' }],
    ['an 8-character bare text is dropped', 'abcdefgh', undefined],
  ])('%s', async (_name, stored, expected) => {
    localStorage.setItem('vordane_api_keys_v1', stored);
    fs.write(`${ROOT}/settings.json`, '{}');
    setWorkspacePath(ROOT);
    await storage.ensureWorkspaceScaffold(ROOT);
    await vi.waitFor(() => expect(localStorage.getItem('vordane_api_keys_v1')).toBeNull());
    await vi.waitFor(() => expect(JSON.parse(fs.read(`${ROOT}/settings.json`) ?? '{}').api_keys_v1).toEqual(expected));
    if (expected) expect(JSON.parse(fs.read(`${ROOT}/settings.json`) ?? '{}').apiKeys).toEqual(expected);
  });
});

describe('folder watch', () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  it('reports a change once, never the first listing, and polls on through failures', async () => {
    vi.useFakeTimers();
    fs.write('/w/a.md', 'a');
    fs.write('/w/b.md', 'b');
    const changes: string[][] = [];
    const stop = storage.watchFolder('/w', (entries) => changes.push(entries.map((e) => e.name)));
    await vi.advanceTimersByTimeAsync(4100);
    expect(changes).toEqual([]);
    fs.write('/w/c.md', 'c');
    await vi.advanceTimersByTimeAsync(2100);
    expect(changes).toEqual([['a.md', 'b.md', 'c.md']]);
    await vi.advanceTimersByTimeAsync(4100);
    expect(changes).toHaveLength(1);
    stop();
    fs.write('/w/d.md', 'd');
    await vi.advanceTimersByTimeAsync(4100);
    expect(changes).toHaveLength(1);
  });

  it('polls a missing folder without reporting', async () => {
    vi.useFakeTimers();
    const onChange = vi.fn();
    const stop = storage.watchFolder('/missing', onChange);
    await vi.advanceTimersByTimeAsync(6100);
    expect(fake.calls.filter((c) => c.cmd === 'fs_read_dir').length).toBeGreaterThanOrEqual(3);
    expect(onChange).not.toHaveBeenCalled();
    stop();
  });
});

describe('profile workspace paths', () => {
  it.each([
    ['', '/home/u/Documents/ZORVA'],
    ['Documents', '/home/u/Documents/ZORVA'],
    ['C:\\Data\\Z', 'C:/Data/Z'],
    ['documents/x/y', '/home/u/Documents/x/y'],
    ['notes/2024', '/home/u/Documents/notes/2024'],
    ['Documents/ZORVA/accounts/abc', '/home/u/Documents/ZORVA/accounts/abc'],
    ['/srv/zorva/', '/srv/zorva'],
  ])('resolves %j to %s', async (stored, expected) => {
    await expect(resolveWorkspacePathFromProfile(storage, stored)).resolves.toBe(expected);
  });
});
