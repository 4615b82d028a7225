// Keeps every open editor's unsaved text from being lost: each editor registers how to write its
// pending change (and finish a save in flight), how to forget it, and what stays unsaved. Actions
// that end or replace an editor — closing a pane, log-out, window close — flush first; a delete
// drops instead. A window close holds the window while a save can still land, then tells the
// member what stays unsaved (kept on this device) before the window goes.
import { addCloseGuard, CLOSE_GUARD_LIMIT_MS } from '../shell';
import { showUnsavedNotice, type UnsavedDocument } from './unsavedNotice';
import { readDraft } from './noteDrafts';

export interface PendingEditor {
  /** Writes the latest unsaved text (after any save in flight); never rejects. */
  flush(): Promise<void>;
  /** Forgets unsaved text after the save in flight ends, so nothing brings a deleted document back. */
  drop(): Promise<void>;
  /** What stays unsaved after the last save tried, or null when everything landed. */
  unsaved?(): UnsavedDocument | null;
}

const editors = new Map<string, PendingEditor>();
// Flushes started by editors that are already gone (an unmount saves on its way out), with what
// each leaves unsaved while its save is still in flight.
const leaving = new Map<Promise<void>, (() => UnsavedDocument | null) | undefined>();
// Editors that ended with text unsaved, by the key of their kept draft.
const stranded = new Map<string, UnsavedDocument>();

export function register(key: string, editor: PendingEditor): () => void {
  editors.set(key, editor);
  return () => {
    if (editors.get(key) === editor) editors.delete(key);
  };
}

/**
 * Holds a flush started by an editor on its way out until it is done, for `flushAll`; until then a
 * close counts what `unsaved` answers as unsaved, as a save in flight may never land.
 */
export function track(flush: Promise<void>, unsaved?: () => UnsavedDocument | null): Promise<void> {
  const settled = flush.catch(() => undefined);
  leaving.set(settled, unsaved);
  void settled.then(() => leaving.delete(settled));
  return settled;
}

/** An editor ended with this text unsaved; a close tells the member while its draft is kept. */
export function strand(document: UnsavedDocument): void {
  stranded.set(document.draftKey, document);
}

export async function flush(key: string): Promise<void> {
  await editors.get(key)?.flush().catch(() => undefined);
}

export async function drop(key: string): Promise<void> {
  await editors.get(key)?.drop().catch(() => undefined);
}

export async function flushAll(): Promise<void> {
  const pending = [...[...editors.values()].map((editor) => editor.flush().catch(() => undefined)), ...leaving.keys()];
  await Promise.all(pending);
}

export function registeredKeys(): string[] {
  return [...editors.keys()];
}

/** Open editors, ended ones whose text did not land, and ended ones whose last save is still in flight. */
function unsavedDocuments(): UnsavedDocument[] {
  const found = new Map<string, UnsavedDocument>();
  for (const [key, document] of stranded) {
    // A later editor of the same document saved it, or the kept copy was applied and saved.
    if (document.kept && readDraft(key) === null) stranded.delete(key);
    else found.set(key, document);
  }
  const answers = [...[...editors.values()].map((editor) => () => editor.unsaved?.() ?? null), ...leaving.values()];
  for (const answer of answers) {
    const unsaved = answer?.() ?? null;
    if (unsaved) found.set(unsaved.draftKey, unsaved);
  }
  return [...found.values()];
}

/**
 * How long a close keeps trying to save before it tells the member what stays unsaved, and how
 * often it tries; the notice then stands until shortly before the window's hard limit.
 */
export const CLOSE_SAVE_FOR_MS = 6_000;
export const CLOSE_RETRY_EVERY_MS = 1_000;
export const CLOSE_NOTICE_UNTIL_MS = CLOSE_GUARD_LIMIT_MS - 1_000;

const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, Math.max(0, ms)));

async function guardClose(): Promise<void> {
  const started = Date.now();
  const left = () => CLOSE_SAVE_FOR_MS - (Date.now() - started);
  for (;;) {
    const flushed = flushAll().then(() => true);
    const settled = await Promise.race([flushed, wait(left()).then(() => false)]);
    if (unsavedDocuments().length === 0) {
      // Nothing to tell: a save still running is waited for, as long as the window allows.
      if (!settled) await flushed;
      return;
    }
    if (left() <= 0) break;
    await wait(Math.min(CLOSE_RETRY_EVERY_MS, left()));
  }
  await showUnsavedNotice(unsavedDocuments(), CLOSE_NOTICE_UNTIL_MS - (Date.now() - started));
}

addCloseGuard(guardClose);
