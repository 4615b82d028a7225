// How a post's body is read: video links become embeds, web addresses in text become links.
// Everything else stays plain text; nothing here produces markup.
import { buildSettings } from '../backend';

export type PostSegment = { kind: 'text'; text: string } | { kind: 'video'; id: string };
export type LinePart = { kind: 'text'; text: string } | { kind: 'link'; text: string; href: string };
export interface VideoInfo {
  title: string;
  author?: string;
}

// An optional scheme and "www.", the main domain's watch (a v= parameter before any "#"), embed or
// shorts path, or the short-link domain; then the 11-character id.
const VIDEO_LINK = /(?:https?:\/\/)?(?:www\.)?(?:youtube\.com\/(?:watch\?(?:[^#]*?&)?v=|embed\/|shorts\/)|youtu\.be\/)([A-Za-z0-9_-]{11})/g;
const WEB_ADDRESS = /^https?:\/\//i;

export function splitPostBody(body: string): PostSegment[] {
  if (!body || !body.trim()) return [];
  const segments: PostSegment[] = [];
  let last = 0;
  for (const match of body.matchAll(VIDEO_LINK)) {
    const start = match.index ?? 0;
    if (start > last) segments.push({ kind: 'text', text: body.slice(last, start) });
    segments.push({ kind: 'video', id: match[1] });
    last = start + match[0].length;
  }
  if (last < body.length) segments.push({ kind: 'text', text: body.slice(last) });
  return segments;
}

/** Distinct video ids in order of first appearance. */
export function extractVideoIds(text: string): string[] {
  const ids: string[] = [];
  for (const match of (text ?? '').matchAll(VIDEO_LINK)) if (!ids.includes(match[1])) ids.push(match[1]);
  return ids;
}

/** A link's target: the run without trailing white space and closing punctuation. */
export function trimLinkPunctuation(run: string): string {
  return run.replace(/\s+$/, '').replace(/[.,;:!?)]+$/, '');
}

export function linkifyLine(line: string): LinePart[] {
  const parts: LinePart[] = [];
  const pushText = (value: string) => {
    if (!value) return;
    const previous = parts[parts.length - 1];
    if (previous?.kind === 'text') previous.text += value;
    else parts.push({ kind: 'text', text: value });
  };
  for (const token of line.split(/(\s+)/)) {
    const href = WEB_ADDRESS.test(token) ? trimLinkPunctuation(token) : '';
    if (href) parts.push({ kind: 'link', text: token, href });
    else pushText(token);
  }
  return parts;
}

/** The id as it may appear in an address. */
export const reduceVideoId = (id: string): string => (id ?? '').replace(/[^A-Za-z0-9_-]/g, '');

function videoOrigin(): string {
  const origin = (buildSettings.YOUTUBE_ORIGIN ?? '').trim().replace(/\/+$/, '');
  return origin || 'https://www.youtube.com';
}

export const videoEmbedUrl = (id: string): string => `${videoOrigin()}/embed/${reduceVideoId(id)}`;
export const videoWatchUrl = (id: string): string => `${videoOrigin()}/watch?v=${encodeURIComponent(reduceVideoId(id))}`;
export const videoOembedUrl = (id: string): string =>
  `${videoOrigin()}/oembed?url=${encodeURIComponent(videoWatchUrl(id))}&format=json`;

export const VIDEO_FRAME_PERMISSIONS =
  'accelerometer; autoplay; clipboard-write; encrypted-media; gyroscope; picture-in-picture; web-share';

/**
 * Title and author of a video from the site's oEmbed answer; null on any failure, and when the
 * signal was aborted before the answer was read.
 */
export async function fetchVideoInfo(
  id: string,
  options: { fetch?: typeof fetch; signal?: AbortSignal } = {},
): Promise<VideoInfo | null> {
  const reduced = reduceVideoId(id);
  if (!reduced) return null;
  const fetchImpl = options.fetch ?? globalThis.fetch;
  try {
    const response = await fetchImpl(videoOembedUrl(reduced), options.signal ? { signal: options.signal } : undefined);
    if (!response.ok) return null;
    const answer: unknown = await response.json();
    if (options.signal?.aborted) return null;
    if (!answer || typeof answer !== 'object' || Array.isArray(answer)) return null;
    const { title, author_name: authorName } = answer as { title?: unknown; author_name?: unknown };
    const cleanTitle = typeof title === 'string' ? title.trim() : '';
    if (!cleanTitle) return null;
    const author = typeof authorName === 'string' ? authorName.trim() : '';
    return author ? { title: cleanTitle, author } : { title: cleanTitle };
  } catch {
    return null;
  }
}
