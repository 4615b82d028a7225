// Path texts of the workspace layer: always "/" as separator.

export function normalizeWorkspacePath(path: string): string {
  return path.replace(/\\/g, '/').replace(/\/+$/, '');
}

export function joinWorkspacePath(...parts: (string | null | undefined)[]): string {
  const present = parts.filter((part): part is string => typeof part === 'string' && part !== '');
  if (present.length === 0) return '';
  const first = present[0].replace(/\\/g, '/');
  const lead = first.startsWith('//') ? '//' : first.startsWith('/') ? '/' : '';
  const cleaned = present
    .map((part) => part.replace(/\\/g, '/').replace(/^\/+/, '').replace(/\/+$/, ''))
    .filter((part) => part !== '');
  return lead + cleaned.join('/');
}

/**
 * Guards a text that the layer joins into a path as one name (a product id, a conversation id):
 * an empty name, "." or "..", or a separator would reach outside the one folder meant
 * (deleting product "" must never remove the whole `products` folder).
 */
export function checkSingleName(name: unknown, what: string): string {
  const text = typeof name === 'string' ? name.trim() : '';
  if (!text || text === '.' || text === '..' || /[/\\\0]/.test(text)) throw new Error(`Invalid ${what}.`);
  return text;
}

/** Splits a path below a folder into its segments, refusing any that climbs out of it. */
export function relativeSegments(path: string, failure: string): string[] {
  const segments = path
    .replace(/\\/g, '/')
    .replace(/^\/+/, '')
    .split('/')
    .filter((segment) => segment !== '');
  if (segments.length === 0 || segments.some((segment) => segment === '.' || segment === '..' || segment.includes('\0'))) {
    throw new Error(failure);
  }
  return segments;
}

export function sanitizeFolderName(name: string): string {
  const slug = name
    .trim()
    .slice(0, 50)
    .toLowerCase()
    .replace(/\s+/g, '-')
    .replace(/[^a-z0-9-]/g, '')
    .replace(/-+/g, '-')
    .replace(/^-+|-+$/g, '');
  return slug || 'untitled-product';
}

export function uniqueFolderName(name: string, taken: Iterable<string>, current?: string): string {
  const slug = sanitizeFolderName(name);
  const used = new Set(taken);
  if (current !== undefined) used.delete(current);
  if (!used.has(slug)) return slug;
  for (let n = 2; ; n++) {
    const candidate = `${slug}-${n}`;
    if (!used.has(candidate)) return candidate;
  }
}

export function isProductDocFileName(name: string): boolean {
  return /(\.md|\.markdown|\.mdx|\.txt|_md)$/i.test(name);
}

export function stripProductDocFilenameSuffix(name: string): string {
  return name.replace(/\.(md|markdown|mdx|txt)$/i, '').replace(/_md$/i, '');
}
