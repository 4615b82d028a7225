// The catalogue requests behind each view of the market feed, one page at a time.
import { CATEGORY_TAG_SLUGS, CATEGORIES, isSidebarCategory, topicSlugs, type SidebarCategory } from './categories';
import { fetchGammaEvents, fetchGammaEventsByVolume, type GammaEventsOptions } from './catalogueClient';
import { idText, isoDate, type GammaEvent, type MarketEventRow } from './marketRecord';
import { mapGammaEvents } from './mirror';

export const PAGE_SIZE = 20;
export const ENDING_SOON_WINDOW_MS = 172_800_000;
export const ENDING_SOON_BATCH = 100;
export const ENDING_SOON_MAX_OFFSET = 8000;

export interface PageResult {
  rows: MarketEventRow[];
  hasMore: boolean;
}

export interface EndingSoonSlice {
  rows: MarketEventRow[];
  nextApiOffset: number;
  exhausted: boolean;
}

interface PlannedRequest {
  tag?: string;
  limit: number;
  offset: number;
  related?: boolean;
}

const createdMs = (row: MarketEventRow) => {
  const time = Date.parse(row.created_at);
  return Number.isFinite(time) ? time : 0;
};

export const newestFirst = (rows: MarketEventRow[]) => [...rows].sort((a, b) => createdMs(b) - createdMs(a));

export const byVolumeThenNewest = (rows: MarketEventRow[]) =>
  [...rows].sort((a, b) => (b.volume ?? 0) - (a.volume ?? 0) || createdMs(b) - createdMs(a));

const endMs = (row: MarketEventRow) => {
  const time = row.end_date ? Date.parse(row.end_date) : NaN;
  return Number.isFinite(time) ? time : null;
};

/** Soonest end first; rows without a usable end last; ties by catalogue id as text. */
export const bySoonestEnd = (rows: MarketEventRow[]) =>
  [...rows].sort((a, b) => {
    const ea = endMs(a);
    const eb = endMs(b);
    if (ea !== eb) {
      if (ea === null) return 1;
      if (eb === null) return -1;
      return ea - eb;
    }
    return a.external_id < b.external_id ? -1 : a.external_id > b.external_id ? 1 : 0;
  });

/** The existing rows in their order, then the incoming rows whose catalogue id is new. */
export function mergeByExternalId(existing: MarketEventRow[], incoming: MarketEventRow[]): MarketEventRow[] {
  const seen = new Set(existing.map((row) => row.external_id));
  const merged = [...existing];
  for (const row of incoming) {
    if (seen.has(row.external_id)) continue;
    seen.add(row.external_id);
    merged.push(row);
  }
  return merged;
}

/** The catalogue's answer to one planned request, newest first. */
function readPlanned(request: PlannedRequest): Promise<GammaEvent[]> {
  const options: GammaEventsOptions = { order: 'createdAt', ascending: false };
  if (request.tag) {
    options.tag_slug = request.tag;
    options.related_tags = request.related !== false;
  }
  return fetchGammaEvents(request.limit, request.offset, options);
}

async function runRequests(requests: PlannedRequest[], includeClosed: boolean): Promise<PageResult> {
  const answers = await Promise.all(requests.map(readPlanned));
  const seen = new Set<string>();
  const events: GammaEvent[] = [];
  for (const list of answers) {
    for (const event of list) {
      const id = idText(event?.id);
      if (seen.has(id)) continue;
      seen.add(id);
      events.push(event);
    }
  }
  const hasMore = answers.some((list, index) => list.length >= requests[index].limit);
  return { rows: await mapGammaEvents(events, { includeClosedDisplayMarkets: includeClosed }), hasMore };
}

/** The requests of page p of "New": each category tag (sports 50 wide, the others 5), then one untagged. */
function newEventsRequests(page: number): PlannedRequest[] {
  const requests: PlannedRequest[] = [];
  for (const category of CATEGORIES) {
    const tag = CATEGORY_TAG_SLUGS[category];
    if (!tag) continue;
    const size = tag === 'sports' ? 50 : 5;
    requests.push({ tag, limit: size, offset: size * page, related: tag !== 'mention-markets' });
  }
  requests.push({ limit: 5, offset: 5 * page });
  return requests;
}

export async function fetchNewEventsPage(page: number): Promise<PageResult> {
  const result = await runRequests(newEventsRequests(page), true);
  return { rows: newestFirst(result.rows), hasMore: result.hasMore };
}

