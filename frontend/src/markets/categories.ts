// The market categories and sidebar topics: the catalogue tag slugs each is requested with, and
// the rule that decides whether a loaded record belongs to it. The catalogue tags events unevenly,
// so the rules look at the tag slugs first and fall back on patterns over the record's text; the
// patterns are kept exactly as tuned, odd alternations included. A catalogue text can be long and
// hostile, so no pattern holds two unbounded repeats that can overlap: "A, later on the line, B"
// is the two-step scan `laterOnLine`, which reads the text once.
import type { MarketEventRow } from './marketRecord';

export const CATEGORIES = [
  'Ending Soon',
  'Trending',
  'New',
  'Politics',
  'Sports',
  'Crypto',
  'Esports',
  'Iran',
  'Finance',
  'Geopolitics',
  'Tech',
  'Culture',
  'Economy',
  'Weather',
  'Mentions',
] as const;

export type Category = (typeof CATEGORIES)[number];

/** Tabs of the category bar: every category but "New", which is the home view. */
export const TAB_CATEGORIES: Category[] = CATEGORIES.filter((c) => c !== 'New');

export const FILTERABLE_CATEGORIES: Category[] = TAB_CATEGORIES.filter((c) => c !== 'Ending Soon' && c !== 'Trending');

export const SIDEBAR_CATEGORIES = ['Sports', 'Culture', 'Politics', 'Finance', 'Geopolitics', 'Tech', 'Economy', 'Weather'] as const;
export type SidebarCategory = (typeof SIDEBAR_CATEGORIES)[number];

export const isSidebarCategory = (category: string): category is SidebarCategory =>
  (SIDEBAR_CATEGORIES as readonly string[]).includes(category);

export const CATEGORY_TAG_SLUGS: Partial<Record<Category, string>> = {
  Politics: 'politics',
  Sports: 'sports',
  Crypto: 'crypto',
  Esports: 'esports',
  Iran: 'iran',
  Finance: 'finance',
  Geopolitics: 'geopolitics',
  Tech: 'tech',
  Culture: 'pop-culture',
  Economy: 'economy',
  Weather: 'weather-science',
  Mentions: 'mention-markets',
};

export interface Topic {
  name: string;
  slugs: string[];
}

export interface Sidebar {
  label: string;
  allLabel: string;
  topics: Topic[];
}

// Topics named after people follow the catalogue's own tags and the current office holders.
const PRESIDENT = 'trump';
const PRESIDENT_LABEL = 'Trump';

const t = (name: string, ...slugs: string[]): Topic => ({ name, slugs });

