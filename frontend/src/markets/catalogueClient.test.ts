import { afterEach, describe, expect, it, vi } from 'vitest';
import { createFakeBridge } from '../shell/testing/fakeBridge';
import { useBuildSettings } from '../test/settings';
import {
  fetchGammaEventById,
  fetchGammaEventComments,
  fetchGammaEvents,
  fetchGammaEventsByVolume,
  fetchGammaMarketById,
  fetchGammaMarketsById,
  fetchPolymarketLeaderboardPage,
  resolveGammaEventNumericId,
  searchGammaEvents,
} from './catalogueClient';
import { polyFetch } from './polyFetch';
import { answer, installFakeCatalogue } from './testing/fakeCatalogue';

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('event list queries', () => {
  it.each([
    [[20, 0, {}], 'order=volume&ascending=false&limit=20&offset=0&active=true&closed=false'],
    [[0, -5, {}], 'order=volume&ascending=false&limit=1&offset=0&active=true&closed=false'],
    [[900.7, 12.9, {}], 'order=volume&ascending=false&limit=500&offset=12&active=true&closed=false'],
    [
      [5, 10, { order: 'createdAt', tag_slug: ' crypto ' }],
      'order=createdAt&ascending=false&limit=5&offset=10&active=true&closed=false&tag_slug=crypto&related_tags=true',
    ],
    [
      [20, 0, { order: 'createdAt', tag_slug: 'mention-markets', related_tags: false, requireOpenGammaEvents: false }],
      'order=createdAt&ascending=false&limit=20&offset=0&active=true&tag_slug=mention-markets',
    ],
    [[20, 0, { tag_slug: '  ' }], 'order=volume&ascending=false&limit=20&offset=0&active=true&closed=false'],
    [
      [100, 0, { order: 'end_date', ascending: true, end_date_min: '2026-01-01T00:00:00.000Z', end_date_max: '2026-01-03T00:00:00.000Z' }],
      'order=end_date&ascending=true&limit=100&offset=0&active=true&closed=false&end_date_min=2026-01-01T00%3A00%3A00.000Z&end_date_max=2026-01-03T00%3A00%3A00.000Z',
    ],
  ] as const)('fetchGammaEvents %#', async (args, query) => {
    const fake = installFakeCatalogue(() => []);
    await fetchGammaEvents(args[0], args[1], args[2]);
    expect(fake.requests[0].path).toBe('/events');
    expect(fake.requests[0].query).toBe(query);
    expect(fake.requests[0].headers.Accept).toBe('application/json');
  });

  it('the catalogue origin is the build setting, else the public one', async () => {
    const fake = installFakeCatalogue(() => []);
    useBuildSettings({ POLYMARKET_GAMMA_ORIGIN: 'http://127.0.0.1:9/' });
    await fetchGammaEventsByVolume(20, 40);
    useBuildSettings({ POLYMARKET_GAMMA_ORIGIN: '' });
    await fetchGammaEventById(' 77 ');
    expect(fake.requests.map((r) => r.url)).toEqual([
      'http://127.0.0.1:9/events?order=volume&ascending=false&limit=20&offset=40&active=true&closed=false',
      'https://gamma-api.polymarket.com/events?id=77&limit=1',
    ]);
  });

  it.each([
    ['a non-success status', answer(500, [{ id: 1 }])],
    ['a body that is not JSON', answer(200, '<html>')],
    ['an object body', { events: [] }],
    ['a network error', new TypeError('Failed to fetch')],
  ])('%s gives an empty list', async (_name, reply) => {
    installFakeCatalogue(() => reply);
    await expect(fetchGammaEvents(20, 0)).resolves.toEqual([]);
    await expect(fetchGammaEventById('1')).resolves.toBeNull();
  });
});

describe('search', () => {
  it.each([
    ['  nba finals ', 24, 'q=nba+finals&limit_per_type=24&search_profiles=false&search_tags=false&page=1'],
    ['ab', 100, 'q=ab&limit_per_type=40&search_profiles=false&search_tags=false&page=1'],
    ['ab', 1, 'q=ab&limit_per_type=4&search_profiles=false&search_tags=false&page=1'],
    ['ab', 7.9, 'q=ab&limit_per_type=7&search_profiles=false&search_tags=false&page=1'],
  ])('searchGammaEvents(%j, %d)', async (text, count, query) => {
    const fake = installFakeCatalogue(() => ({ events: [{ id: 1 }] }));
    await expect(searchGammaEvents(text, count)).resolves.toEqual([{ id: 1 }]);
    expect(fake.requests[0].path).toBe('/public-search');
    expect(fake.requests[0].query).toBe(query);
  });

  it('one character sends nothing; an answer without events is empty', async () => {
    const fake = installFakeCatalogue(() => ({ events: 'none' }));
    await expect(searchGammaEvents(' a ')).resolves.toEqual([]);
    expect(fake.requests).toHaveLength(0);
    await expect(searchGammaEvents('ab')).resolves.toEqual([]);
  });
});

