import { describe, expect, it } from 'vitest';
import { useBuildSettings } from '../test/settings';
import {
  gammaEventToMarketRecord,
  marketOutcomeOptions,
  marketWatchKey,
  normalizeOutcomeLines,
  normalizePolyImageUrl,
  outcomeLabels,
  polymarketEventUrl,
  polymarketMarketUrl,
  sideImageUrl,
  sidePricePct,
  yesPctFromPrices,
  type GammaEvent,
} from './marketRecord';
import { mirrorRowToRecord } from './mirror';
import { winnerFromPrices } from './resolution';
import { marketRow } from './testing/marketRow';

const market = (over: Record<string, unknown> = {}) => ({
  id: '11',
  question: 'Will it rain?',
  outcomes: '["Yes","No"]',
  outcomePrices: '["0.62","0.38"]',
  clobTokenIds: '["tok-yes"," tok-no "]',
  volumeNum: 100,
  active: true,
  closed: false,
  ...over,
});

const event = (over: Record<string, unknown> = {}): GammaEvent => ({
  id: 7,
  title: '  Rain in Paris  ',
  slug: ' rain-paris ',
  markets: [market()],
  createdAt: '2026-01-02T03:04:05Z',
  tags: [{ slug: ' Weather ', label: ' Weather ' }, { slug: 'Paris' }],
  ...over,
});

const record = marketRow;

