// The catalogue client and the hosted mirror against the catalogue fixture (tests/fixtures/catalogue)
// and the stand-in that scripts/with-standin starts; skipped when they are not running. One file, so
// that its cases, which reset and patch the one fixture, never run at the same time.
//
// Queries: the catalogue requests the page builds, as the fixture receives them (raw queries in
// arrival order, keys in the order sent), through the page's plain fetch path (no shell here).
//
// Mapping: the hosted mirror maps a catalogue event as the page does: for every fixture event, the
// row the backend writes from its own catalogue read equals the page's record (closed events
// keeping their last display market).
import { createClient } from '@supabase/supabase-js';
import { afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { useBuildSettings } from '../test/settings';
import { anonKey, backendUrl, serviceKey } from '../test/standin';
import { fetchGammaEventById, fetchGammaEvents, searchGammaEvents } from './catalogueClient';
import {
  ENDING_SOON_WINDOW_MS,
  fetchCategoryPage,
  fetchNewEventsPage,
  fetchPolyCatalogEndingSoonSlice,
  fetchSidebarCategoryPage,
  fetchTrendingPage,
} from './feedLoaders';
import { gammaEventToMarketRecord, type GammaEvent, type GammaMarket, type MarketEventRow } from './marketRecord';
import { MIRROR_ROW_COLUMNS } from './mirror';

const catalogueUrl = process.env.ZORVA_CATALOGUE_URL ?? '';

interface Recorded {
  path: string;
  query: string;
  userAgent: string | null;
  accept: string | null;
}

async function control(method: string, path: string, body?: unknown): Promise<unknown> {
  const response = await fetch(`${catalogueUrl}/__fixture/${path}`, {
    method,
    headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  if (!response.ok) throw new Error(`fixture ${method} ${path}: HTTP ${response.status}`);
  return response.json();
}

// The stand-in reads the fixture too (its mirror refresh runs every minute): only the page's requests.
const recorded = async (path = '/events') =>
  ((await control('GET', `requests?path=${encodeURIComponent(path)}`)) as Recorded[]).filter((request) => request.userAgent !== 'zorva-backend');
const queries = async (path = '/events') => (await recorded(path)).map((request) => request.query);
const keysOf = (query: string) => [...new URLSearchParams(query).keys()];

describe.skipIf(!catalogueUrl)('catalogue queries as the fixture receives them', () => {
  beforeEach(async () => {
    useBuildSettings({ POLYMARKET_GAMMA_ORIGIN: catalogueUrl });
    await control('POST', 'reset');
  });

  afterEach(async () => {
    await control('POST', 'reset');
  });

  it.each([
    ['defaults', [20, 0, {}], 'order=volume&ascending=false&limit=20&offset=0&active=true&closed=false'],
    ['limit and offset clamped low', [0, -5, {}], 'order=volume&ascending=false&limit=1&offset=0&active=true&closed=false'],
    ['limit clamped high, fractions cut', [900.7, 12.9, {}], 'order=volume&ascending=false&limit=500&offset=12&active=true&closed=false'],
    ['unusable numbers', [Number.NaN, Number.POSITIVE_INFINITY, {}], 'order=volume&ascending=false&limit=1&offset=0&active=true&closed=false'],
    [
      'a tag brings related_tags after it',
      [5, 10, { order: 'createdAt', tag_slug: ' crypto ' }],
      'order=createdAt&ascending=false&limit=5&offset=10&active=true&closed=false&tag_slug=crypto&related_tags=true',
    ],
    [
      'related_tags off, closed filter left out',
      [20, 0, { order: 'createdAt', tag_slug: 'mention-markets', related_tags: false, requireOpenGammaEvents: false }],
      'order=createdAt&ascending=false&limit=20&offset=0&active=true&tag_slug=mention-markets',
    ],
    ['a blank tag is no tag', [20, 0, { tag_slug: '  ', related_tags: true }], 'order=volume&ascending=false&limit=20&offset=0&active=true&closed=false'],
  ] as const)('fetchGammaEvents: %s', async (_name, [limit, offset, options], expected) => {
    const events = await fetchGammaEvents(limit, offset, options);
    expect(await queries()).toEqual([expected]);
    // The fixture answered the query honestly: never more than asked for, open events only when asked.
    expect(events.length).toBeLessThanOrEqual(new URLSearchParams(expected).has('limit') ? Number(new URLSearchParams(expected).get('limit')) : 20);
    if (expected.includes('closed=false')) expect(events.every((event) => event.closed !== true)).toBe(true);
  });

  it('sends the catalogue requests with a JSON Accept header and reads the answers', async () => {
    const event = await fetchGammaEventById(' 90001 ');
    expect(event?.id).toBe('90001');
    const found = await searchGammaEvents('fed', 99);
    expect(found.length).toBeGreaterThan(0);
    const [byId] = await recorded('/events');
    expect(byId.query).toBe('id=90001&limit=1');
    expect(byId.accept).toBe('application/json');
    expect(await queries('/public-search')).toEqual(['q=fed&limit_per_type=40&search_profiles=false&search_tags=false&page=1']);
  });

  it('asks 13 requests for a page of "New": every category tag, then one without a tag', async () => {
    for (const page of [0, 2]) {
      await control('DELETE', 'requests');
      const result = await fetchNewEventsPage(page);
      const sent = await queries();
      const tagged = (tag: string, size: number, related: boolean) =>
        `order=createdAt&ascending=false&limit=${size}&offset=${size * page}&active=true&closed=false&tag_slug=${tag}${related ? '&related_tags=true' : ''}`;
      const expected = [
        tagged('politics', 5, true),
        tagged('sports', 50, true),
        ...['crypto', 'esports', 'iran', 'finance', 'geopolitics', 'tech', 'pop-culture', 'economy', 'weather-science'].map((tag) => tagged(tag, 5, true)),
        tagged('mention-markets', 5, false),
        `order=createdAt&ascending=false&limit=5&offset=${5 * page}&active=true&closed=false`,
      ];
      // Sent together: the arrival order is the network's, the set is ours.
      expect([...sent].sort()).toEqual([...expected].sort());
      if (page === 0) {
        expect(result.rows.length).toBeGreaterThan(0);
        const created = result.rows.map((row) => Date.parse(row.created_at));
        expect(created).toEqual([...created].sort((a, b) => b - a));
        expect(new Set(result.rows.map((row) => row.external_id)).size).toBe(result.rows.length);
      }
    }
  });

  it('drops the closed filter only for the repeat of an empty Mentions page', async () => {
    const mentionOnly = 'order=createdAt&ascending=false&limit=20&offset=0&active=true&closed=false&tag_slug=mention-markets';
    const repeat = 'order=createdAt&ascending=false&limit=20&offset=0&active=true&tag_slug=mention-markets';

    const open = await fetchCategoryPage('Mentions', 0);
    expect(await queries()).toEqual([mentionOnly]);
    expect(open.rows.length).toBeGreaterThan(0);

    const all = (await control('GET', 'events')) as { id: string; tags?: { slug: string }[] }[];
    const mentionIds = all.filter((event) => event.tags?.some((tag) => tag.slug === 'mention-markets')).map((event) => event.id);
    await control('POST', 'patch', mentionIds.map((event) => ({ op: 'closed', event, closed: true })));
    await control('DELETE', 'requests');
    const closed = await fetchCategoryPage('Mentions', 0);
    expect(await queries()).toEqual([mentionOnly, repeat]);
    // The repeat's events show with their last display market, closed.
    expect(closed.rows.map((row) => row.external_id).sort()).toEqual([...mentionIds].sort());
    expect(closed.rows.every((row) => row.is_active === false)).toBe(true);

    // Every other view keeps the closed filter, even when it finds nothing.
    await control('DELETE', 'requests');
    await fetchCategoryPage('Crypto', 3);
    await fetchCategoryPage('Iran', 0);
    await fetchTrendingPage(1);
    await fetchSidebarCategoryPage('Economy', null, 0);
    await fetchSidebarCategoryPage('Sports', 'NBA', 0);
    const others = await queries();
    expect(others.length).toBeGreaterThan(4);
    for (const query of others) expect(new URLSearchParams(query).get('closed')).toBe('false');
  });

  it.each([
    ['Crypto', null, 1, ['order=createdAt&ascending=false&limit=20&offset=20&active=true&closed=false&tag_slug=crypto&related_tags=true']],
    [
      'Sports',
      null,
      1,
      [
        'order=createdAt&ascending=false&limit=40&offset=40&active=true&closed=false&tag_slug=sports&related_tags=true',
        'order=createdAt&ascending=false&limit=25&offset=25&active=true&closed=false&tag_slug=esports&related_tags=true',
      ],
    ],
    [
      'Weather',
      null,
      0,
      [
        'order=createdAt&ascending=false&limit=20&offset=0&active=true&closed=false&tag_slug=weather-science',
        'order=createdAt&ascending=false&limit=20&offset=0&active=true&closed=false&tag_slug=weather',
      ],
    ],
    ['Economy', null, 2, ['order=createdAt&ascending=false&limit=20&offset=40&active=true&closed=false&tag_slug=economy']],
    ['Culture', null, 0, ['order=createdAt&ascending=false&limit=20&offset=0&active=true&closed=false&tag_slug=pop-culture&related_tags=true']],
    ['Trending', null, 1, ['order=volume&ascending=false&limit=20&offset=20&active=true&closed=false']],
  ] as const)('%s (topic %s, page %i) asks exactly its requests', async (category, topic, page, expected) => {
    if (category === 'Trending') await fetchTrendingPage(page);
    else if (category === 'Crypto') await fetchCategoryPage(category, page);
    else await fetchSidebarCategoryPage(category, topic, page);
    expect([...(await queries())].sort()).toEqual([...expected].sort());
  });

  it('asks a topic page once per topic tag slug, related_tags as the category has it', async () => {
    await fetchSidebarCategoryPage('Sports', 'NBA', 1);
    const sports = await queries();
    expect(sports.length).toBeGreaterThan(0);
    for (const query of sports) {
      expect(keysOf(query)).toEqual(['order', 'ascending', 'limit', 'offset', 'active', 'closed', 'tag_slug', 'related_tags']);
      expect(new URLSearchParams(query).get('offset')).toBe('20');
    }
    await control('DELETE', 'requests');
    await fetchSidebarCategoryPage('Economy', 'Fed Rates', 0);
    const sent = await queries();
    expect(sent.length).toBeGreaterThan(0);
    for (const query of sent) expect(keysOf(query)).toEqual(['order', 'ascending', 'limit', 'offset', 'active', 'closed', 'tag_slug']);
    expect(sent.map((query) => new URLSearchParams(query).get('tag_slug'))).toEqual(expect.arrayContaining(['fed-rates', 'interest-rates', 'fomc']));
    expect(sent).toHaveLength(3);
  });

  describe('the "Ending Soon" slice', () => {
    const window = (query: string) => {
      const params = new URLSearchParams(query);
      return { min: Date.parse(params.get('end_date_min') ?? ''), max: Date.parse(params.get('end_date_max') ?? '') };
    };

    it('asks 100 at a time in the 48-hour window from the slice start and stops at 20 rows', async () => {
      await control('POST', 'generate', { count: 2000 });
      const before = Date.now();
      const first = await fetchPolyCatalogEndingSoonSlice(0);
      const after = Date.now();
      const sent = await queries();
      expect(sent.length).toBe(1);
      expect(keysOf(sent[0])).toEqual(['order', 'ascending', 'limit', 'offset', 'active', 'closed', 'end_date_min', 'end_date_max']);
      const params = new URLSearchParams(sent[0]);
      expect([params.get('order'), params.get('ascending'), params.get('limit'), params.get('offset'), params.get('closed')]).toEqual([
        'end_date', 'true', '100', '0', 'false',
      ]);
      const { min, max } = window(sent[0]);
      expect(min).toBeGreaterThanOrEqual(before);
      expect(min).toBeLessThanOrEqual(after);
      expect(max - min).toBe(ENDING_SOON_WINDOW_MS);

      expect(first.rows.length).toBe(20);
      expect(first.nextApiOffset).toBe(100);
      expect(first.exhausted).toBe(false);
      for (const row of first.rows) {
        const end = Date.parse(row.end_date ?? '');
        expect(end).toBeGreaterThan(before);
        expect(end).toBeLessThanOrEqual(after + ENDING_SOON_WINDOW_MS);
      }

      // LOAD MORE goes on at the offset the slice reached.
      await control('DELETE', 'requests');
      const second = await fetchPolyCatalogEndingSoonSlice(first.nextApiOffset);
      const [more] = await queries();
      expect(new URLSearchParams(more).get('offset')).toBe('100');
      expect(second.nextApiOffset).toBe(200);
      expect(second.exhausted).toBe(false);
      const firstIds = new Set(first.rows.map((row) => row.external_id));
      expect(second.rows.some((row) => !firstIds.has(row.external_id))).toBe(true);
    });

    it('ends exhausted on a short answer and on an empty one, advancing by the events answered', async () => {
      const windowEvents = (await control('GET', 'events')) as { endDate?: string; closed?: boolean; active?: boolean }[];
      const now = Date.now();
      const inWindow = windowEvents.filter((event) => {
        const end = Date.parse(event.endDate ?? '');
        return event.active === true && event.closed !== true && end >= now && end <= now + ENDING_SOON_WINDOW_MS;
      }).length;
      expect(inWindow).toBeGreaterThan(0);
      expect(inWindow).toBeLessThan(100);

      const short = await fetchPolyCatalogEndingSoonSlice(0);
      expect(short.exhausted).toBe(true);
      expect(short.nextApiOffset).toBe(inWindow);
      expect(short.rows.length).toBe(Math.min(20, inWindow));

      await control('DELETE', 'requests');
      const empty = await fetchPolyCatalogEndingSoonSlice(5000);
      expect(await queries()).toHaveLength(1);
      expect(empty).toEqual({ rows: [], nextApiOffset: 5000, exhausted: true });
    });

    it('asks nothing at or beyond the offset 8,000', async () => {
      const slice = await fetchPolyCatalogEndingSoonSlice(8000);
      expect(await queries()).toEqual([]);
      expect(slice).toEqual({ rows: [], nextApiOffset: 8000, exhausted: true });
    });
  });
});

const time = (value: unknown) => (typeof value === 'string' ? Date.parse(value) : null);

// The columns both sides hold, in comparable form: times as epoch milliseconds.
function comparable(value: Partial<MarketEventRow> | Record<string, unknown>, withTimes: { created: boolean; updated: boolean }) {
  const row = value as Record<string, unknown>;
  return {
    external_id: row.external_id,
    title: row.title,
    description: row.description,
    slug: row.slug,
    outcomes: row.outcomes,
    outcome_prices: row.outcome_prices,
    outcome_lines: row.outcome_lines,
    image_url: row.image_url,
    volume: row.volume === null || row.volume === undefined ? null : Number(row.volume),
    end_date: time(row.end_date),
    category: row.category,
    is_active: row.is_active,
    ...(withTimes.created ? { created_at: time(row.created_at) } : {}),
    ...(withTimes.updated ? { updated_at: time(row.updated_at) } : {}),
  };
}

const given = (value: unknown) => typeof value === 'string' && Number.isFinite(Date.parse(value));

describe.skipIf(!backendUrl || !anonKey || !catalogueUrl)('the hosted mirror and the page map events alike', () => {
  let events: GammaEvent[] = [];
  let rows = new Map<string, Record<string, unknown>>();
  let answers = new Map<string, unknown>();

  beforeAll(async () => {
    useBuildSettings({ POLYMARKET_GAMMA_ORIGIN: catalogueUrl });
    await control('POST', 'reset');
    // A few generated events too: several lines each, lists as arrays and as JSON text.
    await control('POST', 'generate', { count: 12, marketsPerEvent: 3 });
    // Texts the fixed events do not have: blank description and slug, padded title, a volume text
    // that is not wholly a number, a site-relative picture.
    await control('POST', 'patch', [
      { op: 'newEvent', event: { description: '   ', slug: '  ' } },
      { op: 'newEvent', event: { title: '  Padded title?  ', volume: '12.5 units' } },
      { op: 'newEvent', event: { image: '/images/fresh.png', volume: ' 42 ' } },
    ]);
    events = (await control('GET', 'events')) as GammaEvent[];
    const service = createClient(backendUrl, serviceKey(), { auth: { persistSession: false, autoRefreshToken: false } });
    for (const event of events) {
      const { data, error } = await service.rpc('mirror_market_event', { p_external_id: String(event.id) });
      if (error) throw new Error(`${String(event.id)}: ${error.message}`);
      answers.set(String(event.id), data);
    }
    const anon = createClient(backendUrl, anonKey, { auth: { persistSession: false, autoRefreshToken: false } });
    const ids = events.map((event) => String(event.id));
    const { data, error } = await anon.from('market_events').select(MIRROR_ROW_COLUMNS).in('external_id', ids);
    if (error) throw new Error(error.message);
    rows = new Map((data as Record<string, unknown>[]).map((row) => [String(row.external_id), row]));
    await control('POST', 'reset');
  }, 120_000);

  it('writes a row exactly for the events the page shows, with the same fields', () => {
    expect(events.length).toBeGreaterThan(20);
    let mapped = 0;
    for (const event of events) {
      const id = String(event.id);
      // With this option, the record the mirror is kept by.
      const record = gammaEventToMarketRecord(event, new Map(), { includeClosedDisplayMarkets: true });
      const row = rows.get(id);
      if (record === null) {
        expect(row, `event ${id} has no row`).toBeUndefined();
        expect(answers.get(id), `event ${id} answers no id`).toBeNull();
        continue;
      }
      mapped += 1;
      expect(row, `event ${id} has a row`).toBeDefined();
      expect(answers.get(id), `event ${id} answers its row id`).toBe(row?.id);
      // Times the catalogue leaves out are "now" on both sides, at different moments.
      const markets = (Array.isArray(event.markets) ? event.markets : []) as GammaMarket[];
      const display = markets.find((market) => String(market?.id) === record.outcome_lines[0]?.gammaMarketId);
      const withTimes = {
        created: given(event.createdAt) || given(event.creationDate),
        updated: given(display?.updatedAt) || given(event.updatedAt),
      };
      expect(comparable(row ?? {}, withTimes), `event ${id}`).toEqual(comparable(record, withTimes));
    }
    expect(mapped).toBeGreaterThan(20);
  });
});
