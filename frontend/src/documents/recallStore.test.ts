import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  ACTIVE_SCOPE_KEY,
  addRecall,
  adoptStoredWorkspaceScope,
  composeAppend,
  deleteRecall,
  formatRecallAge,
  getDocumentTag,
  getWorkspaceLocalStorageScope,
  isValidRecallImage,
  moveDocumentTag,
  normalizeTag,
  readRecalls,
  recallsKey,
  recentRecallTags,
  removeDocumentTag,
  setDocumentTag,
  setRecallMovedToTask,
  setWorkspaceLocalStorageScope,
  suggestedTags,
  tagsKey,
  tagWhileTyping,
  workspaceScopeHash,
  writeRecalls,
  type RecallItem,
} from './recallStore';

const PNG = 'data:image/png;base64,iVBORw0KGgo=';

beforeEach(() => setWorkspaceLocalStorageScope('/home/m/ZORVA'));
afterEach(() => {
  setWorkspaceLocalStorageScope(null);
  vi.useRealTimers();
});

describe('the workspace scope', () => {
  it.each([
    ['abc', 'b885c8b_70ea0f95'],
    ['', 'none'],
    ['   ', 'none'],
    [null, 'none'],
  ])('%j hashes to %j', (path, hash) => {
    expect(workspaceScopeHash(path)).toBe(hash);
  });

  it('reads backslashes as slashes and keeps case', () => {
    expect(workspaceScopeHash('C:\\Work')).toBe(workspaceScopeHash('C:/Work'));
    expect(workspaceScopeHash('C:/Work')).not.toBe(workspaceScopeHash('c:/work'));
  });

  it('stores the path for other windows, announces each change once, and forgets it when none', () => {
    const seen = vi.fn();
    window.addEventListener('zorva-workspace-local-storage-scope', seen);
    setWorkspaceLocalStorageScope('  /w/two  ');
    setWorkspaceLocalStorageScope('/w/two');
    expect(localStorage.getItem(ACTIVE_SCOPE_KEY)).toBe('/w/two');
    expect(recallsKey()).toBe(`zorva_recalls_ws_${workspaceScopeHash('/w/two')}`);
    setWorkspaceLocalStorageScope(' ');
    expect(localStorage.getItem(ACTIVE_SCOPE_KEY)).toBeNull();
    expect(recallsKey()).toBe('zorva_recalls_ws_none');
    expect(tagsKey()).toBe('zorva_entity_tags_v1_ws_none');
    expect(seen).toHaveBeenCalledTimes(2);
    window.removeEventListener('zorva-workspace-local-storage-scope', seen);
  });

  it('a window that starts takes the stored path as its scope', () => {
    setWorkspaceLocalStorageScope(null);
    localStorage.setItem(ACTIVE_SCOPE_KEY, '/w/main');
    adoptStoredWorkspaceScope();
    expect(getWorkspaceLocalStorageScope()).toBe('/w/main');
  });
});

