// Stand-in until the editor's coordinator lands: each open editor registers how to write its
// pending text; actions that would lose it (closing a pane, split view off) flush first.
type Flush = () => Promise<void>;

const editors = new Map<string, Flush>();

export function register(id: string, flush: Flush): () => void {
  editors.set(id, flush);
  return () => {
    if (editors.get(id) === flush) editors.delete(id);
  };
}

export async function flush(id: string): Promise<void> {
  const pending = editors.get(id);
  if (!pending) return;
  try {
    await pending();
  } catch (error) {
    console.error('[editCoordinator] save failed:', error);
  }
}

export async function flushAll(): Promise<void> {
  await Promise.all(Array.from(editors.keys(), (id) => flush(id)));
}

export function drop(id: string): void {
  editors.delete(id);
}

export const editCoordinator = { register, flush, flushAll, drop };