describe('event to market record', () => {
  it('maps an open event', () => {
    const row = gammaEventToMarketRecord(event(), new Map([['7', 'mirror-1']]));
    expect(row).toMatchObject({
      id: 'mirror-1',
      external_id: '7',
      title: 'Rain in Paris',
      slug: 'rain-paris',
      description: null,
      yes_clob_token_id: 'tok-yes',
      outcomes: ['Yes', 'No'],
      outcome_prices: ['0.62', '0.38'],
      volume: 100,
      category: 'Weather',
      tag_slugs: ['weather', 'paris'],
      is_active: true,
      created_at: '2026-01-02T03:04:05.000Z',
    });
    expect(row?.outcome_lines[0]).toMatchObject({ gammaMarketId: '11', label: 'Will it rain?', yesPct: 62, yes_token_id: 'tok-yes' });
    expect(row?.is_live).toBeUndefined();
  });

  const closedOnly = event({
    active: true,
    closed: true,
    markets: [market({ active: true, closed: true }), market({ id: '12', archived: true, closed: true, volumeNum: 999 })],
  });

  it.each([
    ['all closed without the option', closedOnly, {}, null],
    ['all closed with the option keeps the last display market', closedOnly, { includeClosedDisplayMarkets: true }, { external_id: '7', is_active: false, outcome_prices: ['0.62', '0.38'] }],
    ['no title', event({ title: '   ' }), {}, null],
    ['no id', event({ id: undefined }), {}, null],
    ['open market without prices anywhere', event({ markets: [market({ outcomePrices: '[]' })] }), {}, null],
    ['an inactive market is not open', event({ markets: [market({ active: false })] }), { includeClosedDisplayMarkets: true }, null],
  ])('%s', (_name, input, options, expected) => {
    const row = gammaEventToMarketRecord(input, new Map(), options);
    if (expected === null) expect(row).toBeNull();
    else expect(row).toMatchObject(expected);
  });

  it('keeps the first 20,000 characters of a long title, description and outcome label, as the mirror does', () => {
    // A character beyond one UTF-16 unit counts once and is never split.
    const long = (start: string) => ` ${start}${'\u{1F600} say'.repeat(100_000)} `;
    const cut = (text: string) => Array.from(text.trim()).slice(0, 20_000).join('');
    const [title, description, question] = [long('what will '), long('trump '), long('will ')];
    const row = gammaEventToMarketRecord(event({ title, description, markets: [market({ question, groupItemTitle: question })] }));
    expect(row?.title).toBe(cut(title));
    expect(row?.description).toBe(cut(description));
    expect(row?.outcome_lines[0]).toMatchObject({ label: cut(question), question: cut(question), groupItemTitle: cut(question) });
  });

  it('cuts a megabyte slug, tag, picture, outcome names, price texts and token ids, fresh and read back from the mirror', () => {
    const huge = (start: string) => `${start}${'\u{1F600}x'.repeat(500_000)}`;
    const cut = (text: string) => Array.from(text.trim()).slice(0, 20_000).join('');
    const [slug, label, picture, yes, no, token, price] = [
      huge('slug-'), huge('Label '), huge('https://cdn.fixture.invalid/'), huge('Yes '), huge('No '), huge('7'), huge('0.5'),
    ];
    const fresh = gammaEventToMarketRecord(
      event({
        slug,
        tags: [{ slug: huge('tag-'), label }],
        subcategory: huge('sub '),
        markets: [market({ outcomes: JSON.stringify([yes, no, { nested: huge('n') }]), outcomePrices: [price, '0.5'], clobTokenIds: [token], image: picture })],
      }),
    )!;
    const line = fresh.outcome_lines[0];
    const stored = mirrorRowToRecord({ ...fresh, outcome_lines: fresh.outcome_lines } as unknown as Record<string, unknown>);
    const storedLine = stored.outcome_lines[0];
    const cases: [string, unknown, unknown][] = [
      ['slug', fresh.slug, cut(slug)],
      ['category', fresh.category, cut(label)],
      ['tag slug', fresh.tag_slugs?.[0], cut(huge('tag-')).toLowerCase()],
      ['subcategory', fresh.gamma_subcategory, cut(huge('sub '))],
      ['picture', fresh.image_url, cut(picture)],
      ['outcomes', fresh.outcomes, [cut(yes), cut(no), '']],
      ['prices', fresh.outcome_prices, [cut(price), '0.5']],
      ['token', fresh.yes_clob_token_id, cut(token)],
      ['line outcomes', line.outcomes, [cut(yes), cut(no), '']],
      ['line picture', line.image, cut(picture)],
      ['line token', line.yes_token_id, cut(token)],
      // The stored copy reads back as it was written: nothing longer, nothing lost.
      ['stored slug', stored.slug, cut(slug)],
      ['stored outcomes', stored.outcomes, [cut(yes), cut(no), '']],
      ['stored prices', stored.outcome_prices, [cut(price), '0.5']],
      ['stored line', storedLine, { ...line }],
    ];
    for (const [name, actual, expected] of cases) expect(actual, name).toEqual(expected);
    // A stored row from before the cut is read with it.
    const old = mirrorRowToRecord({ external_id: '7', title: 't', slug, outcomes: [yes, no], outcome_prices: [price], outcome_lines: [{ gammaMarketId: token, question: yes, outcomes: [yes], yes_token_id: token }] });
    expect([old.slug, old.outcomes, old.outcome_prices]).toEqual([cut(slug), [cut(yes), cut(no)], [cut(price)]]);
    expect(old.outcome_lines[0]).toMatchObject({ gammaMarketId: cut(token), label: cut(yes), outcomes: [cut(yes)], yes_token_id: cut(token) });
  });

  it('a top candidate without prices gives way to the next with outcomes and prices', () => {
    const row = gammaEventToMarketRecord(
      event({
        volume: '1234.5',
        markets: [market({ id: '1', volumeNum: 10, outcomePrices: ['0.2', '0.8'] }), market({ id: '2', volumeNum: 500, outcomePrices: null })],
      }),
    );
    expect(row?.outcome_prices).toEqual(['0.2', '0.8']);
    expect(row?.volume).toBe(1234.5);
    // Lines are every candidate by volume; the one without prices reads 0%.
    expect(row?.outcome_lines.map((l) => [l.gammaMarketId, l.yesPct])).toEqual([
      ['2', 0],
      ['1', 20],
    ]);
  });

  it('volumes: volumeNum, then volume as number or text; event volume falls back to the sum', () => {
    const row = gammaEventToMarketRecord(
      event({
        volume: 'n/a',
        markets: [market({ id: '1', volumeNum: undefined, volume: '40.5' }), market({ id: '2', volumeNum: 'x', volume: 9.5 })],
      }),
    );
    expect(row?.volume).toBe(50);
    expect(row?.outcome_lines.map((l) => l.volume)).toEqual([40.5, 9.5]);
  });

  it('dates, pictures, live and subcategory', () => {
    useBuildSettings({ POLYMARKET_WEB_ORIGIN: 'https://web.example' });
    const row = gammaEventToMarketRecord(
      event({
        endDate: '2026-05-01T00:00:00Z',
        startDate: 'not a date',
        subcategory: ' NBA ',
        image: '/event.png',
        markets: [market({ image: ' ', icon: '//cdn.example/i.png', live: true, startTime: '2026-04-01T10:00:00Z', updatedAt: '2026-04-02T00:00:00Z' })],
      }),
    );
    expect(row).toMatchObject({
      end_date: '2026-05-01T00:00:00.000Z',
      start_date: '2026-04-01T10:00:00.000Z',
      updated_at: '2026-04-02T00:00:00.000Z',
      image_url: 'https://cdn.example/i.png',
      gamma_subcategory: 'NBA',
      is_live: true,
    });
    const plain = gammaEventToMarketRecord(event({ image: '/event.png', tags: [] }));
    expect(plain?.image_url).toBe('https://web.example/event.png');
    expect(plain?.tag_slugs).toBeUndefined();
    expect(plain?.category).toBeNull();
  });
});

