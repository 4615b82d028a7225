import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, it } from 'node:test';
import { newClient, newMember, serviceClient, sleep, waitUntil, withDatabase } from './helpers.mjs';
import {
  addFault, catalogueEvents, catalogueUrl, clearFaults, clearRequests, generateEvents, patchCatalogue,
  recordedRequests, resetCatalogue,
} from './catalogue.mjs';

const WEB = 'https://polymarket.com';
const COLUMNS = 'id, external_id, title, description, slug, outcomes, outcome_prices, outcome_lines, image_url, volume, end_date, category, is_active, created_at, updated_at';

const list = (value) => (Array.isArray(value) ? value : typeof value === 'string' ? JSON.parse(value) : []);
const iso = (text) => (text == null ? null : new Date(text).toISOString());

// Mirror rows with times as ISO texts, so rows compare whatever form PostgREST writes them in.
function comparable(row) {
  const { id, ...rest } = row;
  return { ...rest, end_date: iso(row.end_date), created_at: iso(row.created_at), updated_at: iso(row.updated_at) };
}

function line(market, overrides = {}) {
  const prices = list(market.outcomePrices);
  return {
    gammaMarketId: String(market.id),
    label: market.question,
    question: market.question,
    groupItemTitle: market.groupItemTitle ?? null,
    outcomes: list(market.outcomes),
    outcome_prices: prices,
    yesPct: Math.round(Number(prices[0]) * 100),
    volume: market.volumeNum,
    imageUrl: null,
    image: null,
    icon: null,
    yes_token_id: list(market.clobTokenIds)[0] ?? null,
    ...overrides,
  };
}

function row(event, display, overrides = {}) {
  return {
    external_id: String(event.id),
    title: event.title.trim(),
    description: event.description?.trim() ?? null,
    slug: event.slug ?? null,
    outcomes: list(display.outcomes),
    outcome_prices: list(display.outcomePrices),
    image_url: null,
    volume: Number(event.volume),
    end_date: iso(display.endDate ?? event.endDate),
    category: event.tags[0].label,
    is_active: true,
    created_at: iso(event.createdAt),
    updated_at: iso(display.updatedAt ?? event.updatedAt),
    ...overrides,
  };
}

const market = (event, id) => event.markets.find((m) => String(m.id) === String(id));

// What the mirror holds for each hand-made event; null: the event gives no row.
const expectedSpecial = {
  90001: (e) => {
    const m = market(e, 501);
    return row(e, m, {
      image_url: `${WEB}/images/markets/fed-cut.png`,
      volume: 1250000.5,
      outcome_lines: [line(m, {
        image: `${WEB}/images/markets/fed-cut.png`, imageUrl: `${WEB}/images/markets/fed-cut.png`,
        icon: 'https://cdn.fixture.invalid/icons/fed.png',
      })],
    });
  },
  // The top candidate lacks prices: the next one is displayed; the closed line is left out.
  90002: (e) => row(e, market(e, 511), {
    image_url: 'https://cdn.fixture.invalid/teams/celtics.png',
    outcome_lines: [
      line(market(e, 512), { label: 'Thunder', question: 'Thunder', outcome_prices: [], yesPct: 0, volume: 450000,
        icon: 'https://cdn.fixture.invalid/teams/thunder.png', imageUrl: 'https://cdn.fixture.invalid/teams/thunder.png' }),
      line(market(e, 511), { volume: 300000, yes_token_id: '51101',
        image: 'https://cdn.fixture.invalid/teams/celtics.png', imageUrl: 'https://cdn.fixture.invalid/teams/celtics.png' }),
      line(market(e, 513)),
      line(market(e, 12345), { gammaMarketId: '12345', yesPct: 2 }),
    ],
  }),
  90003: (e) => row(e, market(e, 521), { outcome_lines: [line(market(e, 521), { yesPct: 51 })] }),
  // Closed: the last display market stays, inactive.
  90004: (e) => row(e, market(e, 531), { is_active: false, outcome_lines: [line(market(e, 531), { yesPct: 100 })] }),
  90005: null,
  // Every market closed: the larger one is displayed, archived ones are left out, volume is the sum.
  90006: (e) => row(e, market(e, 552), {
    is_active: false,
    volume: 9000,
    outcome_lines: [line(market(e, 552), { yesPct: 100 }), line(market(e, 551), { yesPct: 0 })],
  }),
  90007: null,
  // Equal volumes keep their order; a site-relative event picture; volume text that is no number.
  90008: (e) => row(e, market(e, 571), {
    image_url: `${WEB}/images/events/powell.png`,
    volume: 16000,
    outcome_lines: [line(market(e, 571)), line(market(e, 572))],
  }),
  // A blank first tag label gives its slug; creationDate stands in for createdAt.
  90009: (e) => row(e, market(e, 581), {
    category: 'geopolitics',
    created_at: iso(e.creationDate),
    outcome_lines: [line(market(e, 581))],
  }),
  90010: null,
};

