// The catalogue fixture answers as the catalogue does: the tests of the page and of the mirror rely on it.
import assert from 'node:assert/strict';
import { before, describe, it } from 'node:test';
import {
  addFault, catalogueDataUrl, catalogueUrl, clearRequests, control, generateEvents, getJson, patchCatalogue,
  recordedRequests, resetCatalogue,
} from './catalogue.mjs';

const events = (query) => getJson(catalogueUrl, `/events?${query}`).then((r) => r.body);
const ids = (list) => list.map((e) => String(e.id));
const slugs = (e) => e.tags.map((t) => t.slug);
const HOUR = 3600 * 1000;

describe('catalogue fixture', () => {
  let startedAt;
  before(async () => {
    await resetCatalogue();
    startedAt = Date.parse((await control('info')).startedAt);
  });

  it('filters, orders and pages /events honestly', async () => {
    const sportsTopics = ['nba', 'ucl', 'nhl', 'ufc', 'mma', 'soccer', 'f1', 'mlb', 'cricket', 'tennis', 'rugby', 'golf', 'table-tennis', 'baseball'];
    const cases = [
      ['tag only', 'tag_slug=sports&limit=500', (list) => list.length > 0 && list.every((e) => slugs(e).includes('sports'))],
      ['related tags', 'tag_slug=sports&related_tags=true&limit=500',
        (list) => list.some((e) => !slugs(e).includes('sports')) && list.every((e) => slugs(e).some((s) => s === 'sports' || sportsTopics.includes(s)))],
      ['open only', 'active=true&closed=false&limit=500', (list) => !ids(list).includes('90004') && !ids(list).includes('90005') && list.every((e) => e.active === true && e.closed !== true)],
      ['closed only', 'closed=true&limit=500', (list) => ids(list).sort().join() === '90004,90005'],
      ['by id', 'id=90002&limit=1', (list) => ids(list).join() === '90002'],
      ['by slug', 'slug=fed-cut-january&limit=1', (list) => ids(list).join() === '90001'],
      ['48-hour window', `end_date_min=${new Date(startedAt).toISOString()}&end_date_max=${new Date(startedAt + 48 * HOUR).toISOString()}&limit=500`,
        (list) => list.length >= 20 && list.every((e) => Date.parse(e.endDate) >= startedAt && Date.parse(e.endDate) <= startedAt + 48 * HOUR)],
      ['end date ascending', 'order=endDate&ascending=true&limit=500',
        (list) => list.every((e, i) => i === 0 || Date.parse(list[i - 1].endDate) <= Date.parse(e.endDate))],
      ['volume descending, numbers and texts alike', 'order=volume&ascending=false&limit=500',
        (list) => list.filter((e) => !Number.isNaN(Number(e.volume)) && e.volume !== undefined)
          .every((e, i, a) => i === 0 || Number(a[i - 1].volume) >= Number(e.volume))],
      ['newest first', 'order=createdAt&ascending=false&limit=3', (list) => list.length === 3 && list.every((e, i) => i === 0 || list[i - 1].createdAt >= e.createdAt)],
      ['default limit', '', (list) => list.length === 20],
    ];
    for (const [name, query, check] of cases) {
      assert.ok(check(await events(query)), name);
    }
    const whole = await events('order=volume&ascending=false&limit=10&offset=0');
    const pages = [...await events('order=volume&ascending=false&limit=5&offset=0'), ...await events('order=volume&ascending=false&limit=5&offset=5')];
    assert.deepEqual(ids(pages), ids(whole));
  });

  it('carries every value shape the client reads', async () => {
    const all = await control('events');
    const markets = all.flatMap((e) => e.markets);
    const shapes = [
      ['outcomes as JSON text', markets.some((m) => typeof m.outcomes === 'string')],
      ['outcomes as arrays', markets.some((m) => Array.isArray(m.outcomes))],
      ['prices as JSON text', markets.some((m) => typeof m.outcomePrices === 'string')],
      ['token ids as arrays', markets.some((m) => Array.isArray(m.clobTokenIds))],
      ['volume as number', all.some((e) => typeof e.volume === 'number')],
      ['volume as text', all.some((e) => typeof e.volume === 'string')],
      ['event without title', all.some((e) => e.title === undefined)],
      ['all markets closed', all.some((e) => !e.closed && e.markets.length > 0 && e.markets.every((m) => m.closed))],
      ['archived', all.some((e) => e.archived)],
      ['up or down', markets.some((m) => String(m.outcomes).includes('Up'))],
      ['categorical', all.some((e) => e.markets.length > 3)],
      ['site-relative picture', all.some((e) => /^\/[^/]/.test(e.image ?? ''))],
      ['"//" picture', all.some((e) => (e.image ?? '').startsWith('//'))],
    ];
    for (const [name, present] of shapes) assert.ok(present, name);
    const tagSlugs = new Set(all.flatMap(slugs));
    for (const slug of ['politics', 'pop-culture', 'weather-science', 'mention-markets', 'table-tennis', 'thailand-cambodia-border', 'elon-musk', 'trump-daily', 'india-pakistan-relations']) {
      assert.ok(tagSlugs.has(slug), slug);
    }
  });

  it('limits a list to 500 events and pages generated ones', async () => {
    await generateEvents(600);
    try {
      assert.equal((await events('limit=1000')).length, 500);
      const generated = await events('order=createdAt&ascending=false&limit=2&offset=0');
      assert.ok(generated.every((e) => Number(e.id) >= 200000));
    } finally {
      await generateEvents(0);
    }
  });

  it('answers search, comments, markets and the leaderboard', async () => {
    const search = await getJson(catalogueUrl, '/public-search?q=resolve%20yes&limit_per_type=4&search_profiles=false&search_tags=false&page=1');
    assert.equal(search.status, 200);
    assert.ok(search.body.events.length === 4 && search.body.pagination.hasMore);

    const comments = (id) => getJson(catalogueUrl, `/comments?limit=50&offset=0&order=createdAt&ascending=false&parent_entity_type=Event&parent_entity_id=${id}`).then((r) => r.body);
    const asArray = await comments(90001);
    assert.ok(Array.isArray(asArray));
    assert.ok(asArray.every((c, i) => i === 0 || (asArray[i - 1].createdAt ?? asArray[i - 1].created_at) >= (c.createdAt ?? c.created_at)));
    const wallets = asArray.map((c) => c.userAddress ?? c.user_address).filter(Boolean).map((w) => w.length);
    assert.ok(wallets.includes(18) && wallets.includes(9));
    assert.ok(asArray.some((c) => c.parentCommentID));
    assert.ok(Array.isArray((await comments(90002)).data));
    assert.deepEqual(await comments(424242), []);

    const resolved = await getJson(catalogueUrl, '/markets/531');
    assert.equal(resolved.body.umaResolutionStatus, 'resolved');
    assert.equal(resolved.body.conditionId, '0xc0nd531');
    assert.equal((await getJson(catalogueUrl, '/markets/999999')).status, 404);
    await patchCatalogue({ op: 'resolved', market: '501', winner: 'NO' });
    const patched = (await getJson(catalogueUrl, '/markets/501')).body;
    assert.deepEqual([patched.status, JSON.parse(patched.outcomePrices)], ['resolved', ['0', '1']]);

    const board = (offset) => getJson(catalogueDataUrl, `/v1/leaderboard?timePeriod=ALL&orderBy=PNL&limit=50&offset=${offset}&category=OVERALL`).then((r) => r.body);
    const [first, last] = [await board(0), await board(50)];
    assert.deepEqual([first.length, last.length], [50, 25]);
    assert.ok(first.some((r) => typeof r.pnl === 'string') && first.some((r) => typeof r.pnl === 'number'));
    assert.ok(first.some((r) => !r.proxyWallet) && first.some((r) => !r.userName));
    await resetCatalogue();
  });

  it('records requests with their raw query in arrival order and the user agent', async () => {
    await clearRequests();
    await getJson(catalogueUrl, '/events?order=volume&ascending=false&limit=3&offset=0&active=true', { 'User-Agent': 'probe/1' });
    await getJson(catalogueUrl, '/events?limit=1&id=90001', { 'User-Agent': 'probe/2' });
    await getJson(catalogueDataUrl, '/v1/leaderboard?offset=0&limit=50');
    const all = await recordedRequests();
    assert.deepEqual(all.map((r) => [r.listener, r.path, r.query]), [
      ['catalogue', '/events', 'order=volume&ascending=false&limit=3&offset=0&active=true'],
      ['catalogue', '/events', 'limit=1&id=90001'],
      ['data', '/v1/leaderboard', 'offset=0&limit=50'],
    ]);
    assert.deepEqual(all.slice(0, 2).map((r) => r.userAgent), ['probe/1', 'probe/2']);
  });

  it('injects faults per path and resets to its fixed data', async () => {
    await addFault({ path: '/events', status: 502, times: 1 });
    await addFault({ path: '/markets/*', body: '<html>not json</html>' });
    await addFault({ path: '/comments', delayMs: 50, times: 1 });
    assert.equal((await getJson(catalogueUrl, '/events?limit=1')).status, 502);
    assert.equal((await getJson(catalogueUrl, '/events?limit=1')).status, 200, 'the fault was used up');
    const market = await getJson(catalogueUrl, '/markets/501');
    assert.deepEqual([market.status, market.body], [200, '<html>not json</html>']);
    assert.equal((await getJson(catalogueUrl, '/comments?parent_entity_type=Event&parent_entity_id=90001')).status, 200);

    const [{ event }] = await patchCatalogue({ op: 'newEvent' });
    assert.equal(ids(await events('order=createdAt&ascending=false&limit=1')).join(), String(event.id));
    await resetCatalogue();
    assert.deepEqual(await recordedRequests(), []);
    assert.equal((await getJson(catalogueUrl, '/markets/501')).body.id, '501');
    assert.notEqual(ids(await events('order=createdAt&ascending=false&limit=1')).join(), String(event.id));
  });

  it('admits plain-browser callers', async () => {
    const preflight = await fetch(`${catalogueUrl}/events`, {
      method: 'OPTIONS',
      headers: { Origin: 'http://localhost:5173', 'Access-Control-Request-Method': 'GET', 'Access-Control-Request-Headers': 'accept' },
    });
    assert.equal(preflight.status, 204);
    assert.equal(preflight.headers.get('access-control-allow-origin'), '*');
    const { headers } = await getJson(catalogueDataUrl, '/v1/leaderboard', { Origin: 'http://localhost:5173' });
    assert.equal(headers.get('access-control-allow-origin'), '*');
  });
});