/**
 * "New" as one list, newest first, shown page by page without gaps. Each request of the view is a
 * stream walked at its own offset. A stream that came back full may still hold events newer than
 * the oldest one it gave, so rows older than the newest such "oldest" (the cut) are held back until
 * that stream has been read past them: what is shown never skips an event of the catalogue, and
 * LOAD MORE always continues after the last card.
 */
interface NewEventsStream {
  request: PlannedRequest;
  done: boolean;
  /** Creation time of the oldest event it answered, when any had one. */
  oldestMs: number | null;
}

export interface NewEventsFeed {
  streams: NewEventsStream[];
  /** Rows read but not shown yet, because a stream may still hold newer ones. */
  held: MarketEventRow[];
  /** Catalogue ids already shown or held. */
  seen: Set<string>;
}

/** Reads per page at most: a page that needs more shows what is certain and goes on next time. */
export const NEW_EVENTS_ROUNDS = 6;

/** A fresh walk of "New"; the ids given are taken as shown already (rows restored from the cache). */
export function newEventsFeed(shownIds: Iterable<string> = []): NewEventsFeed {
  return {
    streams: newEventsRequests(0).map((request) => ({ request, done: false, oldestMs: null })),
    held: [],
    seen: new Set(shownIds),
  };
}

// Read as the event's row reads it, so that the walk's cuts and the rows' order agree.
const eventCreatedMs = (event: GammaEvent): number | null => {
  const iso = isoDate(event?.createdAt) ?? isoDate(event?.creationDate);
  return iso === null ? null : Date.parse(iso);
};

async function readStreams(feed: NewEventsFeed, streams: NewEventsStream[]) {
  const answers = await Promise.all(streams.map((stream) => readPlanned(stream.request)));
  const events: GammaEvent[] = [];
  answers.forEach((list, index) => {
    const stream = streams[index];
    stream.request = { ...stream.request, offset: stream.request.offset + stream.request.limit };
    stream.done = list.length < stream.request.limit;
    for (const event of list) {
      const created = eventCreatedMs(event);
      if (created !== null && (stream.oldestMs === null || created < stream.oldestMs)) stream.oldestMs = created;
      const id = idText(event?.id);
      if (!id || feed.seen.has(id)) continue;
      feed.seen.add(id);
      events.push(event);
    }
  });
  feed.held.push(...(await mapGammaEvents(events, { includeClosedDisplayMarkets: true })));
}

/** The next page of a "New" walk (the first when the walk is fresh); the walk is advanced in place. */
export async function fetchNewEventsFeedPage(feed: NewEventsFeed): Promise<PageResult> {
  const open = () => feed.streams.filter((stream) => !stream.done);
  for (let round = 0; round < NEW_EVENTS_ROUNDS; round += 1) {
    const held = newestFirst(feed.held);
    const target = held.length >= PAGE_SIZE ? createdMs(held[PAGE_SIZE - 1]) : -Infinity;
    // Streams that may still hold rows newer than the last row a full page would show.
    const blocking = open().filter((stream) => stream.oldestMs === null || stream.oldestMs > target);
    if (blocking.length === 0) break;
    await readStreams(feed, blocking);
  }
  const limits = open()
    .map((stream) => stream.oldestMs)
    .filter((time): time is number => time !== null);
  const cut = limits.length > 0 ? Math.max(...limits) : -Infinity;
  const rows = newestFirst(feed.held.filter((row) => createdMs(row) >= cut));
  feed.held = feed.held.filter((row) => createdMs(row) < cut);
  return { rows, hasMore: open().length > 0 || feed.held.length > 0 };
}

export async function fetchTrendingPage(page: number): Promise<PageResult> {
  const events = await fetchGammaEventsByVolume(PAGE_SIZE, PAGE_SIZE * page);
  const rows = await mapGammaEvents(events, { includeClosedDisplayMarkets: true });
  return { rows: byVolumeThenNewest(rows), hasMore: events.length >= PAGE_SIZE };
}

const CLOSED_SHOWN_ALL_ROW: Record<SidebarCategory, boolean> = {
  Sports: true,
  Weather: true,
  Culture: false,
  Politics: false,
  Finance: true,
  Geopolitics: true,
  Tech: true,
  Economy: true,
};

