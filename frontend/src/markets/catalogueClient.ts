// Requests to the public market catalogue and its data interface. List requests turn every failure
// into an empty list: the callers show their own messages for an empty page.
import {
  dataOrigin,
  decimal,
  gammaOrigin,
  idText,
  isRecord,
  isoDate,
  jsonArray,
  polymarketMarketUrl,
  trimmedText,
  type GammaEvent,
  type Price,
  type Side,
} from './marketRecord';
import { polyFetch } from './polyFetch';
import { winnerFromPrices } from './resolution';

const clampInt = (value: number, low: number, high: number) => {
  const whole = Number.isFinite(value) ? Math.floor(value) : low;
  return Math.min(high, Math.max(low, whole));
};

async function getJson(address: string): Promise<unknown> {
  const response = await polyFetch(address);
  if (!response.ok) throw new Error(`HTTP ${response.status}`);
  return response.json();
}

async function getList(address: string, pick: (body: unknown) => unknown): Promise<GammaEvent[]> {
  try {
    const list = pick(await getJson(address));
    return Array.isArray(list) ? (list as GammaEvent[]) : [];
  } catch {
    return [];
  }
}

const catalogueUrl = (path: string, query: URLSearchParams) => `${gammaOrigin()}${path}?${query.toString()}`;

export interface GammaEventsOptions {
  order?: string;
  ascending?: boolean;
  requireOpenGammaEvents?: boolean;
  tag_slug?: string;
  related_tags?: boolean;
  end_date_min?: string;
  end_date_max?: string;
}

export function gammaEventsQuery(limit: number, offset: number, options: GammaEventsOptions = {}): URLSearchParams {
  const query = new URLSearchParams();
  query.set('order', options.order ?? 'volume');
  query.set('ascending', options.ascending ? 'true' : 'false');
  query.set('limit', String(clampInt(limit, 1, 500)));
  query.set('offset', String(Math.max(0, Number.isFinite(offset) ? Math.floor(offset) : 0)));
  query.set('active', 'true');
  if (options.requireOpenGammaEvents !== false) query.set('closed', 'false');
  const tag = options.tag_slug?.trim();
  if (tag) {
    query.set('tag_slug', tag);
    if (options.related_tags !== false) query.set('related_tags', 'true');
  }
  if (options.end_date_min?.trim()) query.set('end_date_min', options.end_date_min.trim());
  if (options.end_date_max?.trim()) query.set('end_date_max', options.end_date_max.trim());
  return query;
}

export function fetchGammaEvents(limit: number, offset: number, options: GammaEventsOptions = {}): Promise<GammaEvent[]> {
  return getList(catalogueUrl('/events', gammaEventsQuery(limit, offset, options)), (body) => body);
}

export function fetchGammaEventsByVolume(limit: number, offset: number): Promise<GammaEvent[]> {
  return fetchGammaEvents(limit, offset, { order: 'volume', ascending: false });
}

export async function fetchGammaEventById(externalId: string): Promise<GammaEvent | null> {
  const id = String(externalId ?? '').trim();
  if (!id) return null;
  const query = new URLSearchParams({ id, limit: '1' });
  const list = await getList(catalogueUrl('/events', query), (body) => body);
  return isRecord(list[0]) ? list[0] : null;
}

export function searchGammaEvents(text: string, perType = 24): Promise<GammaEvent[]> {
  const q = String(text ?? '').trim();
  if (q.length < 2) return Promise.resolve([]);
  const query = new URLSearchParams({
    q,
    limit_per_type: String(clampInt(perType, 4, 40)),
    search_profiles: 'false',
    search_tags: 'false',
    page: '1',
  });
  return getList(catalogueUrl('/public-search', query), (body) => (isRecord(body) ? body.events : null));
}

const positiveDigits = (text: string): number | null => {
  if (!/^\d+$/.test(text)) return null;
  const value = Number(text);
  return value > 0 && Number.isSafeInteger(value) ? value : null;
};