// The topic events: one open binary market each, whose picture is the event's.
function expectedTopic(e) {
  assert.equal(e.markets.length, 1, `event ${e.id} has one market`);
  const [m] = e.markets;
  const image = e.image.startsWith('/') ? `${WEB}${e.image}` : e.image;
  return row(e, m, { image_url: image, outcome_lines: [line(m)] });
}

async function rpc(client, name, args) {
  const { data, error } = await client.rpc(name, args);
  if (error) throw new Error(`${name}: ${error.message}`);
  return data;
}

const refresh = () => rpc(serviceClient(), 'refresh_market_mirror');
const readTimes = () => withDatabase(async (db) => {
  const { rows } = await db.query('select m.external_id, r.read_at from private.market_event_reads r join public.market_events m on m.id = r.market_event_id');
  return new Map(rows.map((r) => [r.external_id, r.read_at.toISOString()]));
});
const mirrorAll = (events) => withDatabase((db) => db.query(
  'select private.mirror_event(e) from jsonb_array_elements($1::jsonb) as e', [JSON.stringify(events)],
));
const emptyMirror = () => withDatabase((db) => db.query('truncate public.market_events cascade'));

describe('market mirror', () => {
  let originalOrigin;
  before(async () => {
    // The minute job would read the fixture between the tests' own runs.
    originalOrigin = await withDatabase(async (db) => {
      await db.query("update cron.job set active = false where jobname = 'refresh-market-mirror'");
      return (await db.query("select value from private.settings where key = 'catalogue_origin'")).rows[0].value;
    });
  });
  after(async () => {
    await withDatabase((db) => db.query("update cron.job set active = true where jobname = 'refresh-market-mirror'"));
    await resetCatalogue();
  });
  beforeEach(async () => {
    await resetCatalogue();
    await emptyMirror();
  });

  it('is scheduled every minute and reads the catalogue at the fixture\'s origin', async () => {
    assert.equal(originalOrigin, catalogueUrl);
    const jobs = await withDatabase(async (db) => (await db.query("select schedule, command from cron.job where jobname = 'refresh-market-mirror'")).rows);
    assert.deepEqual(jobs, [{ schedule: '* * * * *', command: 'select private.refresh_market_mirror()' }]);
  });

  it('maps every fixture event to its row', async () => {
    const events = await catalogueEvents();
    const service = serviceClient();
    const answers = new Map();
    for (const event of events) {
      answers.set(String(event.id), await rpc(service, 'mirror_market_event', { p_external_id: String(event.id) }));
    }
    const { data, error } = await newClient().from('market_events').select(COLUMNS);
    assert.equal(error, null);
    const rows = new Map(data.map((r) => [r.external_id, r]));

    for (const event of events) {
      const id = String(event.id);
      const expect = id in expectedSpecial ? expectedSpecial[id] && expectedSpecial[id](event) : expectedTopic(event);
      if (expect === null) {
        assert.equal(answers.get(id), null, `event ${id} gives no row`);
        assert.equal(rows.has(id), false, `event ${id} gives no row`);
        continue;
      }
      assert.equal(answers.get(id), rows.get(id)?.id, `event ${id}: the answer is the row id`);
      assert.deepEqual(comparable(rows.get(id)), expect, `event ${id}`);
    }
  });

  it('lets anonymous callers and members read, and refuses every write', async () => {
    const service = serviceClient();
    const id = await rpc(service, 'mirror_market_event', { p_external_id: '90001' });
    const member = await newMember();
    const callers = [['anonymous', newClient()], ['member', member.client], ['service', service]];
    for (const [who, client] of callers) {
      const read = await client.from('market_events').select('id, title').eq('id', id);
      assert.equal(read.error, null, who);
      assert.equal(read.data.length, 1, `${who} reads the row`);

      const writes = [
        ['insert', client.from('market_events').insert({ external_id: `x-${who}`, title: 'Forged' })],
        ['update', client.from('market_events').update({ title: 'Forged' }).eq('id', id)],
        ['upsert', client.from('market_events').upsert({ id, external_id: '90001', title: 'Forged' })],
        ['delete', client.from('market_events').delete().eq('id', id)],
      ];
      for (const [what, request] of writes) {
        const { error } = await request;
        assert.ok(error, `${who} ${what} is refused`);
      }
    }
    for (const [who, client] of callers.slice(0, 2)) {
      for (const [name, args] of [['mirror_market_event', { p_external_id: '90002' }], ['refresh_market_mirror', undefined]]) {
        const { error } = await client.rpc(name, args);
        assert.ok(error, `${who} may not call ${name}`);
      }
    }
    const { data } = await newClient().from('market_events').select('external_id, title');
    assert.deepEqual(data, [{ external_id: '90001', title: 'Will the Fed cut interest rates in January?' }]);
  });

  it('publishes one UPDATE for a changed row and none for unchanged rows', async () => {
    const service = serviceClient();
    for (const id of ['90001', '90003', '90009']) await rpc(service, 'mirror_market_event', { p_external_id: id });
    const member = await newMember();
    member.client.realtime.setAuth(member.session.access_token);
    const received = [];
    let status = null;
    const channel = member.client
      .channel(`market_events:${crypto.randomUUID()}`)
      .on('postgres_changes', { event: 'UPDATE', schema: 'public', table: 'market_events' }, (p) => received.push(p))
      .subscribe((s) => { status = s; });
    try {
      await waitUntil(() => status === 'SUBSCRIBED');

      assert.deepEqual(await refresh(), { skipped: false, requests: 3, changed: 0, stopped: false });
      await rpc(service, 'mirror_market_event', { p_external_id: '90003' });
      await sleep(500);
      assert.deepEqual(received, [], 'unchanged rows publish nothing');

      await patchCatalogue({ op: 'prices', market: '521', prices: ['0.7', '0.3'] });
      assert.deepEqual(await refresh(), { skipped: false, requests: 3, changed: 1, stopped: false });
      await waitUntil(() => received.length >= 1);
      assert.deepEqual(await refresh(), { skipped: false, requests: 3, changed: 0, stopped: false });
      await sleep(500);
      assert.equal(received.length, 1);
      const [update] = received;
      assert.equal(update.eventType, 'UPDATE');
      assert.equal(update.new.external_id, '90003');
      assert.deepEqual(update.new.outcome_prices, ['0.7', '0.3']);
      assert.equal(update.new.outcome_lines[0].yesPct, 70);
    } finally {
      await member.client.removeAllChannels();
    }
  });

  it('stops reading open rows once their event closes', async () => {
    const service = serviceClient();
    for (const id of ['90001', '90003']) await rpc(service, 'mirror_market_event', { p_external_id: id });
    await patchCatalogue({ op: 'closed', event: '90003' });
    await refresh();
    const { data } = await newClient().from('market_events').select('external_id, is_active').order('external_id');
    assert.deepEqual(data, [{ external_id: '90001', is_active: true }, { external_id: '90003', is_active: false }]);
    await clearRequests();
    assert.equal((await refresh()).requests, 1);
    assert.deepEqual((await recordedRequests('/events')).map((r) => r.query), ['id=90001&limit=1']);
  });

  it('records a failed read on its row and ends a run only after failures in a row', async () => {
    const service = serviceClient();
    for (const id of ['90001', '90002', '90003', '90009']) await rpc(service, 'mirror_market_event', { p_external_id: id });
    // Four open rows; three failures in a row look like the catalogue being down.
    const cases = [
      { name: 'nothing listens', origin: 'http://127.0.0.1:9', expect: { requests: 0, stopped: true }, reads: 3 },
      { name: 'no answer within 5 s once', fault: { path: '/events', delayMs: 6000, times: 1 }, expect: { requests: 3, stopped: false }, recorded: 4, reads: 4 },
      { name: 'HTTP 503 every time', fault: { path: '/events', status: 503 }, expect: { requests: 3, stopped: true }, reads: 3 },
      { name: 'HTTP 503 twice', fault: { path: '/events', status: 503, times: 2 }, expect: { requests: 4, stopped: false }, reads: 4 },
      { name: 'not JSON', fault: { path: '/events', status: 200, body: 'oops', times: 1 }, expect: { requests: 4, stopped: false }, reads: 4 },
      { name: 'HTTP 404', fault: { path: '/events', status: 404, times: 2 }, expect: { requests: 4, stopped: false }, reads: 4 },
    ];
    for (const c of cases) {
      await clearRequests();
      await clearFaults();
      if (c.origin) await withDatabase((db) => db.query("update private.settings set value = $1 where key = 'catalogue_origin'", [c.origin]));
      if (c.fault) await addFault(c.fault);
      const before = await readTimes();
      try {
        const result = await refresh();
        assert.deepEqual(result, { skipped: false, changed: 0, ...c.expect }, c.name);
      } finally {
        await withDatabase((db) => db.query("update private.settings set value = $1 where key = 'catalogue_origin'", [catalogueUrl]));
      }
      assert.equal((await recordedRequests('/events')).length, c.recorded ?? c.expect.requests, c.name);
      const afterTimes = await readTimes();
      const read = [...afterTimes].filter(([id, at]) => at !== before.get(id)).length;
      assert.equal(read, c.reads, `${c.name}: rows marked read`);
    }
    await clearFaults();
  });

  it('reads at most 200 rows a run, stalest first', async () => {
    await generateEvents(250, 1);
    const events = (await catalogueEvents()).filter((e) => Number(e.id) >= 200000);
    await mirrorAll(events);
    // Make the read order known: the first 50 generated were read longest ago.
    await withDatabase((db) => db.query(`
      update private.market_event_reads r set read_at = now() - (interval '1 second' * (1000 - (m.external_id::int - 200000)))
        from public.market_events m where m.id = r.market_event_id`));
    await clearRequests();
    assert.deepEqual(await refresh(), { skipped: false, requests: 200, changed: 0, stopped: false });
    const first = (await recordedRequests('/events')).map((r) => Number(/^id=(\d+)/.exec(r.query)[1]));
    assert.deepEqual(first, Array.from({ length: 200 }, (_, i) => 200000 + i));
    await clearRequests();
    assert.equal((await refresh()).requests, 200);
    const second = (await recordedRequests('/events')).map((r) => Number(/^id=(\d+)/.exec(r.query)[1]));
    assert.deepEqual(second.slice(0, 50), Array.from({ length: 50 }, (_, i) => 200200 + i), 'the unread rows come first');
  });

  it('runs one refresh at a time', async () => {
    await rpc(serviceClient(), 'mirror_market_event', { p_external_id: '90001' });
    await clearRequests();
    await addFault({ path: '/events', delayMs: 1500, times: 1 });
    const first = refresh();
    let seen = false;
    const deadline = Date.now() + 5000;
    while (!seen && Date.now() < deadline) {
      seen = (await recordedRequests('/events')).length > 0;
      if (!seen) await sleep(20);
    }
    assert.ok(seen, 'the first run reached the catalogue');
    assert.deepEqual(await refresh(), { skipped: true, requests: 0, changed: 0, stopped: false });
    assert.deepEqual(await first, { skipped: false, requests: 1, changed: 0, stopped: false });
    assert.deepEqual(await refresh(), { skipped: false, requests: 1, changed: 0, stopped: false });
  });

  it('keeps at most 20,000 characters of a title, description and outcome label', async () => {
    // Characters beyond one UTF-16 unit count once, as the page counts them.
    const long = (start) => ` ${start}${'\u{1F600} say'.repeat(100_000)} `;
    const cut = (text) => Array.from(text.trim()).slice(0, 20_000).join('');
    const title = long('what will ');
    const description = long('trump ');
    const question = long('will ');
    const markets = [{
      id: '7700001', question, outcomes: '["Yes","No"]', outcomePrices: '["0.5","0.5"]', volumeNum: 1, active: true, closed: false,
    }];
    const [{ event }] = await patchCatalogue({ op: 'newEvent', event: { title, description, markets } });
    await rpc(serviceClient(), 'mirror_market_event', { p_external_id: String(event.id) });
    const { data, error } = await newClient().from('market_events').select(COLUMNS).eq('external_id', String(event.id));
    assert.equal(error, null);
    assert.equal(data.length, 1);
    const [stored] = data;
    assert.equal(title.length > 400_000, true);
    assert.equal(stored.title, cut(title));
    assert.equal(stored.description, cut(description));
    assert.equal(stored.outcome_lines[0].label, cut(question));
    assert.equal(stored.outcome_lines[0].question, cut(question));
  });

  it('cuts every other catalogue text to the same 20,000 characters', async () => {
    const huge = (start) => `${start}${'\u{1F600}x'.repeat(500_000)}`;
    const cut = (text) => Array.from(text.trim()).slice(0, 20_000).join('');
    const [slug, label, picture, yes, no, token, price] =
      [huge('slug-'), huge('Label '), huge('https://cdn.fixture.invalid/'), huge('Yes '), huge('No '), huge('7'), huge('0.5')];
    const markets = [{
      id: '7700002', question: 'Long names?', outcomes: JSON.stringify([yes, no, { nested: huge('n') }]),
      outcomePrices: [price, '0.5'], clobTokenIds: [token], image: picture, volumeNum: 1, active: true, closed: false,
    }];
    const [{ event }] = await patchCatalogue({ op: 'newEvent', event: { slug, tags: [{ slug: 'x', label }], markets } });
    await rpc(serviceClient(), 'mirror_market_event', { p_external_id: String(event.id) });
    const { data, error } = await newClient().from('market_events').select(COLUMNS).eq('external_id', String(event.id));
    assert.equal(error, null);
    const [stored] = data;
    assert.ok(slug.length >= 1_000_000);
    const [lineStored] = stored.outcome_lines;
    const cases = [
      ['slug', stored.slug, cut(slug)],
      ['category', stored.category, cut(label)],
      ['picture', stored.image_url, cut(picture)],
      ['outcomes', stored.outcomes, [cut(yes), cut(no), '']],
      ['prices', stored.outcome_prices, [cut(price), '0.5']],
      ['line outcomes', lineStored.outcomes, [cut(yes), cut(no), '']],
      ['line prices', lineStored.outcome_prices, [cut(price), '0.5']],
      ['line picture', lineStored.image, cut(picture)],
      ['line token', lineStored.yes_token_id, cut(token)],
    ];
    for (const [name, actual, expected] of cases) assert.deepEqual(actual, expected, name);
    assert.ok(JSON.stringify(stored).length < 400_000, 'the whole row stays small');
  });

  it('reads prices strictly', async () => {
    const cases = [
      ['0.25', 0.25], [' 0.62 ', 0.62], [0.5, 0.5], ['1e-1', 0.1], ['-0', 0],
      ['0.5abc', null], ['', null], ['.', null], ['0x1', null], ['Infinity', null], ['NaN', null], [true, null], [null, null], [[0.5], null],
      // Below double precision's normal range: zero, so nothing divides by it; above it: none.
      ['1e-320', 0], [1e-320, 0], ['1e400', null], ['1e999999', null], ['9'.repeat(200), null],
    ];
    const answers = await withDatabase(async (db) => (await db.query(
      'select private.price_of(v) as price from jsonb_array_elements($1::jsonb) with ordinality as x(v, i) order by i',
      [JSON.stringify(cases.map(([value]) => value))],
    )).rows.map((r) => r.price));
    cases.forEach(([value, expected], i) => assert.equal(answers[i], expected, JSON.stringify(value)));
    // The settlement rule reads them the same way: a malformed price is no price.
    const winners = await withDatabase(async (db) => (await db.query(
      `select private.winner_from_prices('["0.999abc", "0.001"]') as malformed, private.winner_from_prices('["1e-320", "1"]') as tiny`,
    )).rows[0]);
    assert.deepEqual(winners, { malformed: null, tiny: 'NO' });
  });

  it('sends only validated paths to the fixed origin', async () => {
    const bad = ['events', '//evil.invalid/events', '/events/../secrets', '/events?id=1 2', '/events?id=<x>',
      '/events?id=%zz', '/events?ID=1', '/events#x', 'http://evil.invalid/events', '/events?id=1&&limit=1', null];
    for (const path of bad) {
      await assert.rejects(
        withDatabase((db) => db.query('select * from private.catalogue_get($1)', [path])),
        /invalid catalogue path/,
        String(path),
      );
    }
    const ok = await withDatabase(async (db) => (await db.query("select status from private.catalogue_get('/markets/501')")).rows[0]);
    assert.deepEqual(ok, { status: 200 });

    await clearRequests();
    const service = serviceClient();
    assert.equal(await rpc(service, 'mirror_market_event', { p_external_id: ' 1&limit=500 ' }), null);
    assert.equal(await rpc(service, 'mirror_market_event', { p_external_id: 'café/../x' }), null);
    assert.deepEqual((await recordedRequests('/events')).map((r) => r.query),
      ['id=1%26limit%3D500&limit=1', 'id=caf%C3%A9%2F..%2Fx&limit=1']);
    const { error } = await service.rpc('mirror_market_event', { p_external_id: '   ' });
    assert.match(error?.message ?? '', /event id is required/);
  });
});
