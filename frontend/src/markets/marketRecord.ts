// The application's market record, built from catalogue events, and the small pure functions
// that read it (chances, labels, pictures, watch key, links).
import { buildSettings } from '../backend';

export const DEFAULT_GAMMA_ORIGIN = 'https://gamma-api.polymarket.com';
export const DEFAULT_DATA_ORIGIN = 'https://data-api.polymarket.com';
export const DEFAULT_WEB_ORIGIN = 'https://polymarket.com';

function origin(value: string | undefined, fallback: string): string {
  const trimmed = (value ?? '').trim().replace(/\/+$/, '');
  return trimmed || fallback;
}

export const gammaOrigin = () => origin(buildSettings.POLYMARKET_GAMMA_ORIGIN, DEFAULT_GAMMA_ORIGIN);
export const dataOrigin = () => origin(buildSettings.POLYMARKET_DATA_ORIGIN, DEFAULT_DATA_ORIGIN);
export const webOrigin = () => origin(buildSettings.POLYMARKET_WEB_ORIGIN, DEFAULT_WEB_ORIGIN);

export type Price = number | string;
export type Side = 'YES' | 'NO';

export interface OutcomeLine {
  gammaMarketId: string;
  label: string;
  question?: string;
  groupItemTitle: string | null;
  outcomes: string[];
  outcome_prices: Price[];
  yesPct: number;
  volume: number | null;
  imageUrl: string | null;
  image: string | null;
  icon: string | null;
  yes_token_id: string | null;
}

export interface MarketEventRow {
  id: string;
  external_id: string;
  title: string;
  description: string | null;
  slug: string | null;
  yes_clob_token_id?: string | null;
  outcomes: string[];
  outcome_prices: Price[];
  outcome_lines: OutcomeLine[];
  image_url: string | null;
  volume: number | null;
  end_date: string | null;
  start_date?: string | null;
  category: string | null;
  tag_slugs?: string[];
  gamma_subcategory?: string | null;
  is_live?: true;
  is_active: boolean;
  created_at: string;
  updated_at: string;
}

/** Catalogue event and market: only the fields the mapping reads. */
export interface GammaMarket {
  id?: unknown;
  question?: unknown;
  groupItemTitle?: unknown;
  outcomes?: unknown;
  outcomePrices?: unknown;
  clobTokenIds?: unknown;
  volumeNum?: unknown;
  volume?: unknown;
  image?: unknown;
  icon?: unknown;
  active?: unknown;
  closed?: unknown;
  archived?: unknown;
  live?: unknown;
  endDate?: unknown;
  startTime?: unknown;
  updatedAt?: unknown;
}

export interface GammaEvent {
  id?: unknown;
  title?: unknown;
  description?: unknown;
  slug?: unknown;
  markets?: unknown;
  endDate?: unknown;
  startDate?: unknown;
  createdAt?: unknown;
  creationDate?: unknown;
  updatedAt?: unknown;
  volume?: unknown;
  image?: unknown;
  tags?: unknown;
  subcategory?: unknown;
  active?: unknown;
  closed?: unknown;
}

export const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

/** Trimmed text, or null when not text or blank. */
export function trimmedText(value: unknown): string | null {
  if (typeof value !== 'string') return null;
  const trimmed = value.trim();
  return trimmed ? trimmed : null;
}

/**
 * The most characters (code points) kept of any text taken from the catalogue (titles, descriptions,
 * slugs, tag labels, picture addresses, outcome names, prices given as text, ids): far above any real
 * one, and the mirror cuts its copies at the same count, so a hostile event costs every member's feed
 * no more than a long ordinary one.
 */
export const CATALOGUE_TEXT_LIMIT = 20_000;

/** Text cut to its first `limit` code points (a surrogate pair is never split). */
export function cutText(text: string, limit = CATALOGUE_TEXT_LIMIT): string {
  if (text.length <= limit) return text;
  let kept = 0;
  let end = 0;
  while (end < text.length && kept < limit) {
    const code = text.codePointAt(end) ?? 0;
    end += code > 0xffff ? 2 : 1;
    kept += 1;
  }
  return text.slice(0, end);
}

/** A catalogue text as `trimmedText` reads it, then cut to the limit. */
export function catalogueText(value: unknown): string | null {
  const text = trimmedText(value);
  return text === null ? null : cutText(text);
}

/** An id given as text or number, as trimmed text ("" when neither), cut to the limit. */
export function idText(value: unknown): string {
  if (typeof value === 'string') return cutText(value.trim());
  if (typeof value === 'number' && Number.isFinite(value)) return String(value);
  return '';
}

/** An array, or a text holding a JSON array; anything else is empty. */
export function jsonArray(value: unknown): unknown[] {
  if (Array.isArray(value)) return value;
  if (typeof value === 'string') {
    try {
      const parsed: unknown = JSON.parse(value);
      return Array.isArray(parsed) ? parsed : [];
    } catch {
      return [];
    }
  }
  return [];
}