describe('record functions', () => {
  it.each([
    [['0.075', '0.925'], 8],
    [[0.62], 62],
    [['abc'], 0],
    [[], 0],
    [[1.7], 100],
    ['not a list', 0],
  ])('yesPctFromPrices(%j) = %d', (prices, pct) => {
    expect(yesPctFromPrices(prices)).toBe(pct);
  });

  it('normalizeOutcomeLines reads stored lines', () => {
    const lines = normalizeOutcomeLines([
      { gammaMarketId: 12345.9, question: ' Q ', outcome_prices: ['0.4'], image: 'ftp://x/y.png', icon: ' https://i/c.png ', volume: '12' },
      { gammaMarketId: ' 9 ', groupItemTitle: 'G', outcomePrices: '["0.25","0.75"]', yesPct: '140.4' },
      { gammaMarketId: '3', label: 'L', imageUrl: 'https://i/u.png', yesPct: 'x' },
      { gammaMarketId: '', question: 'no id' },
      { gammaMarketId: '4' },
      'not an object',
    ]);
    expect(lines).toEqual([
      { gammaMarketId: '12345', label: 'Q', question: 'Q', groupItemTitle: null, outcomes: [], outcome_prices: ['0.4'], yesPct: 40, volume: 12, imageUrl: 'https://i/c.png', image: null, icon: 'https://i/c.png', yes_token_id: null },
      { gammaMarketId: '9', label: 'G', groupItemTitle: 'G', outcomes: [], outcome_prices: ['0.25', '0.75'], yesPct: 100, volume: null, imageUrl: null, image: null, icon: null, yes_token_id: null },
      { gammaMarketId: '3', label: 'L', groupItemTitle: null, outcomes: [], outcome_prices: [], yesPct: 0, volume: null, imageUrl: 'https://i/u.png', image: null, icon: null, yes_token_id: null },
    ]);
    expect(normalizeOutcomeLines({ not: 'an array' })).toEqual([]);
  });

  const twoLines = record({
    image_url: 'https://i/record.png',
    outcome_lines: [
      { gammaMarketId: '12345', label: 'Low', groupItemTitle: null, outcomes: ['Over', 'Under'], outcome_prices: ['0.1', '0.9'], yesPct: 10, volume: null, imageUrl: null, image: null, icon: null, yes_token_id: null },
      { gammaMarketId: '2', label: 'High', groupItemTitle: null, outcomes: ['Up', 'Down'], outcome_prices: [], yesPct: 70, volume: 5, imageUrl: 'https://i/high.png', image: null, icon: null, yes_token_id: null },
    ],
  });

  it.each([
    // record, side, line id, expected
    [record({ outcome_prices: ['0.3', '0.7'] }), 'YES', undefined, 30],
    [record({ outcome_prices: ['0.3', '0.7'] }), 'NO', undefined, 70],
    [record({ outcome_prices: ['0.3', 'x'] }), 'NO', undefined, 70],
    [record({ outcome_prices: ['x', '0.8'] }), 'YES', undefined, 20],
    [record({ outcome_prices: ['x', 'y'] }), 'YES', undefined, null],
    [record({ outcome_prices: ['0.25'] }), 'NO', undefined, 75],
    [record({ outcome_prices: [] }), 'YES', undefined, null],
    [twoLines, 'NO', '12345', 90],
    [twoLines, 'NO', '2', 30],
    [twoLines, 'YES', 'missing', null],
  ] as const)('sidePricePct %#', (row, side, lineId, expected) => {
    expect(sidePricePct(row, side, lineId)).toBe(expected);
  });

  it.each([
    [twoLines, 'YES', undefined, 'https://i/high.png'],
    [twoLines, 'NO', undefined, 'https://i/high.png'], // the second line has no picture: the first line's
    [twoLines, 'NO', '12345', null],
    [record({ image_url: 'https://i/r.png' }), 'NO', undefined, 'https://i/r.png'],
    [record({ image_url: 'data:x' }), 'YES', undefined, null],
  ] as const)('sideImageUrl %#', (row, side, lineId, expected) => {
    expect(sideImageUrl(row, side, lineId)).toBe(expected);
  });

  it.each([
    [null, undefined, ['YES', 'NO']],
    [record({ outcomes: [' up ', ''] }), undefined, ['UP', 'NO']],
    [twoLines, '012345', ['OVER', 'UNDER']],
    [twoLines, '12345', ['OVER', 'UNDER']],
    [twoLines, '99', ['YES', 'NO']],
  ] as const)('outcomeLabels %#', (row, lineId, expected) => {
    expect(outcomeLabels(row, lineId)).toEqual(expected);
  });

  it('marketOutcomeOptions: lines by chance, else the market itself', () => {
    expect(marketOutcomeOptions(twoLines).map((o) => [o.gammaMarketId, o.label, o.yesPct])).toEqual([
      ['2', 'High', 70],
      ['12345', 'Low', 10],
    ]);
    expect(marketOutcomeOptions(record({ title: '', volume: 3 }))).toEqual([{ gammaMarketId: null, label: 'Market', yesPct: 30, volume: 3 }]);
  });

  it.each([
    [{ id: ' m1 ', external_id: '5' }, 'm1'],
    [{ id: '', external_id: ' 5 ' }, 'g:5'],
    [{ id: ' ', external_id: '' }, null],
  ])('marketWatchKey(%j) = %s', (row, key) => {
    expect(marketWatchKey(row)).toBe(key);
  });

  it.each([
    ['https://a/b.png', 'https://a/b.png'],
    ['HTTP://a/b.png', 'HTTP://a/b.png'],
    ['//cdn/x.png', 'https://cdn/x.png'],
    ['/x.png', 'https://web.example/x.png'],
    ['ftp://a/b.png', null],
    ['javascript:alert(1)', null],
    ['   ', null],
    [42, null],
  ])('normalizePolyImageUrl(%j)', (input, expected) => {
    useBuildSettings({ POLYMARKET_WEB_ORIGIN: 'https://web.example/' });
    expect(normalizePolyImageUrl(input)).toBe(expected);
  });

  it('links to the web site', () => {
    useBuildSettings({ POLYMARKET_WEB_ORIGIN: '' });
    expect(polymarketEventUrl(' a b ', '9')).toBe('https://polymarket.com/event/a%20b');
    expect(polymarketEventUrl('', '9')).toBe('https://polymarket.com/event/9');
    expect(polymarketEventUrl(null, '')).toBeNull();
    expect(polymarketMarketUrl('0xab/c')).toBe('https://polymarket.com/market/0xab%2Fc');
    expect(polymarketMarketUrl('  ')).toBeNull();
  });
});

describe('winnerFromPrices', () => {
  it.each([
    [[0.999, 0.001], 'YES'],
    [['0.01', '0.997'], 'NO'],
    [[0.6, 0.4], 'YES'],
    [[0.4, 0.6], 'NO'],
    [[0.51, 0.49], null],
    [[0.6, 0.3, 0.1], null],
    [[1, 0, 0], 'YES'],
    [['x', 0.2, 0.9], 'NO'],
    [[0.7], null],
    ['0.9,0.1', null],
  ])('%j settles %s', (prices, side) => {
    expect(winnerFromPrices(prices)).toBe(side);
  });
});