export async function resolveGammaEventNumericId(eventId: unknown, slug?: unknown): Promise<number | null> {
  const id = idText(eventId);
  if (/^\d+$/.test(id)) return positiveDigits(id);
  const trimmedSlug = trimmedText(slug);
  if (!trimmedSlug) return null;
  try {
    const body = await getJson(`${gammaOrigin()}/events?slug=${encodeURIComponent(trimmedSlug)}&limit=1`);
    const first = Array.isArray(body) ? body[0] : null;
    return isRecord(first) ? positiveDigits(idText(first.id)) : null;
  } catch {
    return null;
  }
}

export interface GammaComment {
  source: 'gamma';
  id: string;
  body: string;
  createdAt: string | null;
  authorLabel: string;
  avatarUrl: string | null;
}

const absoluteHttp = (value: unknown): string | null => {
  const text = trimmedText(value);
  return text && /^https?:\/\//i.test(text) ? text : null;
};

function shortWallet(wallet: string): string {
  return wallet.length >= 10 ? `${wallet.slice(0, 6)}…${wallet.slice(-4)}` : wallet;
}

export function gammaCommentRecord(element: unknown): GammaComment | null {
  if (!isRecord(element)) return null;
  if ([element.parentCommentID, element.parentCommentId, element.parent_comment_id].some((parent) => idText(parent) !== '')) return null;
  const id = idText(element.id);
  const body = trimmedText(element.body);
  if (!id || !body) return null;
  const profile = isRecord(element.profile) ? element.profile : {};
  const wallet = trimmedText(element.userAddress) ?? trimmedText(element.user_address);
  const authorLabel = trimmedText(profile.name) ?? trimmedText(profile.pseudonym) ?? (wallet ? shortWallet(wallet) : 'Trader');
  const optimized = isRecord(profile.profileImageOptimized)
    ? profile.profileImageOptimized
    : isRecord(profile.profile_image_optimized)
      ? profile.profile_image_optimized
      : {};
  const avatarUrl =
    absoluteHttp(profile.profileImage) ??
    absoluteHttp(profile.profile_image) ??
    [optimized.imageUrlOptimized, optimized.image_url_optimized, optimized.imageUrlSource, optimized.image_url_source]
      .map(absoluteHttp)
      .find((address) => address !== null) ??
    null;
  const createdAt = typeof element.createdAt === 'string' ? element.createdAt : typeof element.created_at === 'string' ? element.created_at : null;
  return { source: 'gamma', id: `gamma-${id}`, body, createdAt, authorLabel, avatarUrl };
}

export async function fetchGammaEventComments(
  eventId: unknown,
  options: { eventSlug?: string | null; limit?: number } = {},
): Promise<GammaComment[]> {
  const numericId = await resolveGammaEventNumericId(eventId, options.eventSlug);
  if (numericId === null) return [];
  const query = new URLSearchParams({
    limit: String(clampInt(options.limit ?? 50, 1, 100)),
    offset: '0',
    order: 'createdAt',
    ascending: 'false',
    parent_entity_type: 'Event',
    parent_entity_id: String(numericId),
  });
  const address = catalogueUrl('/comments', query);
  let response: Response;
  try {
    response = await polyFetch(address);
  } catch (error) {
    console.warn('[polyGammaComments] fetch failed', error);
    return [];
  }
  if (!response.ok) {
    console.warn('[polyGammaComments] HTTP', response.status, address);
    return [];
  }
  let body: unknown;
  try {
    body = await response.json();
  } catch {
    return [];
  }
  const list = Array.isArray(body)
    ? body
    : isRecord(body)
      ? [body.data, body.comments, body.results].find(Array.isArray) ?? []
      : [];
  return (list as unknown[]).map(gammaCommentRecord).filter((comment): comment is GammaComment => comment !== null);
}

export interface MarketLookup {
  outcome_prices: Price[];
  api_resolved: boolean;
  winning_yes_no: Side | null;
  question: string | null;
  slug: string | null;
  condition_id: string | null;
  polymarket_market_url: string | null;
  updated_at: string | null;
  end_date: string | null;
  start_date: string | null;
}