describe('reading recalls', () => {
  const store = (value: unknown) => localStorage.setItem(recallsKey(), typeof value === 'string' ? value : JSON.stringify(value));

  it.each([
    ['nothing stored', undefined],
    ['invalid JSON', '{oops'],
    ['an object', { id: 'x' }],
  ])('%s reads as an empty list', (_, value) => {
    if (value !== undefined) store(value);
    expect(readRecalls()).toEqual([]);
  });

  it('normalises entries one by one and sorts newest first', () => {
    vi.useFakeTimers({ now: 5_000_000 });
    store([
      { id: 'long', text: 'x'.repeat(300), timestamp: 10 },
      { id: 'no-text', text: '', timestamp: 20 },
      { id: '', text: 'no id', timestamp: 30 },
      { text: 'no id at all', timestamp: 30 },
      { id: 'svg', text: '', imageDataUrl: 'data:image/svg+xml;base64,PHN2Zz4=', timestamp: 40 },
      { id: 'pic', text: '', imageDataUrl: PNG, timestamp: 50 },
      { id: 'tagged', text: 'hi', tag: ' work,  home ', timestamp: 60, movedToTask: { productId: 'p', productName: 'P', taskId: 't', movedAt: 7 } },
      { id: 'bad-move', text: 'hi', tag: '   ', timestamp: 70, movedToTask: { productId: 'p', productName: '', taskId: 't', movedAt: 7 } },
      { id: 'zero', text: 'now', timestamp: 0 },
      'not an object',
      null,
    ]);
    const items = readRecalls();
    expect(items.map((item) => item.id)).toEqual(['zero', 'bad-move', 'tagged', 'pic', 'long']);
    expect(items[0].timestamp).toBe(5_000_000);
    expect(items.find((item) => item.id === 'long')?.text).toHaveLength(250);
    expect(items.find((item) => item.id === 'tagged')).toMatchObject({ tag: 'work home', movedToTask: { productId: 'p', taskId: 't' } });
    expect(items.find((item) => item.id === 'bad-move')).toEqual({ id: 'bad-move', text: 'hi', tag: null, timestamp: 70 });
    expect(items.find((item) => item.id === 'pic')?.imageDataUrl).toBe(PNG);
  });

  it('moves the older unscoped list into the first scope that reads it', () => {
    localStorage.setItem('zorva_recalls', JSON.stringify([{ id: 'old', text: 'from before', timestamp: 1 }]));
    expect(readRecalls().map((item) => item.id)).toEqual(['old']);
    expect(localStorage.getItem('zorva_recalls')).toBeNull();
    expect(localStorage.getItem(recallsKey())).toContain('from before');
    setWorkspaceLocalStorageScope('/w/other');
    expect(readRecalls()).toEqual([]);
  });

  it.each([
    [PNG, true],
    ['data:image/JPEG;base64,AAAA', true],
    ['data:image/webp;base64,AAAA', true],
    ['data:image/svg+xml;base64,AAAA', false],
    ['data:text/png;base64,AAAA', false],
    ['data:image/png', false],
    ['', false],
    [`data:image/png;base64,${'A'.repeat(2_500_000)}`, false],
  ])('picture %# valid: %s', (value, valid) => {
    expect(isValidRecallImage(value)).toBe(valid);
  });
});

describe('writing recalls', () => {
  it('adds in front of the stored list, announces it, and deletes and marks by id', () => {
    const changed = vi.fn();
    window.addEventListener('zorva-recalls-changed', changed);
    const first = addRecall({ text: '  first  ', tag: 'a, b', imageDataUrl: null }, 1000);
    // Another window wrote meanwhile: the next add keeps its item.
    const stored = JSON.parse(localStorage.getItem(recallsKey()) ?? '[]') as RecallItem[];
    localStorage.setItem(recallsKey(), JSON.stringify([{ id: 'other', text: 'other window', tag: null, timestamp: 1500 }, ...stored]));
    addRecall({ text: '', tag: '', imageDataUrl: PNG }, 2000);
    expect(addRecall({ text: '   ', tag: 'x' })).toBeNull();
    expect(readRecalls().map((item) => [item.text, item.tag])).toEqual([
      ['', null],
      ['other window', null],
      ['first', 'a b'],
    ]);
    setRecallMovedToTask(first!.id, { productId: 'p', productName: 'Alpha', taskId: 't1', movedAt: 3000 });
    expect(readRecalls().find((item) => item.id === first!.id)?.movedToTask?.productName).toBe('Alpha');
    deleteRecall('other');
    expect(readRecalls()).toHaveLength(2);
    expect(changed).toHaveBeenCalledTimes(4);
    window.removeEventListener('zorva-recalls-changed', changed);
  });

  it('a refused write is ignored and announces nothing', () => {
    const changed = vi.fn();
    window.addEventListener('zorva-recalls-changed', changed);
    const spy = vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    expect(() => writeRecalls([{ id: 'a', text: 'a', tag: null, timestamp: 1 }])).not.toThrow();
    spy.mockRestore();
    expect(changed).not.toHaveBeenCalled();
    window.removeEventListener('zorva-recalls-changed', changed);
  });

  it('recent tags follow their newest recall', () => {
    const items: RecallItem[] = [
      { id: '1', text: 'a', tag: 'old', timestamp: 1 },
      { id: '2', text: 'b', tag: 'mid', timestamp: 5 },
      { id: '3', text: 'c', tag: 'old', timestamp: 9 },
      { id: '4', text: 'd', tag: null, timestamp: 10 },
    ];
    expect(recentRecallTags(items)).toEqual(['old', 'mid']);
    expect(recentRecallTags(items, 1)).toEqual(['old']);
  });
});