export const SIDEBARS: Record<SidebarCategory, Sidebar> = {
  Sports: {
    label: 'Sports leagues',
    allLabel: 'ALL SPORTS',
    topics: [
      t('NBA', 'nba'),
      t('UCL', 'ucl'),
      t('NHL', 'nhl'),
      t('UFC', 'ufc', 'mma'),
      t('Soccer', 'soccer'),
      t('F1', 'f1'),
      t('MLB', 'mlb'),
      t('Cricket', 'cricket'),
      t('Tennis', 'tennis'),
      t('Rugby', 'rugby'),
      t('Golf', 'golf'),
      t('Table Tennis', 'table-tennis'),
      t('Baseball', 'baseball'),
    ],
  },
  Culture: {
    label: 'Culture topics',
    allLabel: 'ALL CULTURE',
    topics: [
      t('Movies', 'movies'),
      t('TV', 'tv'),
      t('Netflix', 'netflix'),
      t('Reality TV', 'reality-tv'),
      t('Music', 'music'),
      t('Youtube', 'youtube'),
      t('Celebrities', 'celebrities'),
      t('Courts', 'courts'),
      t('Tweet Markets', 'tweet-markets'),
    ],
  },
  Politics: {
    label: 'Politics topics',
    allLabel: 'ALL POLITICS',
    topics: [
      t(PRESIDENT_LABEL, PRESIDENT),
      t(`${PRESIDENT_LABEL} Daily`, `${PRESIDENT}-daily`),
      t('Midterms', 'midterms'),
      t('Global Elections', 'global-elections'),
      t('Primaries', 'primaries'),
      t('Congress', 'congress'),
      t(`${PRESIDENT_LABEL} Cabinet`, `${PRESIDENT}-cabinet`),
      t('Courts', 'courts'),
      t('Epstein', 'epstein'),
      t('UK Elections', 'uk-elections'),
      t('US Elections', 'elections', 'us-politics'),
      t('Mayoral Elections', 'mayoral-elections'),
    ],
  },
  Finance: {
    label: 'Finance topics',
    allLabel: 'ALL FINANCE',
    topics: [
      t('Stocks', 'stocks', 'stock-market', 'equities'),
      t('Earnings', 'earnings'),
      t('Indices', 'indices', 'sp-500', 'nasdaq', 'dow'),
      t('Commodities', 'commodities', 'gold', 'oil', 'wti'),
      t('Forex', 'forex'),
      t('Acquisitions', 'acquisitions', 'mergers-and-acquisitions'),
      t('IPOs', 'ipo', 'ipos'),
      t('Fed Rates', 'fed', 'fomc', 'interest-rates'),
    ],
  },
  Geopolitics: {
    label: 'Geopolitics topics',
    allLabel: 'ALL GEOPOLITICS',
    topics: [
      t('Iran', 'iran'),
      t('Oil', 'oil'),
      t('Ukraine', 'ukraine'),
      t('Ukraine Map', 'ukraine-map', 'ukraine-territory'),
      t('Cuba', 'cuba'),
      t('Venezuela', 'venezuela'),
      t('Middle East', 'middle-east'),
      t('Gaza', 'gaza'),
      t('Israel', 'israel'),
      t('Syria', 'syria'),
      t('Yemen', 'yemen'),
      t('Turkey', 'turkey'),
      t('Sudan', 'sudan'),
      t('China', 'china'),
      t('Thailand-Cambodia', 'thailand-cambodia', 'thailand-cambodia-border'),
      t('India-Pakistan', 'india-pakistan', 'india-pakistan-relations'),
    ],
  },
  Tech: {
    label: 'Tech topics',
    allLabel: 'ALL TECH',
    topics: [
      t('AI', 'ai', 'artificial-intelligence'),
      t('Elon Musk', 'elon-musk'),
      t('App Store', 'app-store'),
      t('SpaceX', 'spacex'),
      t('Apple', 'apple'),
      t('IPOs', 'ipo', 'ipos'),
      t('Science', 'science'),
      t('OpenAI', 'openai'),
      t('FDA', 'fda'),
      t('MicroStrategy', 'microstrategy'),
      t('Big Tech', 'big-tech'),
      t('TikTok', 'tiktok'),
      t('Prediction Markets', 'prediction-markets'),
    ],
  },
  Economy: {
    label: 'Economy topics',
    allLabel: 'ALL ECONOMY',
    topics: [
      t('Trade War', 'trade-war', 'tariffs'),
      t('Fed Rates', 'fed-rates', 'interest-rates', 'fomc'),
      t('Inflation', 'inflation'),
      t('Macro Indicators', 'macro-indicators', 'macro'),
      t('GDP', 'gdp'),
      t('Global Rates', 'global-rates'),
      t('Taxes', 'taxes'),
      t('Treasuries', 'treasuries', 'treasury'),
      t('TSA', 'tsa'),
      t('Housing', 'housing'),
    ],
  },
  Weather: {
    label: 'Weather and science topics',
    allLabel: 'ALL WEATHER',
    topics: [
      t('Global', 'weather-global', 'global-weather'),
      t('Tornadoes', 'tornadoes', 'tornado'),
      t('Hurricanes', 'hurricanes', 'hurricane'),
      t('Earthquakes', 'earthquakes', 'earthquake'),
      t('Volcanoes', 'volcanoes', 'volcano'),
      t('Pandemics', 'pandemics', 'pandemic'),
    ],
  },
};

export function topicSlugs(category: SidebarCategory, topic: string): string[] {
  return SIDEBARS[category].topics.find((entry) => entry.name === topic)?.slugs ?? [];
}

type RecordLike = Pick<MarketEventRow, 'title'> & Partial<Pick<MarketEventRow, 'description' | 'category' | 'gamma_subcategory' | 'tag_slugs'>>;

const lower = (value: unknown) => (typeof value === 'string' ? value : '').toLowerCase();

export const categoryText = (row: RecordLike) => `${row.title ?? ''}\n${row.category ?? ''}`.toLowerCase();
export const topicText = (row: RecordLike) =>
  [row.title, row.description, row.category, row.gamma_subcategory].map((part) => part ?? '').join('\n').toLowerCase();