export function marketLookupRecord(market: Record<string, unknown>): MarketLookup {
  const prices = jsonArray(market.outcomePrices).filter((p): p is Price => typeof p === 'number' || typeof p === 'string');
  const resolved = [market.status, market.umaResolutionStatus].some(
    (value) => typeof value === 'string' && value.trim().toLowerCase() === 'resolved',
  );
  const slug = trimmedText(market.slug);
  const conditionId = trimmedText(market.conditionId);
  const firstDate = (...values: unknown[]) => values.map(isoDate).find((date) => date !== null) ?? null;
  return {
    outcome_prices: prices,
    api_resolved: resolved,
    winning_yes_no: resolved ? winnerFromPrices(prices) : null,
    question: trimmedText(market.question),
    slug,
    condition_id: conditionId,
    polymarket_market_url: polymarketMarketUrl(slug) ?? polymarketMarketUrl(conditionId),
    updated_at: firstDate(market.updatedAt, market.updated_at),
    end_date: firstDate(market.endDate, market.end_date),
    start_date: firstDate(market.startDate, market.start_date, market.startTime),
  };
}

export async function fetchGammaMarketById(marketId: unknown): Promise<MarketLookup | null> {
  const id = idText(marketId);
  if (!/^\d+$/.test(id)) return null;
  let response: Response;
  try {
    response = await polyFetch(`${gammaOrigin()}/markets/${encodeURIComponent(id)}`);
  } catch (error) {
    console.warn('[gammaLedgerDirect] network error', id, error);
    return null;
  }
  if (!response.ok) {
    console.warn('[gammaLedgerDirect] GET /markets', id, response.status);
    return null;
  }
  try {
    const body: unknown = await response.json();
    return isRecord(body) ? marketLookupRecord(body) : null;
  } catch {
    return null;
  }
}

export async function fetchGammaMarketsById(marketIds: readonly unknown[]): Promise<Map<string, MarketLookup>> {
  const ids = [...new Set(marketIds.map(idText).filter((id) => /^\d+$/.test(id)))];
  const found = new Map<string, MarketLookup>();
  for (let start = 0; start < ids.length; start += 6) {
    const group = ids.slice(start, start + 6);
    const answers = await Promise.all(group.map((id) => fetchGammaMarketById(id)));
    answers.forEach((answer, index) => {
      if (answer) found.set(group[index], answer);
    });
  }
  return found;
}

export interface PolymarketLeaderboardEntry {
  kind: 'polymarket';
  sortKey: string;
  username: string;
  avatarUrl: string | null;
  totalProfitZorva: number;
  volumeZorva: number;
}

const amount = (value: unknown): number => decimal(value) ?? 0;

export async function fetchPolymarketLeaderboardPage(offset = 0): Promise<PolymarketLeaderboardEntry[]> {
  const start = Math.max(0, Number.isFinite(offset) ? Math.floor(offset) : 0);
  const response = await polyFetch(
    `${dataOrigin()}/v1/leaderboard?timePeriod=ALL&orderBy=PNL&limit=50&offset=${start}&category=OVERALL`,
  );
  if (!response.ok) throw new Error(`Polymarket leaderboard HTTP ${response.status}`);
  let body: unknown;
  try {
    body = await response.json();
  } catch {
    body = null;
  }
  if (!Array.isArray(body)) throw new Error('Polymarket leaderboard: expected JSON array');
  const entries: PolymarketLeaderboardEntry[] = [];
  for (const element of body) {
    if (!isRecord(element)) continue;
    const wallet = trimmedText(element.proxyWallet)?.toLowerCase();
    if (!wallet) continue;
    entries.push({
      kind: 'polymarket',
      sortKey: `poly:${wallet}`,
      username: trimmedText(element.userName) ?? wallet.slice(0, 8),
      // Shown as a picture: only an absolute web address.
      avatarUrl: absoluteHttp(element.profileImage),
      totalProfitZorva: amount(element.pnl),
      volumeZorva: amount(element.vol),
    });
  }
  return entries;
}
