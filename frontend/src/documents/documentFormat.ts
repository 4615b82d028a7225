// The stored form of a document: Markdown with a few inline HTML forms the editor writes itself.
// `renderDocumentHtml` turns it into the editing surface's HTML, `serializeDocumentHtml` turns the
// surface back into the same text, both through the note model (format/), so an untouched
// document saves to the same bytes.
import { sanitizeDocumentHtml } from './documentSanitizer';
import { storedStyleText } from './storedStyles';
import { escapeAttribute } from './format/htmlText';
import { fromMarkdown, fromSurface, toMarkdown, toSurface } from './format';

export { MAX_NESTING, RULE_COLOR, normalizeColor, parseDeclarations, pathFromDisplayAddress, ruleHtml } from './format';

export interface PictureResolver {
  /** Absolute path of a product file (the back end's `product_resolve_path`). */
  resolveProductPath(productId: string, relativePath: string): Promise<string>;
  /** Display address of an absolute path through the asset scheme. */
  convertFileSrc(path: string): string;
}

/** Markdown as the surface shows it, before sanitising and before pictures are resolved. */
export function markdownToRawHtml(markdown: string): string {
  return toSurface(fromMarkdown(markdown ?? '', document));
}

function decodeAttribute(value: string): string {
  const area = document.createElement('textarea');
  area.innerHTML = value;
  return area.value;
}

/** A picture path names a file inside the product: never absolute, never climbing out. */
export function isProductRelativePath(path: string): boolean {
  if (!path.trim() || path.startsWith('/') || path.startsWith('\\') || /^[a-z]:/i.test(path)) return false;
  return !path.split(/[\\/]/).some((segment) => segment === '..');
}

/** Markdown of a document to the HTML of the editing surface, pictures resolved to display addresses. */
export async function renderDocumentHtml(
  markdown: string,
  productId: string,
  resolver: PictureResolver,
): Promise<string> {
  const html = sanitizeDocumentHtml(markdownToRawHtml(markdown));
  const pattern = /src="PLACEHOLDER:([^"]*)"/g;
  const parts: string[] = [];
  let last = 0;
  for (const match of html.matchAll(pattern)) {
    parts.push(html.slice(last, match.index));
    last = match.index + match[0].length;
    const path = decodeAttribute(match[1]);
    let address = '';
    if (isProductRelativePath(path)) {
      try {
        address = resolver.convertFileSrc(await resolver.resolveProductPath(productId, path));
      } catch {
        address = '';
      }
    }
    parts.push(`src="${escapeAttribute(address)}"`);
  }
  parts.push(html.slice(last));
  return parts.join('');
}

/** The editing surface (its HTML, or the surface itself) back to the stored Markdown. */
export function serializeDocumentHtml(html: string | ParentNode): string {
  let root: ParentNode;
  if (typeof html === 'string') {
    const template = document.createElement('template');
    template.innerHTML = html;
    root = template.content;
  } else root = html;
  return toMarkdown(fromSurface(root, storedStyleText), document);
}