export function slugSet(row: RecordLike): string[] {
  return (Array.isArray(row.tag_slugs) ? row.tag_slugs : [])
    .map((slug) => lower(slug).trim())
    .filter((slug) => slug !== '');
}

/** A slug equals a name, ends with "-name" or begins with "name-": "tennis" matches "table-tennis". */
export function slugMatches(slugs: readonly string[], names: readonly string[]): boolean {
  const wanted = names.map((name) => name.toLowerCase());
  return slugs.some((slug) => wanted.some((name) => slug === name || slug.endsWith(`-${name}`) || slug.startsWith(`${name}-`)));
}

export function subcategoryMatches(row: RecordLike, names: readonly string[]): boolean {
  const subcategory = lower(row.gamma_subcategory).trim();
  if (!subcategory) return false;
  return names.some((name) => subcategory.includes(name.toLowerCase()));
}

/** A pattern, or a scan of the text where one pattern would backtrack. */
type TextTest = RegExp | ((text: string) => boolean);

const holds = (test: TextTest, text: string) => (typeof test === 'function' ? test(text) : test.test(text));

const LINE_BREAK = /[\n\r\u2028\u2029]/;

/**
 * `first.{gap,}second` within one line (what `.` spans), in one pass: the earliest end of `first`
 * on a line, then any `second` at least `gap` characters past it. Both patterns are fixed words, so
 * each scan is linear; `\b` still sees the character before the resumed search.
 */
function laterOnLine(first: RegExp, second: RegExp, gap = 0): (text: string) => boolean {
  const head = new RegExp(first.source, `${first.flags.replace('g', '')}g`);
  const tail = new RegExp(second.source, `${second.flags.replace('g', '')}g`);
  return (text) =>
    text.split(LINE_BREAK).some((line) => {
      head.lastIndex = 0;
      const found = head.exec(line);
      if (!found) return false;
      tail.lastIndex = found.index + found[0].length + gap;
      return tail.lastIndex <= line.length && tail.exec(line) !== null;
    });
}

const CATEGORY_PATTERNS: Partial<Record<Category, { text: TextTest[]; field?: (field: string) => boolean }>> = {
  Politics: {
    text: [/\b(polit|election|vote|president|congress|senate|democrat|republican|governor|nominee)\b/],
    field: (f) => f.includes('politic'),
  },
  Sports: {
    text: [/\b(nba|nfl|mlb|nhl|soccer|ufc|tennis|golf|olymp|mvp|champion|premier|fifa|ucl|laliga|nhl|ncaa)\b/],
    field: (f) => /\b(sport|football|basketball|hockey|baseball)\b/.test(f),
  },
  Crypto: {
    text: [/\b(btc|bitcoin|eth|ethereum|sol|crypto|token|defi|nft|chainlink|ripple|xrp|doge)\b/],
    field: (f) => f.includes('crypto'),
  },
  Esports: { text: [/\b(esport|cs2|csgo|dota|valorant|league of legends|lol worlds|gaming|faze|furia)\b/] },
  Iran: { text: [/\biran|tehran|irgc|persian\b/] },
  Finance: {
    text: [/\b(fed|rate cut|interest rate|nasdaq|s&p|sp500|stock|earnings|ipo|bond|yield|inflation|gdp|wti|oil price)\b/],
    field: (f) => f.includes('finance') || f.includes('economic'),
  },
  Geopolitics: {
    text: [/\b(nato|ukraine|russia|china|taiwan|middle east|sanction|military|missile|israel|gaza|war)\b/],
    field: (f) => f.includes('geopol') || f.includes('world'),
  },
  Tech: {
    text: [/\b(apple|google|meta|openai|ai\b|silicon|chip|semiconductor|software|microsoft|nvidia)\b/],
    field: (f) => /\btech\b/.test(f),
  },
  Culture: {
    text: [/\b(oscar|grammy|movie|celebrity|music|award|hollywood|culture|entertainment)\b/],
    field: (f) => f.includes('culture') || f.includes('pop'),
  },
  Economy: {
    text: [/\b(unemployment|jobs report|cpi|retail sales|recession|economy|ecb|bank of england|gdp)\b/],
    field: (f) => f.includes('econom'),
  },
  Weather: { text: [/\b(hurricane|tornado|storm|temperature|climate|weather|rain|flood|drought|snow)\b/] },
  Mentions: {
    text: [
      laterOnLine(/\bwhat will /i, / say\b/i, 1),
      laterOnLine(/\bwill /i, / say at\b/i, 1),
      /\b(said during|\+ times|times\?|remarks at|podcast\?|questions)\b/i,
      /\b(mention|speech|transcript|words?\s+said)\b/i,
    ],
  },
};