describe('comments', () => {
  it.each([
    ['12345', null, 12345, 0],
    [' 0 ', null, null, 0],
    ['abc', ' my slug ', 88, 1],
    ['abc', '', null, 0],
  ])('resolveGammaEventNumericId(%j, %j)', async (id, slug, expected, requests) => {
    const fake = installFakeCatalogue(() => [{ id: '88' }]);
    await expect(resolveGammaEventNumericId(id, slug)).resolves.toBe(expected);
    expect(fake.requests).toHaveLength(requests);
    if (requests) expect(fake.requests[0].query).toBe('slug=my%20slug&limit=1');
  });

  const comments = [
    { id: 1, body: ' first ', profile: { name: ' Ann ', profileImage: 'https://i/a.png' }, createdAt: '2026-01-01' },
    { id: 2, body: 'reply', parentCommentID: '1' },
    { id: 3, body: 'wallet', userAddress: '0x1234567890abcdef', profile: { profileImageOptimized: { imageUrlSource: 'https://i/o.png' } } },
    { id: 4, body: 'short', user_address: '0x1234567', profile: { profileImage: 'javascript:x' } },
    { id: 5, body: 'nobody', profile: { pseudonym: 'Pseudo' }, created_at: '2026-01-02' },
    { id: 6, body: 'anon' },
    { id: '', body: 'no id' },
    { id: 8, body: '   ' },
  ];

  it.each([
    ['an array', comments],
    ['{data}', { data: comments }],
    ['{comments}', { comments }],
  ])('maps a body of %s', async (_name, body) => {
    const fake = installFakeCatalogue(() => body);
    const list = await fetchGammaEventComments('42', { limit: 500 });
    expect(fake.requests[0].query).toBe('limit=100&offset=0&order=createdAt&ascending=false&parent_entity_type=Event&parent_entity_id=42');
    expect(list).toEqual([
      { source: 'gamma', id: 'gamma-1', body: 'first', createdAt: '2026-01-01', authorLabel: 'Ann', avatarUrl: 'https://i/a.png' },
      { source: 'gamma', id: 'gamma-3', body: 'wallet', createdAt: null, authorLabel: '0x1234…cdef', avatarUrl: 'https://i/o.png' },
      { source: 'gamma', id: 'gamma-4', body: 'short', createdAt: null, authorLabel: '0x1234567', avatarUrl: null },
      { source: 'gamma', id: 'gamma-5', body: 'nobody', createdAt: '2026-01-02', authorLabel: 'Pseudo', avatarUrl: null },
      { source: 'gamma', id: 'gamma-6', body: 'anon', createdAt: null, authorLabel: 'Trader', avatarUrl: null },
    ]);
  });

  it('failures give an empty list and a log line', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    installFakeCatalogue(() => answer(503, {}));
    await expect(fetchGammaEventComments(9)).resolves.toEqual([]);
    expect(warn).toHaveBeenCalledWith('[polyGammaComments] HTTP', 503, expect.stringContaining('/comments?limit=50&'));
    installFakeCatalogue(() => new TypeError('offline'));
    await expect(fetchGammaEventComments(9)).resolves.toEqual([]);
    expect(warn).toHaveBeenCalledWith('[polyGammaComments] fetch failed', expect.any(TypeError));
  });
});

describe('market lookup', () => {
  it('reads a market and settles it by its prices when resolved', async () => {
    useBuildSettings({ POLYMARKET_WEB_ORIGIN: 'https://web.example' });
    const fake = installFakeCatalogue((request) =>
      request.path === '/markets/5'
        ? { outcomePrices: '["0.999","0.001"]', umaResolutionStatus: ' Resolved ', question: ' Q ', conditionId: '0xc', updatedAt: '2026-02-01T00:00:00Z', startTime: '2026-01-01T00:00:00Z' }
        : { outcomePrices: ['0.9', '0.1'], status: 'active', slug: 's' },
    );
    await expect(fetchGammaMarketById(' 5 ')).resolves.toEqual({
      outcome_prices: ['0.999', '0.001'],
      api_resolved: true,
      winning_yes_no: 'YES',
      question: 'Q',
      slug: null,
      condition_id: '0xc',
      polymarket_market_url: 'https://web.example/market/0xc',
      updated_at: '2026-02-01T00:00:00.000Z',
      end_date: null,
      start_date: '2026-01-01T00:00:00.000Z',
    });
    await expect(fetchGammaMarketById('6')).resolves.toMatchObject({ api_resolved: false, winning_yes_no: null, polymarket_market_url: 'https://web.example/market/s' });
    await expect(fetchGammaMarketById('0x9')).resolves.toBeNull();
    expect(fake.requests.map((r) => r.path)).toEqual(['/markets/5', '/markets/6']);
  });

  it('failures give null with a log line', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    installFakeCatalogue(() => answer(404, {}));
    await expect(fetchGammaMarketById('5')).resolves.toBeNull();
    expect(warn).toHaveBeenCalledWith('[gammaLedgerDirect] GET /markets', '5', 404);
    installFakeCatalogue(() => new TypeError('offline'));
    await expect(fetchGammaMarketById('5')).resolves.toBeNull();
    expect(warn).toHaveBeenCalledWith('[gammaLedgerDirect] network error', '5', expect.any(TypeError));
  });

  it('looks up unique digit ids six at a time; failed ids are absent', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    let inFlight = 0;
    let most = 0;
    installFakeCatalogue(async (request) => {
      inFlight += 1;
      most = Math.max(most, inFlight);
      await new Promise((resolve) => setTimeout(resolve, 1));
      inFlight -= 1;
      return request.path === '/markets/3' ? answer(500, {}) : { outcomePrices: [] };
    });
    const ids = ['1', ' 1 ', '2', '3', '4', '5', '6', '7', '8', 'x9'];
    const found = await fetchGammaMarketsById(ids);
    expect([...found.keys()].sort()).toEqual(['1', '2', '4', '5', '6', '7', '8']);
    expect(most).toBe(6);
  });
});