describe('the tag form', () => {
  it.each([
    ['work,  home and stuff', 'work home and stuff'],
    ['abcdefghijklmnopqrstuvwxy', 'abcdefghijklmnopqrst'],
    ['  ,, ', ''],
    ['\tone\n two ', 'one two'],
  ])('%j is stored as %j', (raw, tag) => {
    expect(normalizeTag(raw)).toBe(tag);
  });

  it('while typing keeps a trailing space so a second word can follow', () => {
    expect(tagWhileTyping('work ')).toBe('work ');
    expect(tagWhileTyping('a,b')).toBe('a b');
  });
});

describe('ages', () => {
  const now = 1_800_000_000_000;
  it.each([
    [-5_000, 'just now'],
    [44_000, 'just now'],
    [50_000, '0m ago'],
    [59 * 60_000, '59m ago'],
    [3 * 3_600_000, '3h ago'],
    [23 * 3_600_000 + 59 * 60_000, '23h ago'],
    [6 * 86_400_000, '6d ago'],
  ])('%s ms ago reads %j', (elapsed, text) => {
    expect(formatRecallAge(now - elapsed, now)).toBe(text);
  });

  it('a week or more shows the date', () => {
    const stamp = now - 8 * 86_400_000;
    expect(formatRecallAge(stamp, now)).toBe(new Date(stamp).toLocaleDateString(undefined, { month: 'short', day: 'numeric' }));
  });
});

describe('appending to a document', () => {
  it.each([
    ['New', 'Old', 'New\n\n---\n\nOld'],
    ['New', '', 'New\n'],
    ['  New  ', '\n  Old\n', 'New\n\n---\n\nOld'],
    ['New', '   \n', 'New\n'],
  ])('%j onto %j gives %j', (content, existing, result) => {
    expect(composeAppend(content, existing)).toBe(result);
  });
});

describe('document tags', () => {
  it('set, move, remove and suggest share one workspace map', () => {
    const changed = vi.fn();
    window.addEventListener('zorva-app-tags-changed', changed);
    setDocumentTag('p1', 'docs/A.md', ' alpha, beta ');
    setDocumentTag('p1', 'docs/B.md', 'Zeta');
    expect(getDocumentTag('p1', 'docs/A.md')).toBe('alpha beta');
    expect(JSON.parse(localStorage.getItem(tagsKey()) ?? '{}')).toEqual({ v: 1, map: { 'n:p1:docs/A.md': 'alpha beta', 'n:p1:docs/B.md': 'Zeta' } });

    moveDocumentTag('p1', 'docs/A.md', 'docs/A2.md');
    expect(getDocumentTag('p1', 'docs/A.md')).toBeNull();
    expect(getDocumentTag('p1', 'docs/A2.md')).toBe('alpha beta');
    const before = changed.mock.calls.length;
    moveDocumentTag('p1', 'docs/none.md', 'docs/x.md');
    moveDocumentTag('p1', 'docs/A2.md', 'docs/A2.md');
    expect(changed.mock.calls.length).toBe(before);

    addRecall({ text: 'r', tag: 'recent', imageDataUrl: null });
    expect(suggestedTags()).toEqual(['recent', 'alpha beta', 'Zeta']);
    expect(suggestedTags(2)).toEqual(['recent', 'alpha beta']);

    removeDocumentTag('p1', 'docs/B.md');
    setDocumentTag('p1', 'docs/A2.md', ' , ');
    expect(getDocumentTag('p1', 'docs/B.md')).toBeNull();
    expect(getDocumentTag('p1', 'docs/A2.md')).toBeNull();
    window.removeEventListener('zorva-app-tags-changed', changed);
  });

  it.each([
    ['not JSON', '{'],
    ['another version', JSON.stringify({ v: 2, map: { 'n:p:d.md': 'x' } })],
    ['a map that is a list', JSON.stringify({ v: 1, map: [] })],
  ])('%s reads as an empty map', (_, value) => {
    localStorage.setItem(tagsKey(), value);
    expect(getDocumentTag('p', 'd.md')).toBeNull();
  });

  it('moves the older unscoped map on first read', () => {
    localStorage.setItem('zorva_entity_tags_v1', JSON.stringify({ v: 1, map: { 'n:p:d.md': 'legacy' } }));
    expect(getDocumentTag('p', 'd.md')).toBe('legacy');
    expect(localStorage.getItem('zorva_entity_tags_v1')).toBeNull();
  });
});