export function matchesCategory(row: RecordLike, category: string): boolean {
  if (category === 'Ending Soon') return false;
  if (category === 'Trending' || category === 'New') return true;
  const slug = CATEGORY_TAG_SLUGS[category as Category];
  const patterns = CATEGORY_PATTERNS[category as Category];
  if (!slug || !patterns) return true;
  const slugs = Array.isArray(row.tag_slugs) ? row.tag_slugs : [];
  if (slugs.includes(slug)) return true;
  if (category === 'Weather' && slugs.includes('weather')) return true;
  const text = categoryText(row);
  if (patterns.text.some((pattern) => holds(pattern, text))) return true;
  return patterns.field ? patterns.field(lower(row.category)) : false;
}

interface RuleParts {
  subcategory?: string[];
  slugs?: string[];
  text?: TextTest[];
}

function ruleHolds(row: RecordLike, parts: RuleParts): boolean {
  if (parts.subcategory && subcategoryMatches(row, parts.subcategory)) return true;
  if (parts.slugs && slugMatches(slugSet(row), parts.slugs)) return true;
  const text = topicText(row);
  return (parts.text ?? []).some((pattern) => holds(pattern, text));
}

const SPORTS_RULES: Record<string, RuleParts> = {
  UCL: {
    slugs: ['ucl', 'champions-league', 'uefa-champions-league'],
    subcategory: ['ucl', 'uefa champions league', 'champions league'],
    text: [/\b(ucl|uefa champions|champions league)\b/],
  },
  NBA: { subcategory: ['nba', 'national basketball association'], slugs: ['nba'], text: [/\bnba\b/, /\bnational basketball\b/] },
  NHL: { subcategory: ['nhl'], slugs: ['nhl'], text: [/\bnhl\b/, /\bstanley cup\b/] },
  UFC: { subcategory: ['ufc', 'mma', 'mixed martial arts'], slugs: ['ufc', 'mma'], text: [/\bufc\b/, /\bmma\b/, /\bmixed martial arts\b/] },
  Soccer: {
    subcategory: ['soccer', 'football', 'epl', 'mls', 'fifa', 'la liga', 'serie a', 'bundesliga'],
    slugs: ['soccer', 'epl', 'mls', 'fifa', 'la-liga', 'serie-a', 'bundesliga'],
    text: [/\b(soccer|association football)\b/, /\b(premier league|la liga|serie a|bundesliga|mls|world cup|epl|efl)\b/],
  },
  Tennis: { subcategory: ['tennis', 'atp', 'wta'], slugs: ['tennis'], text: [/\b(tennis|wimbledon|us open|australian open|roland garros|atp|wta)\b/] },
  F1: { subcategory: ['f1', 'formula 1', 'formula one'], slugs: ['f1', 'formula-1', 'formula1'], text: [/\b(f1|formula\s*1|formula one|grand prix)\b/] },
  MLB: { subcategory: ['mlb', 'major league baseball'], slugs: ['mlb'], text: [/\bmlb\b/, /\bmajor league baseball\b/, /\bworld series\b/] },
  Cricket: { subcategory: ['cricket', 'ipl', 'bbl', 'ashes'], slugs: ['cricket', 'ipl'], text: [/\b(cricket|ipl|bbl|ashes|test match|t20|odi)\b/] },
  Rugby: { subcategory: ['rugby', 'six nations', 'rugby union', 'rugby league'], slugs: ['rugby'], text: [/\b(rugby|six nations|scrum)\b/] },
  Golf: { subcategory: ['golf', 'pga', 'liv golf', 'masters'], slugs: ['golf', 'pga'], text: [/\b(golf|pga|masters|us open golf|liv golf)\b/] },
  'Table Tennis': {
    subcategory: ['table tennis', 'ping pong'],
    slugs: ['table-tennis', 'tabletennis', 'ping-pong'],
    text: [/\b(table tennis|ping pong|wtt)\b/],
  },
  Baseball: {
    subcategory: ['baseball', 'npb', 'cpbl', 'kbo'],
    slugs: ['baseball', 'npb', 'cpbl', 'kbo'],
    text: [/\b(ncaa baseball|college baseball|npb|cpbl|kbo)\b/],
  },
};

