import type { FsDirEntry } from '../shell';

export const WATCH_INTERVAL_MS = 2000;

function signature(entries: FsDirEntry[]): string {
  return entries
    .map((entry) => `${entry.name}|${entry.isDir ? 'd' : 'f'}|${entry.modifiedMs ?? 0}|${entry.size}`)
    .join('\n');
}

/**
 * Lists the folder now and again 2 s after each listing has finished (never overlapping), and
 * reports each listing that differs from the last one seen. Failed listings are skipped.
 */
export function watchFolder(
  list: (path: string) => Promise<FsDirEntry[]>,
  path: string,
  onChange: (entries: FsDirEntry[]) => void,
): () => void {
  let stopped = false;
  let timer: ReturnType<typeof setTimeout> | undefined;
  let last: string | null = null;

  const poll = async () => {
    if (stopped) return;
    try {
      const entries = await list(path);
      if (stopped) return;
      const current = signature(entries);
      if (last === null) last = current;
      else if (current !== last) {
        last = current;
        onChange(entries);
      }
    } catch {
      // A folder that is missing now may appear later.
    }
    if (!stopped) timer = setTimeout(poll, WATCH_INTERVAL_MS);
  };
  void poll();
  return () => {
    stopped = true;
    if (timer !== undefined) clearTimeout(timer);
  };
}
