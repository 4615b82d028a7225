// The hosted mirror maps a catalogue event as the page does: for every event of the catalogue
// fixture, the row the backend writes from its own catalogue read equals the page's record (closed
// events keeping their last display market). Runs against the stand-in and the fixture that
// scripts/with-standin starts; skipped otherwise.
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { createClient } from '@supabase/supabase-js';
import { beforeAll, describe, expect, it } from 'vitest';
import { useBuildSettings } from '../test/settings';
import { gammaEventToMarketRecord, type GammaEvent, type GammaMarket, type MarketEventRow } from './marketRecord';
import { MIRROR_ROW_COLUMNS } from './mirror';

const backendUrl = process.env.ZORVA_BACKEND_URL ?? '';
const anonKey = process.env.ZORVA_BACKEND_ANON_KEY ?? '';
const catalogueUrl = process.env.ZORVA_CATALOGUE_URL ?? '';

function serviceKey(): string {
  const settingsFile = process.env.ZORVA_SETTINGS_ENV ?? '';
  return (JSON.parse(readFileSync(join(dirname(settingsFile), 'secrets.json'), 'utf8')) as { serviceKey: string }).serviceKey;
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