export function matchesSportsTopic(row: RecordLike, league: string): boolean {
  const rule = SPORTS_RULES[league];
  if (!rule) return false;
  if (league === 'Soccer' && ruleHolds(row, SPORTS_RULES.UCL)) return false;
  if (league === 'Baseball') {
    if (ruleHolds(row, SPORTS_RULES.MLB)) return false;
    const text = topicText(row);
    return ruleHolds(row, rule) || (/\bbaseball\b/.test(text) && !/\bmlb\b/.test(text));
  }
  return ruleHolds(row, rule);
}

const CULTURE_RULES: Record<string, RuleParts> = {
  Movies: { slugs: ['movies', 'hollywood'], text: [/\b(oscar|movie|film|box office|cinema)\b/] },
  TV: { slugs: ['tv'], text: [/\b(tv show|television|series premiere|season finale|episode)\b/] },
  Netflix: { slugs: ['netflix'], text: [/\bnetflix\b/] },
  'Reality TV': { slugs: ['reality-tv', 'reality'], text: [/\b(reality tv|bachelor|survivor|big brother)\b/] },
  Music: { slugs: ['music', 'grammy'], text: [/\b(grammy|billboard|album|tour|concert)\b/] },
  Youtube: { slugs: ['youtube', 'youtuber'], text: [/\b(youtube|youtuber|mrbeast)\b/] },
  Celebrities: { slugs: ['celebrities', 'celebrity'], text: [/\b(celebrity|celebrities|hollywood)\b/] },
  Courts: { slugs: ['courts', 'court'], text: [/\b(lawsuit|trial|verdict|court|defamation)\b/] },
  'Tweet Markets': { slugs: ['tweet-markets', 'tweets'], text: [/\b(tweet|twitter|x\.com|social media prediction)\b/] },
};

export function matchesCultureTopic(row: RecordLike, topic: string): boolean {
  const rule = CULTURE_RULES[topic];
  return rule ? ruleHolds(row, rule) : true;
}

/** Table slugs first; then the topic's patterns, all of which must hold for a rule written as "and". */
function tableTopicMatches(
  category: SidebarCategory,
  row: RecordLike,
  topic: string,
  rules: Record<string, { any?: TextTest[]; all?: TextTest[] }>,
  unknown: boolean,
): boolean {
  const slugs = topicSlugs(category, topic);
  if (slugs.length > 0 && slugMatches(slugSet(row), slugs)) return true;
  const rule = rules[topic];
  if (!rule) return unknown;
  const text = topicText(row);
  if (rule.all) return rule.all.every((pattern) => holds(pattern, text));
  return (rule.any ?? []).some((pattern) => holds(pattern, text));
}

const P = PRESIDENT;
const PRESIDENT_WORD = new RegExp(`\\b${P}\\b`);
const POLITICS_RULES: Record<string, { any?: TextTest[]; all?: TextTest[] }> = {
  [PRESIDENT_LABEL]: {},
  [`${PRESIDENT_LABEL} Daily`]: { any: [laterOnLine(PRESIDENT_WORD, /\b(daily|today|this week)\b/), new RegExp(`\\b${P}\\s+daily\\b`)] },
  Midterms: { any: [/\bmidterms?\b/, /\bcongressional\s+race\b/] },
  'Global Elections': { any: [laterOnLine(/\b(global|world|foreign)\b/, /\b(election|vote)\b/), /\b(macron|merz|melenchon|mélenchon)\b/] },
  Primaries: { any: [/\bprimary\b|\bprimaries\b|\bcaucus\b/] },
  Congress: { any: [/\bcongress\b|\bhouse\b|\bsenate\b|\blegislat/] },
  [`${PRESIDENT_LABEL} Cabinet`]: {
    any: [laterOnLine(/\bcabinet\b/, PRESIDENT_WORD), laterOnLine(PRESIDENT_WORD, /\bcabinet\b/), /\bsecretary\b/],
  },
  Courts: { any: [/\b(scotus|supreme court|district court|appeals court|lawsuit|doj|indictment)\b/] },
  Epstein: { any: [/\b(epstein|maxwell|jeffrey e)\b/] },
  'UK Elections': { any: [laterOnLine(/\b(uk|british|westminster|starmer|reeves)\b/, /\b(election|vote|mp)\b/), /\buk\s+general\b/] },
  'US Elections': {
    any: [
      laterOnLine(/\b(us|american|u\.s\.)\b/, /\b(election|president|electoral)\b/),
      laterOnLine(/\b(governor|race|ballot)\b/, /\b(us|u\.s\.|state)\b/),
    ],
  },
  'Mayoral Elections': { any: [/\bmayor(al)?\b|\bmayoral\b|\bcity hall\b/] },
};

