// Reads of the hosted mirror `market_events`, which the backend keeps from its own catalogue
// reads; the page never writes it.
import { isSupabaseConfigured, supabase } from '../backend';
import { fetchGammaEventById } from './catalogueClient';
import {
  cutText,
  gammaEventToMarketRecord,
  idText,
  normalizeOutcomeLines,
  outcomeNames,
  priceList,
  type GammaEvent,
  type MappingOptions,
  type MarketEventRow,
} from './marketRecord';

const CHUNK = 400;

export const MIRROR_ROW_COLUMNS =
  'id, external_id, title, description, slug, outcomes, outcome_prices, outcome_lines, image_url, volume, end_date, category, is_active, created_at, updated_at';

/** External id -> mirror row id for the ids the mirror holds; chunks that fail are skipped. */
export async function resolveMarketEventIds(externalIds: readonly unknown[]): Promise<Map<string, string>> {
  const found = new Map<string, string>();
  if (!isSupabaseConfigured()) return found;
  const ids = [...new Set(externalIds.map(idText).filter((id) => id !== ''))];
  for (let start = 0; start < ids.length; start += CHUNK) {
    const chunk = ids.slice(start, start + CHUNK);
    try {
      const { data, error } = await supabase.from('market_events').select('id, external_id').in('external_id', chunk);
      if (error || !Array.isArray(data)) continue;
      for (const row of data as { id: unknown; external_id: unknown }[]) {
        const externalId = idText(row.external_id);
        const id = idText(row.id);
        if (externalId && id) found.set(externalId, id);
      }
    } catch {
      // The events of this chunk map without a mirror id.
    }
  }
  return found;
}

export async function mapGammaEvents(events: readonly GammaEvent[], options: MappingOptions = {}): Promise<MarketEventRow[]> {
  const mirrorIds = await resolveMarketEventIds(events.map((event) => event?.id));
  const rows: MarketEventRow[] = [];
  for (const event of events) {
    const row = gammaEventToMarketRecord(event, mirrorIds, options);
    if (row) rows.push(row);
  }
  return rows;
}

export function mirrorRowToRecord(row: Record<string, unknown>): MarketEventRow {
  // Stored texts are read with the same cut as catalogue texts, whatever wrote the row.
  const text = (value: unknown) => (value === null || value === undefined ? '' : cutText(String(value)));
  const nullableText = (value: unknown) => (typeof value === 'string' ? cutText(value) : null);
  const volume = typeof row.volume === 'number' ? row.volume : typeof row.volume === 'string' && row.volume.trim() ? Number(row.volume) : null;
  return {
    id: text(row.id),
    external_id: text(row.external_id),
    title: text(row.title),
    description: nullableText(row.description),
    slug: nullableText(row.slug),
    outcomes: Array.isArray(row.outcomes) ? outcomeNames(row.outcomes) : [],
    outcome_prices: Array.isArray(row.outcome_prices) ? priceList(row.outcome_prices) : [],
    outcome_lines: normalizeOutcomeLines(row.outcome_lines),
    image_url: typeof row.image_url === 'string' && /^https?:\/\//i.test(row.image_url) ? cutText(row.image_url) : null,
    volume: volume !== null && Number.isFinite(volume) ? volume : null,
    end_date: nullableText(row.end_date),
    category: nullableText(row.category),
    is_active: row.is_active === true,
    created_at: text(row.created_at),
    updated_at: text(row.updated_at),
  };
}

async function readMirrorRow(column: 'id' | 'external_id', value: string, tag: string): Promise<MarketEventRow | null> {
  const wanted = value.trim();
  if (!wanted || !isSupabaseConfigured()) return null;
  try {
    const { data, error } = await supabase.from('market_events').select(MIRROR_ROW_COLUMNS).eq(column, wanted).maybeSingle();
    if (error) {
      console.error(tag, error.message);
      return null;
    }
    return data ? mirrorRowToRecord(data as Record<string, unknown>) : null;
  } catch (error) {
    console.error(tag, error instanceof Error ? error.message : error);
    return null;
  }
}

export function fetchMarketEventRowByIdFromDb(id: string): Promise<MarketEventRow | null> {
  return readMirrorRow('id', String(id ?? ''), '[polymarket] fetchMarketEventRowByIdFromDb');
}

export function fetchMarketEventRowByExternalIdFromDb(externalId: string): Promise<MarketEventRow | null> {
  return readMirrorRow('external_id', String(externalId ?? ''), '[polymarket] fetchMarketEventRowByExternalIdFromDb');
}

/** The market a watch key names: a mirror id, or "g:" and a catalogue id (mirror first, then catalogue). */
export async function resolveMarketByWatchKey(watchKey: string): Promise<MarketEventRow | null> {
  try {
    const key = String(watchKey ?? '').trim();
    if (!key) return null;
    if (!key.startsWith('g:')) return await fetchMarketEventRowByIdFromDb(key);
    const externalId = key.slice(2).trim();
    if (!externalId) return null;
    const mirrored = await fetchMarketEventRowByExternalIdFromDb(externalId);
    if (mirrored) return mirrored;
    const event = await fetchGammaEventById(externalId);
    return event ? gammaEventToMarketRecord(event, new Map(), { includeClosedDisplayMarkets: true }) : null;
  } catch {
    return null;
  }
}
