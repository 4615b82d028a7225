import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { gammaEvent, installFakeCatalogue } from './testing/fakeCatalogue';

// A hosted client that answers `market_events` reads from a table kept here.
const hosted = vi.hoisted(() => ({
  configured: true,
  rows: [] as Record<string, unknown>[],
  failChunk: -1,
  queries: [] as { select: string; filter: [string, unknown] }[],
  error: null as null | { message: string },
}));

vi.mock('../backend/supabaseClient', () => ({
  isSupabaseConfigured: () => hosted.configured,
  supabase: {
    from(table: string) {
      expect(table).toBe('market_events');
      return {
        select(columns: string) {
          return {
            in(column: string, values: string[]) {
              const index = hosted.queries.length;
              hosted.queries.push({ select: columns, filter: [column, values] });
              if (index === hosted.failChunk) return Promise.resolve({ data: null, error: { message: 'boom' } });
              const data = hosted.rows.filter((row) => values.includes(String(row[column])));
              return Promise.resolve({ data: data.map((row) => ({ id: row.id, external_id: row.external_id })), error: null });
            },
            eq(column: string, value: string) {
              hosted.queries.push({ select: columns, filter: [column, value] });
              return {
                maybeSingle() {
                  if (hosted.error) return Promise.resolve({ data: null, error: hosted.error });
                  const data = hosted.rows.filter((row) => String(row[column]) === value);
                  if (data.length > 1) return Promise.resolve({ data: null, error: { message: 'multiple rows' } });
                  return Promise.resolve({ data: data[0] ?? null, error: null });
                },
              };
            },
          };
        },
      };
    },
  },
}));

const { fetchMarketEventRowByExternalIdFromDb, fetchMarketEventRowByIdFromDb, mapGammaEvents, resolveMarketByWatchKey, resolveMarketEventIds, MIRROR_ROW_COLUMNS } =
  await import('./mirror');

beforeEach(() => {
  hosted.configured = true;
  hosted.rows = [];
  hosted.failChunk = -1;
  hosted.queries = [];
  hosted.error = null;
});

afterEach(() => {
  vi.unstubAllGlobals();
});

const mirrorRow = (id: string, externalId: string, over: Record<string, unknown> = {}) => ({
  id,
  external_id: externalId,
  title: `Mirrored ${externalId}`,
  description: null,
  slug: 's',
  outcomes: ['Yes', 'No'],
  outcome_prices: ['0.4', '0.6'],
  outcome_lines: [{ gammaMarketId: 5, question: 'Q' }],
  image_url: 'data:image/png;base64,xx',
  volume: 12,
  end_date: null,
  category: null,
  is_active: true,
  created_at: '2026-01-01T00:00:00Z',
  updated_at: '2026-01-01T00:00:00Z',
  ...over,
});

describe('mirror id lookup', () => {
  it('asks in chunks of 400, one after the other; a failed chunk is skipped', async () => {
    const ids = Array.from({ length: 1000 }, (_, i) => String(i + 1));
    hosted.rows = [mirrorRow('m-1', '1'), mirrorRow('m-500', '500'), mirrorRow('m-900', '900')];
    hosted.failChunk = 1;
    const found = await resolveMarketEventIds([...ids, ' 1 ', '', null]);
    expect(hosted.queries.map((q) => (q.filter[1] as string[]).length)).toEqual([400, 400, 200]);
    expect(hosted.queries[0].select).toBe('id, external_id');
    expect(Object.fromEntries(found)).toEqual({ '1': 'm-1', '900': 'm-900' });
  });

  it('not configured: empty without a query', async () => {
    hosted.configured = false;
    expect((await resolveMarketEventIds(['1'])).size).toBe(0);
    expect(await fetchMarketEventRowByIdFromDb('m-1')).toBeNull();
    expect(hosted.queries).toHaveLength(0);
  });

  it('mapGammaEvents carries the mirror ids and drops events that give no record', async () => {
    hosted.rows = [mirrorRow('m-7', '7')];
    const rows = await mapGammaEvents([gammaEvent({ id: 7 }), gammaEvent({ id: 8, title: '' }), gammaEvent({ id: 9 })]);
    expect(rows.map((r) => [r.external_id, r.id])).toEqual([
      ['7', 'm-7'],
      ['9', ''],
    ]);
  });
});

describe('mirror row reads', () => {
  it('reads one row by id or external id with the fixed columns', async () => {
    hosted.rows = [mirrorRow('m-1', '123')];
    const byId = await fetchMarketEventRowByIdFromDb(' m-1 ');
    expect(byId).toMatchObject({ id: 'm-1', external_id: '123', image_url: null, outcome_lines: [{ gammaMarketId: '5', label: 'Q' }] });
    expect(await fetchMarketEventRowByExternalIdFromDb('123')).toMatchObject({ id: 'm-1' });
    expect(hosted.queries.map((q) => q.select)).toEqual([MIRROR_ROW_COLUMNS, MIRROR_ROW_COLUMNS]);
    expect(await fetchMarketEventRowByIdFromDb('  ')).toBeNull();
  });

  it('an error or several rows give null with the log line', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    hosted.rows = [mirrorRow('a', '1'), mirrorRow('b', '1')];
    expect(await fetchMarketEventRowByExternalIdFromDb('1')).toBeNull();
    expect(log).toHaveBeenCalledWith('[polymarket] fetchMarketEventRowByExternalIdFromDb', 'multiple rows');
    hosted.error = { message: 'denied' };
    expect(await fetchMarketEventRowByIdFromDb('a')).toBeNull();
    expect(log).toHaveBeenCalledWith('[polymarket] fetchMarketEventRowByIdFromDb', 'denied');
  });
});

describe('watch key resolution', () => {
  it('"g:" and blanks and 123 goes to the mirror by external id, then to the catalogue', async () => {
    const fake = installFakeCatalogue(() => [gammaEvent({ id: 123, closed: true }, { closed: true })]);
    hosted.rows = [mirrorRow('m-1', '123')];
    expect(await resolveMarketByWatchKey('g:   123')).toMatchObject({ id: 'm-1' });
    expect(fake.requests).toHaveLength(0);
    hosted.rows = [];
    // Not mirrored: the catalogue's event, closed markets shown.
    expect(await resolveMarketByWatchKey('g:123')).toMatchObject({ id: '', external_id: '123', is_active: false });
    expect(fake.requests[0].query).toBe('id=123&limit=1');
  });

  it.each([
    ['', null],
    ['g:  ', null],
    ['m-9', null],
  ])('%j resolves to %s', async (key, expected) => {
    installFakeCatalogue(() => []);
    expect(await resolveMarketByWatchKey(key)).toBe(expected);
  });

  it('a mirror id reads the row by id', async () => {
    hosted.rows = [mirrorRow('m-2', '55')];
    expect(await resolveMarketByWatchKey(' m-2 ')).toMatchObject({ external_id: '55' });
  });
});