export function matchesPoliticsTopic(row: RecordLike, topic: string): boolean {
  if (topic === PRESIDENT_LABEL) {
    if (slugMatches(slugSet(row), topicSlugs('Politics', topic))) return true;
    const text = topicText(row);
    return new RegExp(`\\b(donald ${P}|${P})\\b`).test(text) && !new RegExp(`\\b${P}\\s+cabinet\\b`).test(text);
  }
  return tableTopicMatches('Politics', row, topic, POLITICS_RULES, false);
}

const FED_WORDS = 'fed|federal reserve|fomc|interest rate|rate cut|rate hike|dot plot';

const FINANCE_RULES = {
  Stocks: { any: [/\b(stock|stocks|equity|equities|nasdaq|nyse|s&p|sp500|share price|ticker)\b/, /\b(aapl|msft|nvda|googl|meta|amzn|tsla)\b/] },
  Earnings: { any: [/\b(earnings|eps|revenue|guidance|beat estimates|miss estimates|quarterly results)\b/] },
  Indices: { any: [/\b(s&p|sp500|nasdaq|dow jones|russell|index futures|vix)\b/] },
  Commodities: { any: [/\b(gold|silver|oil|wti|brent|crude|natural gas|copper|commodit|wheat|corn|soy)\b/] },
  Forex: { any: [/\b(forex|fx\b|eur\/usd|usd\/jpy|gbp\/usd|dollar index|yen|euro|currency)\b/] },
  Acquisitions: { any: [/\b(merger|acquisition|m&a|takeover|buyout|lbo|acquires|to acquire)\b/] },
  IPOs: { any: [/\b(ipo|initial public offering|goes public|listing|spac)\b/] },
  'Fed Rates': { any: [new RegExp(`\\b(${FED_WORDS}|cpi|pce|jobs report|powell)\\b`)] },
};

export const matchesFinanceTopic = (row: RecordLike, topic: string) => tableTopicMatches('Finance', row, topic, FINANCE_RULES, true);

const GEOPOLITICS_RULES = {
  Iran: { any: [/\biran|tehran|irgc|persian|khamenei\b/] },
  Oil: { any: [/\b(oil|wti|brent|crude|opec|energy market)\b/] },
  Ukraine: { any: [/\bukraine|kyiv|kiev|donbas|crimea|zelensky\b/] },
  'Ukraine Map': { all: [/\b(ukraine map|map of ukraine|territor(y|ial)|border change|occupied)\b/, /\bukraine|donbas|crimea\b/] },
  Cuba: { any: [/\bcuba|havana|castro\b/] },
  Venezuela: { any: [/\bvenezuela|caracas|maduro\b/] },
  'Middle East': { any: [/\b(middle east|gcc|gulf states|lebanon|jordan|qatar|uae|saudi)\b/] },
  Gaza: { any: [/\bgaza\b/] },
  Israel: { any: [/\bisrael|idf|tel aviv|netanyahu|west bank\b/] },
  Syria: { any: [/\bsyria|damascus|assad\b/] },
  Yemen: { any: [/\byemen|houthi|sanaa\b/] },
  Turkey: { any: [/\bturkey|türkiye|erdogan|ankara\b/] },
  Sudan: { any: [/\bsudan|khartoum|darfur\b/] },
  China: { any: [/\bchina|beijing|xi jinping|ccp|taiwan strait|south china sea\b/] },
  'Thailand-Cambodia': {
    any: [laterOnLine(/\b(thailand|bangkok)/, /(cambodia|phnom)/), laterOnLine(/cambodia/, /thailand/), /thai-cambodia|preah vihear\b/],
  },
  'India-Pakistan': { any: [/\b(india|pakistan|kashmir|line of control|loc|ceasefire)\b/] },
};

