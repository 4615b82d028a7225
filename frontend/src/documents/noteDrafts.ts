// Unsaved text of a document kept on this device (local storage) after a save failed or the editor
// ended before one landed, with the saved text it was edited from. The next open of the document
// applies it when the document is still that text, and offers it when the document changed since.
import type { DraftSlot } from './saveController';
import { getWorkspaceLocalStorageScope, workspaceScopeHash } from './recallStore';

const PREFIX = 'zorva_note_draft_v1__';

export interface NoteDraft {
  markdown: string;
  /** The saved text the draft was edited from. */
  base: string;
  /** When it was kept, in milliseconds. */
  at: number;
}

export interface DraftTarget {
  productId: string;
  relativePath: string;
  supabaseDocumentId: string | null;
}

/** A hosted document by its id; a file by product, path and workspace folder. */
export function draftKey(target: DraftTarget): string {
  const id = target.supabaseDocumentId?.trim();
  if (id) return `${PREFIX}doc_${id}`;
  const path = target.relativePath.replace(/\\/g, '/');
  return `${PREFIX}file_${encodeURIComponent(target.productId)}_${encodeURIComponent(path)}_ws_${workspaceScopeHash(getWorkspaceLocalStorageScope())}`;
}

export function readDraft(key: string): NoteDraft | null {
  let value: unknown;
  try {
    const stored = localStorage.getItem(key);
    if (stored === null) return null;
    value = JSON.parse(stored);
  } catch {
    return null;
  }
  if (typeof value !== 'object' || value === null) return null;
  const { markdown, base, at } = value as Record<string, unknown>;
  if (typeof markdown !== 'string' || typeof base !== 'string') return null;
  return { markdown, base, at: typeof at === 'number' && Number.isFinite(at) ? at : 0 };
}

/** False when local storage refused it (full, or unavailable). */
export function writeDraft(key: string, draft: NoteDraft): boolean {
  try {
    localStorage.setItem(key, JSON.stringify(draft));
    return true;
  } catch {
    return false;
  }
}

export function clearDraft(key: string): void {
  try {
    localStorage.removeItem(key);
  } catch {
    // Unavailable storage holds nothing to clear.
  }
}

/** The note moved to another key (a file renamed): its kept text goes along. */
export function moveDraft(from: string, to: string): void {
  if (from === to) return;
  const draft = readDraft(from);
  if (draft && writeDraft(to, draft)) clearDraft(from);
}

export function draftSlot(key: string): DraftSlot {
  return {
    keep: (markdown, base) => writeDraft(key, { markdown, base, at: Date.now() }),
    clear: () => clearDraft(key),
  };
}

export type DraftOnOpen = { apply: NoteDraft } | { offer: NoteDraft } | null;

/**
 * What to do with the kept draft when the document opens showing `saved`: none, or one that has
 * landed since (then it goes); apply one edited from this very text; offer one edited from
 * another text, which would otherwise undo a change made elsewhere meanwhile.
 */
export function draftOnOpen(key: string, saved: string, content: string): DraftOnOpen {
  const draft = readDraft(key);
  if (!draft) return null;
  if (draft.markdown === saved || draft.markdown === content) {
    clearDraft(key);
    return null;
  }
  return draft.base === saved || draft.base === content ? { apply: draft } : { offer: draft };
}