describe('leaderboard page', () => {
  it('maps rows in answer order', async () => {
    const fake = installFakeCatalogue(() => [
      { proxyWallet: ' 0xABCDEF1234 ', userName: ' whale ', pnl: '1234.5', vol: 99, profileImage: ' https://i/w.png ' },
      { proxyWallet: '0xfeedbeefcafe', userName: ' ', pnl: 'abc', vol: null, profileImage: '  ' },
      { userName: 'no wallet' },
    ]);
    useBuildSettings({ POLYMARKET_DATA_ORIGIN: 'https://data.example' });
    await expect(fetchPolymarketLeaderboardPage(50.8)).resolves.toEqual([
      { kind: 'polymarket', sortKey: 'poly:0xabcdef1234', username: 'whale', avatarUrl: 'https://i/w.png', totalProfitZorva: 1234.5, volumeZorva: 99 },
      { kind: 'polymarket', sortKey: 'poly:0xfeedbeefcafe', username: '0xfeedbe', avatarUrl: null, totalProfitZorva: 0, volumeZorva: 0 },
    ]);
    expect(fake.requests[0].url).toBe('https://data.example/v1/leaderboard?timePeriod=ALL&orderBy=PNL&limit=50&offset=50&category=OVERALL');
    await fetchPolymarketLeaderboardPage(-3);
    expect(fake.requests[1].params.get('offset')).toBe('0');
  });

  it.each([
    [answer(429, []), 'Polymarket leaderboard HTTP 429'],
    [{ rows: [] }, 'Polymarket leaderboard: expected JSON array'],
    [answer(200, 'oops'), 'Polymarket leaderboard: expected JSON array'],
    [new TypeError('Failed to fetch'), 'Failed to fetch'],
  ])('fails with %#', async (reply, message) => {
    installFakeCatalogue(() => reply);
    await expect(fetchPolymarketLeaderboardPage()).rejects.toThrow(message);
  });
});

describe('polyFetch', () => {
  function bridgeWithHttp() {
    const fake = createFakeBridge({
      'plugin:http|fetch': () => 4,
      'plugin:http|fetch_send': () => ({ status: 200, statusText: 'OK', url: 'x', headers: [], rid: 5 }),
      'plugin:http|fetch_read_body': () => new TextEncoder().encode('[{"id":1}]').buffer,
    });
    fake.install();
    return fake;
  }

  it('inside the shell only the two catalogue hosts go through the HTTP plug-in', async () => {
    useBuildSettings({ POLYMARKET_GAMMA_ORIGIN: 'https://gamma.example', POLYMARKET_DATA_ORIGIN: 'http://127.0.0.1:9001' });
    const bridge = bridgeWithHttp();
    const page = installFakeCatalogue(() => []);
    await expect((await polyFetch('https://gamma.example/events?limit=1')).json()).resolves.toEqual([{ id: 1 }]);
    await polyFetch('http://127.0.0.1:9001/v1/leaderboard');
    await polyFetch('https://gamma.example.evil.test/events');
    await polyFetch('http://127.0.0.1:9002/events');
    await polyFetch('https://polymarket.com/event/x');
    const sent = bridge.calls.filter((c) => c.cmd === 'plugin:http|fetch').map((c) => (c.args.clientConfig as { url: string; headers: unknown }));
    expect(sent.map((c) => c.url)).toEqual(['https://gamma.example/events?limit=1', 'http://127.0.0.1:9001/v1/leaderboard']);
    expect(sent[0].headers).toEqual([['Accept', 'application/json']]);
    expect(page.requests.map((r) => r.url)).toEqual([
      'https://gamma.example.evil.test/events',
      'http://127.0.0.1:9002/events',
      'https://polymarket.com/event/x',
    ]);
    bridge.uninstall();
  });

  it('outside the shell every request uses the page fetch', async () => {
    const page = installFakeCatalogue(() => []);
    await fetchGammaEvents(1, 0);
    expect(page.requests).toHaveLength(1);
  });
});