export const matchesGeopoliticsTopic = (row: RecordLike, topic: string) =>
  tableTopicMatches('Geopolitics', row, topic, GEOPOLITICS_RULES, true);

const TECH_RULES = {
  AI: { any: [/\b(artificial intelligence|machine learning|llm|anthropic|claude|gemini|nvidia)\b/, /\bgpt-\d|\bai\s+model\b|\bai\s+chip\b/] },
  'Elon Musk': { any: [/\b(elon musk|musk|tesla ceo|x\.com|twitter ceo)\b/] },
  'App Store': { any: [/\bapp store|ios app|apple store\b/] },
  SpaceX: { any: [/\bspacex|starship|falcon|starlink\b/] },
  Apple: { any: [/\b(apple|iphone|ipad|macbook|tim cook)\b/] },
  IPOs: { any: [/\bipo\b|initial public offering|goes public|listing\b/] },
  Science: { any: [/\bscience|nasa|research|physics|chemistry|biology|space telescope\b/] },
  OpenAI: { any: [/\bopenai|chatgpt|gpt-4|gpt-5|sam altman\b/] },
  FDA: { any: [/\bfda\b|food and drug|drug approval|clinical trial\b/] },
  MicroStrategy: { any: [/\bmicrostrategy|michael saylor\b/] },
  'Big Tech': { any: [/\b(big tech|faang|magnificent seven|megacap|google|meta|microsoft|amazon)\b/] },
  TikTok: { any: [/\btiktok|bytedance\b/] },
  'Prediction Markets': { any: [/\b(prediction market|polymarket|kalshi|forecast market)\b/] },
};

export const matchesTechTopic = (row: RecordLike, topic: string) => tableTopicMatches('Tech', row, topic, TECH_RULES, true);

const ECONOMY_RULES = {
  'Trade War': { any: [/\b(trade war|tariff|tariffs|import tax|wto|sanctions on trade)\b/] },
  'Fed Rates': { any: [new RegExp(`\\b(${FED_WORDS}|powell)\\b`)] },
  Inflation: { any: [/\b(inflation|cpi|pce|deflator|price level)\b/] },
  'Macro Indicators': { any: [/\b(macro|pmi|ism|retail sales|jobs report|unemployment|consumer confidence|leading indicator)\b/] },
  GDP: { any: [/\bgdp\b|gross domestic product/] },
  'Global Rates': { any: [/\b(ecb|boe|boj|snb|rba|rbnz|global rates|policy rate|central bank)\b/] },
  Taxes: { any: [/\b(tax|taxes|irs|capital gains tax|income tax|tariff revenue)\b/] },
  Treasuries: { any: [/\b(treasur(y|ies)|t-bill|t-note|t-bond|yield curve|10-year)\b/] },
  TSA: { any: [/\btsa\b|transportation security|airport screening|checkpoint/] },
  Housing: { any: [/\b(housing|home sales|mortgage|case-shiller|real estate market|fhfa)\b/] },
};

export const matchesEconomyTopic = (row: RecordLike, topic: string) => tableTopicMatches('Economy', row, topic, ECONOMY_RULES, true);

const WEATHER_RULES = {
  Global: { all: [/\b(global|worldwide|international|climate)\b/, /\b(weather|temperature|storm)\b/] },
  Tornadoes: { any: [/\btornado|twister|ef-\d\b/] },
  Hurricanes: { any: [/\b(hurricane|tropical storm|cyclone|typhoon)\b/] },
  Earthquakes: { any: [/\b(earthquake|seismic|richter|aftershock)\b/] },
  Volcanoes: { any: [/\b(volcano|volcanic|eruption|lava)\b/] },
  Pandemics: { any: [/\b(pandemic|epidemic|outbreak|who|cdc|covid|influenza|h5n1)\b/] },
};

export const matchesWeatherTopic = (row: RecordLike, topic: string) => tableTopicMatches('Weather', row, topic, WEATHER_RULES, true);

export const TOPIC_RULES: Record<SidebarCategory, (row: RecordLike, topic: string) => boolean> = {
  Sports: matchesSportsTopic,
  Culture: matchesCultureTopic,
  Politics: matchesPoliticsTopic,
  Finance: matchesFinanceTopic,
  Geopolitics: matchesGeopoliticsTopic,
  Tech: matchesTechTopic,
  Economy: matchesEconomyTopic,
  Weather: matchesWeatherTopic,
};
