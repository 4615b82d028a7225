import { beforeEach, describe, expect, it } from 'vitest';
import { draftKey, draftOnOpen, readDraft, writeDraft } from './noteDrafts';
import { setWorkspaceLocalStorageScope } from './recallStore';

beforeEach(() => localStorage.clear());

describe('a kept draft when its document opens', () => {
  const KEY = draftKey({ productId: 'garden', relativePath: 'docs/Plan.md', supabaseDocumentId: 'doc-1' });
  // The document opens showing `saved` (its text as the editor writes it) from the stored `content`.
  const cases: { name: string; stored: string | null; saved: string; content: string; expected: string; left: boolean }[] = [
    { name: 'none kept', stored: null, saved: 'old', content: 'old', expected: 'null', left: false },
    { name: 'edited from this text: applied', stored: '{"markdown":"old typed","base":"old","at":5}', saved: 'old', content: 'old', expected: 'apply', left: true },
    // The stored text in another spelling that the editor writes the same way.
    { name: 'edited from the stored spelling: applied', stored: '{"markdown":"old typed","base":"old\\n","at":5}', saved: 'old', content: 'old\n', expected: 'apply', left: true },
    { name: 'the document changed elsewhere since: offered', stored: '{"markdown":"old typed","base":"old","at":5}', saved: 'new', content: 'new', expected: 'offer', left: true },
    { name: 'it landed since: forgotten', stored: '{"markdown":"old typed","base":"old","at":5}', saved: 'old typed', content: 'old typed', expected: 'null', left: false },
    { name: 'unreadable: ignored', stored: '{"markdown":3}', saved: 'old', content: 'old', expected: 'null', left: true },
    { name: 'not JSON: ignored', stored: '{', saved: 'old', content: 'old', expected: 'null', left: true },
  ];
  it.each(cases)('$name', ({ stored, saved, content, expected, left }) => {
    if (stored !== null) localStorage.setItem(KEY, stored);
    const found = draftOnOpen(KEY, saved, content);
    expect(found === null ? 'null' : Object.keys(found)[0]).toBe(expected);
    if (found && 'apply' in found) expect(found.apply.markdown).toBe('old typed');
    expect(localStorage.getItem(KEY) !== null).toBe(left);
  });
});

describe('draft keys', () => {
  it('a hosted document by id; a file by product, path and workspace folder', () => {
    const file = { productId: 'garden', relativePath: 'docs\\Plan.md', supabaseDocumentId: null };
    setWorkspaceLocalStorageScope('/home/a/ZORVA');
    const inA = draftKey(file);
    expect(draftKey({ ...file, relativePath: 'docs/Plan.md' })).toBe(inA);
    expect(draftKey({ ...file, relativePath: 'docs/Other.md' })).not.toBe(inA);
    expect(draftKey({ ...file, productId: 'orchard' })).not.toBe(inA);
    setWorkspaceLocalStorageScope('/home/b/ZORVA');
    expect(draftKey(file)).not.toBe(inA);
    expect(draftKey({ ...file, supabaseDocumentId: ' doc-1 ' })).toBe(draftKey({ ...file, productId: 'x', supabaseDocumentId: 'doc-1' }));
    setWorkspaceLocalStorageScope(null);
  });

  it('a draft the storage refuses is reported, not thrown', () => {
    const full = Object.getPrototypeOf(localStorage) as Storage;
    const original = full.setItem;
    full.setItem = () => {
      throw new DOMException('quota', 'QuotaExceededError');
    };
    try {
      expect(writeDraft('k', { markdown: 'x', base: '', at: 1 })).toBe(false);
    } finally {
      full.setItem = original;
    }
    expect(readDraft('k')).toBeNull();
  });
});
