// The market feed's client against the same catalogue requests fetched and parsed bare, on the
// catalogue fixture and the hosted stand-in (bench/markets/run starts both). Not part of the tests.
//   "New" first page and the "Ending Soon" slice: requests, mapping and the mirror lookup, from
//   fixtures of 200, 2,000 and 8,000 events; mapping a 500-event page of 20 markets each;
//   resolveMarketEventIds for 2,000 ids.
import { buildSettings } from '../../frontend/src/backend/buildSettings';
import { fmt, measure } from '../support/pairs';
import { CATEGORY_TAG_SLUGS, CATEGORIES } from '../../frontend/src/markets/categories';
import { gammaEventsQuery } from '../../frontend/src/markets/catalogueClient';
import { fetchNewEventsPage, fetchPolyCatalogEndingSoonSlice } from '../../frontend/src/markets/feedLoaders';
import { gammaEventToMarketRecord, type GammaEvent } from '../../frontend/src/markets/marketRecord';
import { resolveMarketEventIds } from '../../frontend/src/markets/mirror';

const catalogue = process.env.ZORVA_CATALOGUE_URL ?? '';
const backend = process.env.ZORVA_BACKEND_URL ?? '';
const anonKey = process.env.ZORVA_BACKEND_ANON_KEY ?? '';
if (!catalogue || !backend || !anonKey) throw new Error('run through bench/markets/run (needs the fixture and the stand-in)');
// Node 20 has no WebSocket, which the hosted client asks for when it is made; the bench opens no
// realtime channel.
(globalThis as { WebSocket?: unknown }).WebSocket ??= class {};
Object.assign(buildSettings, { POLYMARKET_GAMMA_ORIGIN: catalogue, SUPABASE_URL: backend, SUPABASE_ANON_KEY: anonKey });


async function fixture(method: string, path: string, body?: unknown): Promise<unknown> {
  const response = await fetch(`${catalogue}/__fixture/${path}`, {
    method,
    headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  if (!response.ok) throw new Error(`fixture ${method} ${path}: HTTP ${response.status}`);
  return response.json();
}

const bare = (addresses: string[]) =>
  Promise.all(addresses.map(async (address) => (await fetch(address, { headers: { Accept: 'application/json' } })).json()));

function newPageAddresses(): string[] {
  const addresses: string[] = [];
  for (const category of CATEGORIES) {
    const tag = CATEGORY_TAG_SLUGS[category];
    if (!tag) continue;
    const size = tag === 'sports' ? 50 : 5;
    const query = gammaEventsQuery(size, 0, { order: 'createdAt', ascending: false, tag_slug: tag, related_tags: tag !== 'mention-markets' });
    addresses.push(`${catalogue}/events?${query}`);
  }
  addresses.push(`${catalogue}/events?${gammaEventsQuery(5, 0, { order: 'createdAt', ascending: false })}`);
  return addresses;
}

// The slice's requests as the client sent them in its last run, replayed bare in the same order.
async function lastSliceAddresses(): Promise<string[]> {
  const requests = (await fixture('GET', 'requests?path=%2Fevents')) as { query: string }[];
  return requests.filter((request) => new URLSearchParams(request.query).get('order') === 'end_date').map((request) => `${catalogue}/events?${request.query}`);
}

const rows: string[] = [];
function report(what: string, ours: { median: number }, reference: { median: number } | null, note = '') {
  const ratio = reference ? (ours.median / reference.median).toFixed(2) : '';
  const line = `| ${what} | ${fmt(ours.median)} ms | ${reference ? `${fmt(reference.median)} ms` : ''} | ${ratio} |${note ? ` ${note}` : ''}`;
  rows.push(line);
  console.log(line);
}

await fixture('POST', 'reset');
console.log(`| case | client | bare fetch + parse | ratio |\n|---|---|---|---|`);
for (const count of [200, 2000, 8000]) {
  await fixture('POST', 'generate', { count });
  const newAddresses = newPageAddresses();
  report(`"New" first page, ${count} events (13 requests)`, await measure(() => fetchNewEventsPage(0)), await measure(() => bare(newAddresses)));

  await fixture('DELETE', 'requests');
  const slice = await fetchPolyCatalogEndingSoonSlice(0);
  const sliceAddresses = await lastSliceAddresses();
  // The window moves with the clock: the bare side replays the first run's requests.
  report(
    `"Ending Soon" slice, ${count} events (${sliceAddresses.length} request${sliceAddresses.length === 1 ? '' : 's'}, ${slice.rows.length} rows)`,
    await measure(() => fetchPolyCatalogEndingSoonSlice(0)),
    await measure(() => bare(sliceAddresses)),
  );
}

await fixture('POST', 'generate', { count: 500, marketsPerEvent: 20 });
const page = (await (await fetch(`${catalogue}/events?${gammaEventsQuery(500, 0, { order: 'createdAt' })}`)).json()) as GammaEvent[];
if (page.length !== 500) throw new Error(`expected 500 events, got ${page.length}`);
const noMirror = new Map<string, string>();
report(
  'mapping 500 events of 20 markets (gammaEventToMarketRecord, closed shown)',
  await measure(() => page.map((event) => gammaEventToMarketRecord(event, noMirror, { includeClosedDisplayMarkets: true }))),
  await measure(() => page.map((event) => JSON.parse(JSON.stringify(event)))),
  '(reference: a JSON copy of the same events)',
);

const ids = Array.from({ length: 2000 }, (_, index) => String(200000 + index));
report('resolveMarketEventIds, 2,000 ids (5 chunks of 400, in turn)', await measure(() => resolveMarketEventIds(ids)), null);
await fixture('POST', 'reset');
