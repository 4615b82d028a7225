// Titles, rename targets and the texts of the document pages.
import { LLM_PRODUCT_ID } from '../workspace';

const NOTE_EXT = /\.md$/i;

export function lastSegment(path: string): string {
  const parts = path.replace(/\\/g, '/').split('/');
  return parts[parts.length - 1] ?? '';
}

/** The title of a document addressed by path: its file name without .md, else "Doc". */
export function titleFromPath(path: string): string {
  return lastSegment(path).replace(NOTE_EXT, '') || 'Doc';
}

/** A hosted document's new title: the trimmed text without a final .md, else "Untitled". */
export function renamedTitle(input: string): string {
  return input.trim().replace(NOTE_EXT, '') || 'Untitled';
}

/** A path document's new path: same folder, separators in the name as "-", always .md. */
export function renamedPath(oldPath: string, input: string): string {
  const path = oldPath.replace(/\\/g, '/');
  const slash = path.lastIndexOf('/');
  const folder = slash >= 0 ? path.slice(0, slash + 1) : '';
  const name = input.trim().replace(/[\\/]/g, '-').replace(NOTE_EXT, '') || 'note';
  return `${folder}${name}.md`;
}

/** The target of a plain move: "docs/" plus the file name with separators as "-". */
export function movedPath(path: string): string {
  return `docs/${(lastSegment(path) || 'note.md').replace(/[\\/]/g, '-')}`;
}

export function fileNameOf(path: string): string {
  return lastSegment(path) || 'note.md';
}

export function savedAgoText(savedAt: number, now: number): string {
  const minutes = Math.floor((now - savedAt) / 60_000);
  if (minutes < 1) return 'Saved just now';
  if (minutes === 1) return 'Saved 1 min ago';
  return `Saved ${minutes} min ago`;
}

/** The "Saved …" place after a save failed: nothing there may claim a save that did not happen. */
export const NOT_SAVED_KEPT = 'Not saved: kept on this device';
export const NOT_SAVED = 'Not saved';
export const CHANGED_ELSEWHERE_KEPT = 'Not saved: this doc changed elsewhere. Your text is kept on this device and offered when you open the doc again.';
export const CHANGED_ELSEWHERE = 'Not saved: this doc changed elsewhere, and your text could not be kept on this device.';

/** The header's words for a save that did not land. */
export function saveProblemText(problem: { kept: boolean; changedElsewhere?: boolean }): string {
  if (problem.changedElsewhere) return problem.kept ? CHANGED_ELSEWHERE_KEPT : CHANGED_ELSEWHERE;
  return problem.kept ? NOT_SAVED_KEPT : NOT_SAVED;
}

export function draftOfferText(at: number, locale?: string): string {
  const when = at > 0 ? new Date(at).toLocaleString(locale, { dateStyle: 'medium', timeStyle: 'short' }) : 'an earlier visit';
  return `Text typed ${at > 0 ? 'on ' : 'in '}${when} was not saved and is kept on this device; this doc has changed since.`;
}

export interface EditorStats {
  currentLine: number;
  lines: number;
  words: number;
  characters: number;
}

export const EMPTY_STATS: EditorStats = { currentLine: 1, lines: 1, words: 0, characters: 0 };

export function statusBarText(stats: EditorStats, locale?: string): string {
  const n = (value: number) => value.toLocaleString(locale);
  return `Ln ${n(stats.currentLine)}, ${n(stats.lines)} • Words ${n(stats.words)} • Chars ${n(stats.characters)}`;
}

export function markdownStats(markdown: string): Omit<EditorStats, 'currentLine'> {
  const trimmed = markdown.trim();
  return {
    words: trimmed ? trimmed.split(/\s+/).length : 0,
    characters: markdown.length,
    lines: markdown.split(/\r?\n/).length,
  };
}

export const DOC_NOT_FOUND = 'Doc not found in cloud.';
export const deleteMessage = (title: string) => `Delete '${title}'? This cannot be undone.`;

/** A document tab's label: "<product>: <title>", the title alone for the LLM product's documents. */
export function tabContextLabel(productId: string | null | undefined, productName: string | null | undefined, title: string | null | undefined, limit = 200): string {
  const doc = (title ?? '').trim() || 'Doc';
  const label = productId === LLM_PRODUCT_ID ? doc : `${(productName ?? '').trim() || 'App'}: ${doc}`;
  return label.length > limit ? `${label.slice(0, limit - 1)}…` : label;
}