export async function fetchSidebarCategoryPage(category: SidebarCategory, topic: string | null, page: number): Promise<PageResult> {
  const offset = PAGE_SIZE * page;
  let requests: PlannedRequest[];
  let includeClosed: boolean;
  if (topic) {
    const related = category !== 'Economy' && category !== 'Weather';
    requests = topicSlugs(category, topic).map((tag) => ({ tag, limit: PAGE_SIZE, offset, related }));
    includeClosed = !['Culture', 'Politics', 'Sports'].includes(category);
  } else {
    includeClosed = CLOSED_SHOWN_ALL_ROW[category];
    if (category === 'Sports') {
      requests = [
        { tag: 'sports', limit: 40, offset: 40 * page },
        { tag: 'esports', limit: 25, offset: 25 * page },
      ];
    } else if (category === 'Weather') {
      requests = [
        { tag: 'weather-science', limit: PAGE_SIZE, offset, related: false },
        { tag: 'weather', limit: PAGE_SIZE, offset, related: false },
      ];
    } else if (category === 'Economy') {
      requests = [{ tag: 'economy', limit: PAGE_SIZE, offset, related: false }];
    } else {
      requests = [{ tag: CATEGORY_TAG_SLUGS[category], limit: PAGE_SIZE, offset }];
    }
  }
  if (requests.length === 0) return { rows: [], hasMore: false };
  const result = await runRequests(requests, includeClosed);
  return { rows: newestFirst(result.rows), hasMore: result.hasMore };
}

export async function fetchCategoryPage(category: string, page: number): Promise<PageResult> {
  if (category === 'Ending Soon') throw new Error('Ending Soon uses fetchPolyCatalogEndingSoonSlice');
  if (category === 'New') return fetchNewEventsPage(page);
  if (category === 'Trending') return fetchTrendingPage(page);
  if (isSidebarCategory(category)) return fetchSidebarCategoryPage(category, null, page);
  const tag = CATEGORY_TAG_SLUGS[category as keyof typeof CATEGORY_TAG_SLUGS];
  if (!tag) return { rows: [], hasMore: false };
  const offset = PAGE_SIZE * page;
  if (category === 'Mentions') {
    const options: GammaEventsOptions = { order: 'createdAt', ascending: false, tag_slug: tag, related_tags: false };
    const open = await fetchGammaEvents(PAGE_SIZE, offset, options);
    if (open.length > 0) return { rows: await mapGammaEvents(open), hasMore: open.length >= PAGE_SIZE };
    // Mention markets close quickly; without open ones, the recent closed ones still show.
    const any = await fetchGammaEvents(PAGE_SIZE, offset, { ...options, requireOpenGammaEvents: false });
    return { rows: await mapGammaEvents(any, { includeClosedDisplayMarkets: true }), hasMore: any.length >= PAGE_SIZE };
  }
  return runRequests([{ tag, limit: PAGE_SIZE, offset }], true);
}

/** Markets ending within 48 hours, soonest first, collected 20 at a time from the catalogue. */
export async function fetchPolyCatalogEndingSoonSlice(startOffset: number): Promise<EndingSoonSlice> {
  const start = Date.now();
  const windowStart = new Date(start).toISOString();
  const windowEnd = new Date(start + ENDING_SOON_WINDOW_MS).toISOString();
  const taken = new Set<string>();
  const rows: MarketEventRow[] = [];
  let offset = Math.max(0, Math.floor(startOffset) || 0);
  while (rows.length < PAGE_SIZE && offset < ENDING_SOON_MAX_OFFSET) {
    const events = await fetchGammaEvents(ENDING_SOON_BATCH, offset, {
      order: 'end_date',
      ascending: true,
      end_date_min: windowStart,
      end_date_max: windowEnd,
    });
    if (events.length === 0) return { rows, nextApiOffset: offset, exhausted: true };
    const mapped = await mapGammaEvents(events, { includeClosedDisplayMarkets: true });
    const now = Date.now();
    for (const row of mapped) {
      if (rows.length >= PAGE_SIZE) break;
      if (taken.has(row.external_id)) continue;
      const end = endMs(row);
      if (end === null || end <= now || end > now + ENDING_SOON_WINDOW_MS) continue;
      taken.add(row.external_id);
      rows.push(row);
    }
    offset += events.length;
    if (events.length < ENDING_SOON_BATCH) return { rows, nextApiOffset: offset, exhausted: true };
  }
  return { rows, nextApiOffset: offset, exhausted: rows.length < PAGE_SIZE };
}