/** A finite number, or a text that parses as a decimal. */
export function decimal(value: unknown): number | null {
  if (typeof value === 'number') return Number.isFinite(value) ? value : null;
  if (typeof value === 'string' && value.trim()) {
    const parsed = parseFloat(value);
    return Number.isFinite(parsed) ? parsed : null;
  }
  return null;
}

/** A finite number, or a text that is wholly a number. */
function numeric(value: unknown): number | null {
  if (typeof value === 'number') return Number.isFinite(value) ? value : null;
  if (typeof value === 'string' && value.trim()) {
    const parsed = Number(value.trim());
    return Number.isFinite(parsed) ? parsed : null;
  }
  return null;
}

/** ISO text of a date text, or null when blank or unparsable. */
export function isoDate(value: unknown): string | null {
  if (typeof value !== 'string' || !value.trim()) return null;
  const time = Date.parse(value.trim());
  return Number.isFinite(time) ? new Date(time).toISOString() : null;
}

const clamp = (value: number, low: number, high: number) => Math.min(high, Math.max(low, value));

function pricePct(value: unknown): number | null {
  const price = decimal(value);
  return price === null ? null : Math.round(clamp(price, 0, 1) * 100);
}

export function yesPctFromPrices(prices: unknown): number {
  if (!Array.isArray(prices) || prices.length === 0) return 0;
  return pricePct(prices[0]) ?? 0;
}

