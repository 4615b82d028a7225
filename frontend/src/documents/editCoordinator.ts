// Keeps every open editor's unsaved text from being lost: each editor registers how to write its
// pending change (and finish a save in flight) and how to forget it. Actions that end or replace an
// editor — closing a pane, log-out, window close — flush first; a delete drops instead.
import { addCloseGuard } from '../shell';

export interface PendingEditor {
  /** Writes the latest unsaved text (after any save in flight); never rejects. */
  flush(): Promise<void>;
  /** Forgets unsaved text after the save in flight ends, so nothing brings a deleted document back. */
  drop(): Promise<void>;
}

const editors = new Map<string, PendingEditor>();
// Flushes started by editors that are already gone (an unmount saves on its way out).
const leaving = new Set<Promise<void>>();

export function register(key: string, editor: PendingEditor): () => void {
  editors.set(key, editor);
  return () => {
    if (editors.get(key) === editor) editors.delete(key);
  };
}

/** Holds a flush started by an editor on its way out until it is done, for `flushAll`. */
export function track(flush: Promise<void>): Promise<void> {
  const settled = flush.catch(() => undefined);
  leaving.add(settled);
  void settled.then(() => leaving.delete(settled));
  return settled;
}

export async function flush(key: string): Promise<void> {
  await editors.get(key)?.flush().catch(() => undefined);
}

export async function drop(key: string): Promise<void> {
  await editors.get(key)?.drop().catch(() => undefined);
}

export async function flushAll(): Promise<void> {
  const pending = [...[...editors.values()].map((editor) => editor.flush().catch(() => undefined)), ...leaving];
  await Promise.all(pending);
}

export function registeredKeys(): string[] {
  return [...editors.keys()];
}

// Closing the window writes every open editor's text first.
addCloseGuard(flushAll);
