// Escaping helpers shared by the document format's writers.

const ENTITY_AFTER_AMPERSAND = /&(?=(?:#\d+|#x[0-9a-f]+|[a-z][a-z0-9]*);)/gi;

/** Text for an HTML text position; an entity already written stays as it is. */
export function escapeHtmlText(text: string): string {
  return text
    .replace(/&(?!(?:#\d+|#x[0-9a-f]+|[a-z][a-z0-9]*);)/gi, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;');
}

/** Text for a double-quoted attribute. */
export function escapeAttribute(text: string): string {
  return text.replace(ENTITY_AFTER_AMPERSAND, '&amp;').replace(/"/g, '&quot;');
}

/** Text for an HTML text position, every character as itself (entities too). */
export function escapeAllHtml(text: string): string {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}