/** An absolute picture address, completed, then cut to the limit (as a stored one is read back). */
export function normalizePolyImageUrl(address: unknown): string | null {
  const text = trimmedText(address);
  if (!text) return null;
  if (/^https?:\/\//i.test(text)) return cutText(text);
  if (text.startsWith('//')) return cutText(`https:${text}`);
  if (text.startsWith('/')) return cutText(`${webOrigin()}${text}`);
  return null;
}

const httpOnly = (value: unknown): string | null => {
  const text = catalogueText(value);
  return text && /^https?:\/\//i.test(text) ? text : null;
};

// Stored pictures are shown only from absolute web addresses ("httpx:…" is not one).
const startsHttp = (value: unknown): string | null =>
  typeof value === 'string' && /^https?:\/\//i.test(value) ? cutText(value) : null;

function marketVolume(market: GammaMarket): number {
  if (typeof market.volumeNum === 'number' && Number.isFinite(market.volumeNum)) return market.volumeNum;
  return decimal(market.volume) ?? 0;
}

// An object or a list in place of a name is no name; texts are cut as the mirror cuts them.
export const outcomeNames = (value: unknown): string[] =>
  jsonArray(value).map((name) =>
    typeof name === 'string' ? cutText(name) : typeof name === 'object' && name !== null ? '' : String(name),
  );
export const priceList = (value: unknown): Price[] =>
  jsonArray(value)
    .filter((price): price is Price => typeof price === 'number' || typeof price === 'string')
    .map((price) => (typeof price === 'string' ? cutText(price) : price));
const tokenIds = (value: unknown): string[] =>
  jsonArray(value)
    .map((token) => idText(token))
    .filter((token) => token !== '');

const hasLabel = (market: GammaMarket) => catalogueText(market.question) !== null || catalogueText(market.groupItemTitle) !== null;

interface Candidate {
  market: GammaMarket;
  volume: number;
  outcomes: string[];
  prices: Price[];
  tokens: string[];
}

export interface MappingOptions {
  includeClosedDisplayMarkets?: boolean;
}

export function gammaEventToMarketRecord(
  event: GammaEvent,
  mirrorIds: ReadonlyMap<string, string> = new Map(),
  options: MappingOptions = {},
): MarketEventRow | null {
  if (!isRecord(event)) return null;
  const externalId = idText(event.id);
  const title = catalogueText(event.title);
  if (!externalId || !title) return null;

  const markets = (Array.isArray(event.markets) ? event.markets : []).filter(isRecord) as GammaMarket[];
  const open = markets.filter((market) => market.active === true && market.closed !== true);
  let chosen = open;
  if (chosen.length === 0 && options.includeClosedDisplayMarkets) {
    chosen = markets.filter(
      (market) =>
        market.active !== false &&
        market.archived !== true &&
        idText(market.id) !== '' &&
        hasLabel(market) &&
        outcomeNames(market.outcomes).length > 0 &&
        priceList(market.outcomePrices).length > 0,
    );
  }
  if (chosen.length === 0) return null;

  const candidates: Candidate[] = chosen
    .map((market) => ({
      market,
      volume: marketVolume(market),
      outcomes: outcomeNames(market.outcomes),
      prices: priceList(market.outcomePrices),
      tokens: tokenIds(market.clobTokenIds),
    }))
    // Array sort is stable, so equal volumes keep their order.
    .sort((a, b) => b.volume - a.volume);
  const display = candidates.find((c) => c.outcomes.length > 0 && c.prices.length > 0) ?? candidates[0];
  if (display.outcomes.length === 0 || display.prices.length === 0) return null;

  const outcomeLines: OutcomeLine[] = candidates
    .filter((c) => idText(c.market.id) !== '' && hasLabel(c.market))
    .map((c) => {
      const question = catalogueText(c.market.question);
      const groupItemTitle = catalogueText(c.market.groupItemTitle);
      const image = normalizePolyImageUrl(c.market.image);
      const icon = normalizePolyImageUrl(c.market.icon);
      const label = question ?? groupItemTitle ?? '';
      return {
        gammaMarketId: idText(c.market.id),
        label,
        question: label,
        groupItemTitle,
        outcomes: c.outcomes,
        outcome_prices: c.prices,
        yesPct: yesPctFromPrices(c.prices),
        volume: c.volume > 0 ? c.volume : null,
        imageUrl: image ?? icon,
        image,
        icon,
        yes_token_id: c.tokens[0] ?? null,
      };
    });

  const eventVolume = numeric(event.volume);
  const candidateVolume = candidates.reduce((sum, c) => sum + c.volume, 0);
  const summedVolume = Number.isFinite(candidateVolume) && candidateVolume > 0 ? candidateVolume : null;
  const tags = (Array.isArray(event.tags) ? event.tags : []).filter(isRecord);
  const firstTag = tags[0];
  const tagSlugs = tags.map((tag) => catalogueText(tag.slug)?.toLowerCase() ?? '').filter((slug) => slug !== '');
  const now = new Date().toISOString();
  const firstText = (...values: unknown[]) => values.find((value) => trimmedText(value) !== null);

  const record: MarketEventRow = {
    id: mirrorIds.get(externalId) ?? '',
    external_id: externalId,
    title,
    description: catalogueText(event.description) ?? (typeof event.description === 'string' ? '' : null),
    slug: catalogueText(event.slug) ?? (typeof event.slug === 'string' ? '' : null),
    yes_clob_token_id: display.tokens[0] ?? null,
    outcomes: display.outcomes,
    outcome_prices: display.prices,
    outcome_lines: outcomeLines,
    image_url:
      normalizePolyImageUrl(display.market.image) ??
      normalizePolyImageUrl(display.market.icon) ??
      normalizePolyImageUrl(event.image),
    volume: eventVolume ?? summedVolume,
    end_date: isoDate(firstText(display.market.endDate, event.endDate)),
    start_date: isoDate(display.market.startTime) ?? isoDate(event.startDate),
    category: firstTag ? (catalogueText(firstTag.label) ?? catalogueText(firstTag.slug)) : null,
    gamma_subcategory: catalogueText(event.subcategory),
    is_active: event.active !== false && event.closed !== true && open.length > 0,
    created_at: isoDate(event.createdAt) ?? isoDate(event.creationDate) ?? now,
    updated_at: isoDate(display.market.updatedAt) ?? isoDate(event.updatedAt) ?? now,
  };
  if (tagSlugs.length > 0) record.tag_slugs = tagSlugs;
  if (open.some((market) => market.live === true)) record.is_live = true;
  return record;
}

export function normalizeOutcomeLines(stored: unknown): OutcomeLine[] {
  if (!Array.isArray(stored)) return [];
  const lines: OutcomeLine[] = [];
  for (const element of stored) {
    if (!isRecord(element)) continue;
    const rawId = element.gammaMarketId;
    const id =
      typeof rawId === 'string' ? cutText(rawId.trim()) : typeof rawId === 'number' && Number.isFinite(rawId) ? String(Math.trunc(rawId)) : '';
    const label = catalogueText(element.question) ?? catalogueText(element.groupItemTitle) ?? catalogueText(element.label);
    if (!id || !label) continue;
    const prices = priceList(element.outcome_prices ?? element.outcomePrices);
    const givenPct = decimal(element.yesPct);
    const yesPct =
      givenPct !== null ? clamp(Math.round(givenPct), 0, 100) : prices.length > 0 ? yesPctFromPrices(prices) : 0;
    const image = httpOnly(element.image);
    const icon = httpOnly(element.icon);
    const line: OutcomeLine = {
      gammaMarketId: id,
      label,
      groupItemTitle: catalogueText(element.groupItemTitle),
      outcomes: outcomeNames(element.outcomes),
      outcome_prices: prices,
      yesPct,
      volume: numeric(element.volume),
      imageUrl: startsHttp(element.imageUrl) ?? image ?? icon,
      image,
      icon,
      yes_token_id: catalogueText(element.yes_token_id),
    };
    const question = catalogueText(element.question);
    if (question) line.question = question;
    lines.push(line);
  }
  return lines;
}

const byYesPctDescending = (lines: OutcomeLine[]) => [...lines].sort((a, b) => b.yesPct - a.yesPct);

export interface MarketOutcomeOption {
  gammaMarketId: string | null;
  label: string;
  yesPct: number;
  volume: number | null;
}

export function marketOutcomeOptions(record: MarketEventRow): MarketOutcomeOption[] {
  const lines = normalizeOutcomeLines(record.outcome_lines);
  if (lines.length >= 2) {
    return byYesPctDescending(lines).map((line) => ({
      gammaMarketId: line.gammaMarketId.trim() || null,
      label: line.label || line.question || 'Outcome',
      yesPct: clamp(Math.round(line.yesPct), 0, 100),
      volume: line.volume,
    }));
  }
  return [
    {
      gammaMarketId: null,
      label: record.title || 'Market',
      yesPct: yesPctFromPrices(record.outcome_prices),
      volume: record.volume,
    },
  ];
}

function sidePctFromPrices(prices: unknown[], side: Side): number | null {
  if (prices.length === 0) return null;
  if (prices.length === 1) {
    const yes = yesPctFromPrices(prices);
    return side === 'YES' ? yes : Math.max(0, 100 - yes);
  }
  const first = pricePct(prices[0]);
  const second = pricePct(prices[1]);
  if (first !== null && second !== null) return side === 'YES' ? first : second;
  if (first !== null) return side === 'YES' ? first : Math.max(0, 100 - first);
  if (second !== null) return side === 'NO' ? second : Math.max(0, 100 - second);
  return null;
}

export function sidePricePct(record: MarketEventRow, side: Side, gammaMarketId?: string | null): number | null {
  const wanted = gammaMarketId?.trim();
  if (wanted) {
    const line = normalizeOutcomeLines(record.outcome_lines).find((l) => l.gammaMarketId === wanted);
    if (!line) return null;
    const fromPrices = line.outcome_prices.length > 0 ? sidePctFromPrices(line.outcome_prices, side) : null;
    if (fromPrices !== null) return fromPrices;
    const yes = clamp(Math.round(line.yesPct), 0, 100);
    return side === 'YES' ? yes : 100 - yes;
  }
  return sidePctFromPrices(Array.isArray(record.outcome_prices) ? record.outcome_prices : [], side);
}

export const linePicture = (line: OutcomeLine): string | null => line.imageUrl ?? line.image ?? line.icon ?? null;

export function sideImageUrl(record: MarketEventRow, side: Side, gammaMarketId?: string | null): string | null {
  const lines = byYesPctDescending(normalizeOutcomeLines(record.outcome_lines));
  const wanted = gammaMarketId?.trim();
  const line = wanted ? lines.find((l) => l.gammaMarketId === wanted) : undefined;
  if (line) return linePicture(line);
  if (side === 'NO' && lines.length >= 2 && linePicture(lines[1])) return linePicture(lines[1]);
  if (lines.length > 0 && linePicture(lines[0])) return linePicture(lines[0]);
  return startsHttp(record.image_url);
}

export function outcomeLabels(record: MarketEventRow | null | undefined, gammaMarketId?: string | null): [string, string] {
  if (!record) return ['YES', 'NO'];
  let names: unknown[] = Array.isArray(record.outcomes) ? record.outcomes : [];
  const wanted = gammaMarketId?.trim();
  if (wanted) {
    const withoutZeros = /^\d+$/.test(wanted) ? wanted.replace(/^0+(?=\d)/, '') : null;
    const line = normalizeOutcomeLines(record.outcome_lines).find(
      (l) => l.gammaMarketId === wanted || (withoutZeros !== null && l.gammaMarketId === withoutZeros),
    );
    if (line) names = line.outcomes;
  }
  const label = (value: unknown, fallback: string) => trimmedText(value)?.toUpperCase() ?? fallback;
  return [label(names[0], 'YES'), label(names[1], 'NO')];
}

export function marketWatchKey(record: Pick<MarketEventRow, 'id' | 'external_id'> | null | undefined): string | null {
  if (!record) return null;
  const id = typeof record.id === 'string' ? record.id.trim() : '';
  if (id) return id;
  const externalId = typeof record.external_id === 'string' ? record.external_id.trim() : '';
  return externalId ? `g:${externalId}` : null;
}

export function polymarketEventUrl(slug: unknown, externalId: unknown): string | null {
  const value = trimmedText(slug) ?? (idText(externalId) || null);
  return value ? `${webOrigin()}/event/${encodeURIComponent(value)}` : null;
}

export function polymarketMarketUrl(slugOrConditionId: unknown): string | null {
  const value = trimmedText(slugOrConditionId);
  return value ? `${webOrigin()}/market/${encodeURIComponent(value)}` : null;
}
