// Pinned links kept in the workspace settings (local storage outside the shell).
import { dispatchPageEvent, PageEvent, shell as pageShell, type Shell } from '../shell';
import { localKeys, safeLocalSet, withAccountSuffix } from './localState';
import { workspaceStore as pageWorkspaceStore, type WorkspaceStore } from './workspaceStore';

export interface PinnedBookmark {
  bookmarkId: string;
  title: string;
  url: string;
  faviconUrl: string | null;
}

export const SIDEBAR_BOOKMARKS_KEY = 'zorva_sidebar_bookmarks_v1';

const nonBlank = (value: unknown): value is string => typeof value === 'string' && value.trim() !== '';

export function normalizePinnedBookmarks(stored: unknown): PinnedBookmark[] {
  let list: unknown = stored;
  if (stored && typeof stored === 'object' && !Array.isArray(stored)) {
    const record = stored as Record<string, unknown>;
    list = record.sidebar_bookmarks ?? record.sidebarBookmarks;
  }
  if (!Array.isArray(list)) return [];
  const result: PinnedBookmark[] = [];
  for (const entry of list) {
    if (!entry || typeof entry !== 'object') continue;
    const e = entry as Record<string, unknown>;
    const rawId = e.bookmarkId ?? e.bookmark_id;
    const bookmarkId = typeof rawId === 'number' && Number.isFinite(rawId) ? String(rawId) : typeof rawId === 'string' ? rawId : '';
    const url = typeof e.url === 'string' ? e.url.trim() : '';
    if (!bookmarkId || !url) continue;
    const title = nonBlank(e.title) ? e.title : nonBlank(e.label) ? e.label : url;
    const faviconUrl = nonBlank(e.faviconUrl) ? e.faviconUrl : nonBlank(e.favicon_url) ? e.favicon_url : null;
    result.push({ bookmarkId, title, url, faviconUrl });
  }
  return result;
}

export function createPinnedBookmarksStore(shell: Shell = pageShell, store: WorkspaceStore = pageWorkspaceStore) {
  let value: PinnedBookmark[] = [];
  let hydrated = false;
  let hydration: Promise<void> | null = null;

  const announce = () => dispatchPageEvent(PageEvent.sidebarPinnedBookmarksChanged, { sidebar_bookmarks: [...value] });

  async function hydrate(): Promise<void> {
    if (!shell.isInShell() || hydrated) return;
    if (hydration) return hydration;
    hydration = (async () => {
      console.info('[plainFileStorage] Hydration started (sidebar pinned bookmarks)');
      try {
        value = normalizePinnedBookmarks(await store.getSidebarBookmarks());
      } catch {
        value = [];
      }
      hydrated = true;
      console.info('[plainFileStorage] Hydration complete — loaded', value.length, 'sidebar pins');
      announce();
    })().finally(() => {
      hydration = null;
    });
    return hydration;
  }

  return {
    hydrate,
    get: () => [...value],
    async save(next: PinnedBookmark[]): Promise<void> {
      if (shell.isInShell()) {
        await hydrate();
        value = [...next];
        announce();
        await store.saveSidebarBookmarks({ sidebar_bookmarks: value });
        return;
      }
      value = [...next];
      safeLocalSet(withAccountSuffix(SIDEBAR_BOOKMARKS_KEY), JSON.stringify({ sidebar_bookmarks: value }));
      announce();
    },
    forget(): void {
      value = [];
      hydrated = false;
      safeLocalSet(SIDEBAR_BOOKMARKS_KEY, null);
      for (const key of localKeys()) if (key.startsWith(`${SIDEBAR_BOOKMARKS_KEY}__u_`)) safeLocalSet(key, null);
    },
  };
}

export type PinnedBookmarksStore = ReturnType<typeof createPinnedBookmarksStore>;

export const pinnedBookmarksStore: PinnedBookmarksStore = createPinnedBookmarksStore();
