import { describe, expect, it, vi } from 'vitest';
import { useBuildSettings } from '../test/settings';
import {
  extractVideoIds,
  fetchVideoInfo,
  linkifyLine,
  splitPostBody,
  trimLinkPunctuation,
  videoEmbedUrl,
  videoOembedUrl,
  videoWatchUrl,
} from './postBody';

const ID = 'dQw4w9WgXcQ';

describe('splitPostBody', () => {
  it.each([
    { name: 'blank body', body: ' \n\t', segments: [] },
    { name: 'plain text', body: 'Hello\nworld', segments: [{ kind: 'text', text: 'Hello\nworld' }] },
    { name: 'only a video link', body: `https://www.youtube.com/watch?v=${ID}`, segments: [{ kind: 'video', id: ID }] },
    {
      name: 'the same link twice',
      body: `https://youtu.be/${ID} https://youtu.be/${ID}`,
      segments: [{ kind: 'video', id: ID }, { kind: 'text', text: ' ' }, { kind: 'video', id: ID }],
    },
    {
      name: 'text around an embed link',
      body: `Watch youtube.com/embed/${ID}!`,
      segments: [{ kind: 'text', text: 'Watch ' }, { kind: 'video', id: ID }, { kind: 'text', text: '!' }],
    },
    { name: 'shorts without a scheme', body: `www.youtube.com/shorts/${ID}`, segments: [{ kind: 'video', id: ID }] },
    { name: 'v= after another parameter', body: `http://youtube.com/watch?t=5&v=${ID}`, segments: [{ kind: 'video', id: ID }] },
    // The match ends after the eleventh id character; the rest is text.
    { name: 'a longer run after the id', body: `https://youtu.be/${ID}XYZ`, segments: [{ kind: 'video', id: ID }, { kind: 'text', text: 'XYZ' }] },
    { name: 'v= only after a "#"', body: `https://youtube.com/watch?x#&v=${ID}`, segments: [{ kind: 'text', text: `https://youtube.com/watch?x#&v=${ID}` }] },
    { name: 'a domain in capitals', body: `https://YOUTUBE.com/watch?v=${ID}`, segments: [{ kind: 'text', text: `https://YOUTUBE.com/watch?v=${ID}` }] },
    { name: 'an id too short', body: 'https://youtu.be/abc', segments: [{ kind: 'text', text: 'https://youtu.be/abc' }] },
  ])('$name', ({ body, segments }) => {
    expect(splitPostBody(body)).toEqual(segments);
  });
});

describe('extractVideoIds', () => {
  it('lists each video once, in order of first appearance', () => {
    const other = 'abcdefghijk';
    expect(extractVideoIds(`youtu.be/${other} https://youtube.com/watch?v=${ID} youtu.be/${other}`)).toEqual([other, ID]);
    expect(extractVideoIds('no videos')).toEqual([]);
  });
});

describe('linkifyLine', () => {
  it.each([
    { name: 'no address', line: 'just words', parts: [{ kind: 'text', text: 'just words' }] },
    {
      name: 'an address followed by ")."',
      line: '(see https://example.com/a).',
      parts: [
        { kind: 'text', text: '(see ' },
        { kind: 'link', text: 'https://example.com/a).', href: 'https://example.com/a' },
      ],
    },
    {
      name: 'two addresses, one in capitals',
      line: 'HTTP://A.example b https://b.example?q=1!',
      parts: [
        { kind: 'link', text: 'HTTP://A.example', href: 'HTTP://A.example' },
        { kind: 'text', text: ' b ' },
        { kind: 'link', text: 'https://b.example?q=1!', href: 'https://b.example?q=1' },
      ],
    },
    // Only web addresses become links; other schemes stay text.
    { name: 'a script address', line: 'javascript:alert(1) ftp://x', parts: [{ kind: 'text', text: 'javascript:alert(1) ftp://x' }] },
    { name: 'an address inside a word', line: 'xhttps://a.example', parts: [{ kind: 'text', text: 'xhttps://a.example' }] },
  ])('$name', ({ line, parts }) => {
    expect(linkifyLine(line)).toEqual(parts);
  });

  it.each([
    ['https://a.example/x.),;:!?', 'https://a.example/x'],
    ['https://a.example/(x)  ', 'https://a.example/(x'],
    ['https://a.example/x?y', 'https://a.example/x?y'],
  ])('trims %s to %s', (run, target) => {
    expect(trimLinkPunctuation(run)).toBe(target);
  });
});

describe('video addresses', () => {
  it('builds the embed, watch and oEmbed addresses on the configured origin, with a reduced id', () => {
    useBuildSettings({ YOUTUBE_ORIGIN: 'https://video.example/' });
    expect(videoEmbedUrl(`${ID}"><x`)).toBe(`https://video.example/embed/${ID}x`);
    expect(videoWatchUrl(ID)).toBe(`https://video.example/watch?v=${ID}`);
    expect(videoOembedUrl(ID)).toBe(
      `https://video.example/oembed?url=${encodeURIComponent(`https://video.example/watch?v=${ID}`)}&format=json`,
    );
  });
});

describe('fetchVideoInfo', () => {
  const answering = (status: number, body: unknown) =>
    vi.fn(async () => new Response(typeof body === 'string' ? body : JSON.stringify(body), { status }));

  it.each([
    { name: 'title and author', fetch: answering(200, { title: ' A song ', author_name: ' Singer ' }), info: { title: 'A song', author: 'Singer' } },
    { name: 'a blank author', fetch: answering(200, { title: 'A song', author_name: '  ' }), info: { title: 'A song' } },
    { name: 'not found', fetch: answering(404, { title: 'x' }), info: null },
    { name: 'an answer that is not an object', fetch: answering(200, '["x"]'), info: null },
    { name: 'not JSON at all', fetch: answering(200, 'nope'), info: null },
    { name: 'a blank title', fetch: answering(200, { title: ' ', author_name: 'Singer' }), info: null },
    { name: 'a network failure', fetch: vi.fn(async () => Promise.reject(new TypeError('offline'))), info: null },
  ])('$name', async ({ fetch, info }) => {
    expect(await fetchVideoInfo(ID, { fetch: fetch as unknown as typeof globalThis.fetch })).toEqual(info);
    expect(fetch).toHaveBeenCalledTimes(1);
  });

  it('asks nothing for an id that reduces to nothing', async () => {
    const fetch = answering(200, { title: 'x' });
    expect(await fetchVideoInfo('%%%', { fetch: fetch as unknown as typeof globalThis.fetch })).toBeNull();
    expect(fetch).not.toHaveBeenCalled();
  });

  it('drops an answer that arrives after the caller gave up', async () => {
    let answer: (r: Response) => void = () => undefined;
    const fetch = vi.fn(() => new Promise<Response>((resolve) => { answer = resolve; }));
    const controller = new AbortController();
    const pending = fetchVideoInfo(ID, { fetch: fetch as unknown as typeof globalThis.fetch, signal: controller.signal });
    controller.abort();
    answer(new Response(JSON.stringify({ title: 'Late' }), { status: 200 }));
    expect(await pending).toBeNull();
  });
});
