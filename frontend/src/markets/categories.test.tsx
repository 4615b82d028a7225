import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import {
  FILTERABLE_CATEGORIES,
  TAB_CATEGORIES,
  matchesCategory,
  matchesCultureTopic,
  matchesEconomyTopic,
  matchesFinanceTopic,
  matchesGeopoliticsTopic,
  matchesPoliticsTopic,
  matchesSportsTopic,
  matchesTechTopic,
  matchesWeatherTopic,
  slugMatches,
  subcategoryMatches,
} from './categories';
import type { MarketEventRow } from './marketRecord';
import { TopicSidebar } from './TopicSidebar';

type Over = Partial<Pick<MarketEventRow, 'title' | 'description' | 'category' | 'gamma_subcategory' | 'tag_slugs'>>;
const row = (over: Over) => ({ title: '', ...over });

describe('category vocabulary', () => {
  it('fourteen tabs without New; twelve filterable without Ending Soon and Trending', () => {
    expect(TAB_CATEGORIES).toHaveLength(14);
    expect(TAB_CATEGORIES).not.toContain('New');
    expect(FILTERABLE_CATEGORIES).toEqual(['Politics', 'Sports', 'Crypto', 'Esports', 'Iran', 'Finance', 'Geopolitics', 'Tech', 'Culture', 'Economy', 'Weather', 'Mentions']);
  });

  it.each([
    [['table-tennis'], ['tennis'], true],
    [['women-tennis'], ['tennis'], true],
    [['tennisball'], ['tennis'], false],
    [['nba-finals'], ['NBA'], true],
    [[], ['nba'], false],
  ])('slugMatches(%j, %j) = %s', (slugs, names, expected) => {
    expect(slugMatches(slugs, names)).toBe(expected);
  });

  it('subcategoryMatches tests a substring of the subcategory', () => {
    expect(subcategoryMatches(row({ gamma_subcategory: ' UEFA Champions League Final ' }), ['champions league'])).toBe(true);
    expect(subcategoryMatches(row({}), ['nba'])).toBe(false);
  });
});

describe('matchesCategory', () => {
  it.each([
    ['Ending Soon never matches', row({ tag_slugs: ['sports'] }), 'Ending Soon', false],
    ['Trending always matches', row({}), 'Trending', true],
    ['New always matches', row({}), 'New', true],
    ['an unknown category matches', row({}), 'Horses', true],
    ['the slug exactly', row({ tag_slugs: ['crypto'] }), 'Crypto', true],
    ['a related slug is not the slug', row({ tag_slugs: ['crypto-prices'] }), 'Crypto', false],
    ['Weather by the plain "weather" slug', row({ tag_slugs: ['weather'] }), 'Weather', true],
    ['Weather by its text', row({ title: 'Will it snow in Denver on Friday?' }), 'Weather', true],
    ['Politics by the category field', row({ title: 'x', category: 'US-Politics' }), 'Politics', true],
    ['Politics pattern needs whole words', row({ title: 'Political drama' }), 'Politics', false],
    ['Sports by the category field', row({ title: 'Who wins?', category: 'Basketball' }), 'Sports', true],
    ['Sports by a title word', row({ title: 'NBA MVP 2026' }), 'Sports', true],
    ['Crypto pattern', row({ title: 'Bitcoin above 100k?' }), 'Crypto', true],
    ['Esports pattern', row({ title: 'Valorant Champions winner' }), 'Esports', true],
    // The Iran pattern only anchors its first and last words.
    ['Iran: a word beginning iran', row({ title: 'Iranian talks' }), 'Iran', true],
    ['Iran: tehran inside a word', row({ title: 'xtehranx' }), 'Iran', true],
    ['Finance by the category field "economic"', row({ title: 'x', category: 'Economic data' }), 'Finance', true],
    ['Geopolitics by "world"', row({ title: 'x', category: 'World' }), 'Geopolitics', true],
    ['Tech by "ai"', row({ title: 'Best AI lab?' }), 'Tech', true],
    ['Tech by the category field', row({ title: 'x', category: 'Big Tech' }), 'Tech', true],
    ['Culture by "pop"', row({ title: 'x', category: 'Pop Culture' }), 'Culture', true],
    ['Economy', row({ title: 'US recession in 2026?' }), 'Economy', true],
    ['Mentions: what will X say', row({ title: 'What will Powell say at the presser?' }), 'Mentions', true],
    ['Mentions: words said', row({ title: 'Number of words said' }), 'Mentions', true],
    ['Mentions: unrelated', row({ title: 'Rain in Paris' }), 'Mentions', false],
  ])('%s', (_name, record, category, expected) => {
    expect(matchesCategory(record, category)).toBe(expected);
  });
});

describe('sports leagues', () => {
  it.each([
    ['table-tennis slug matches Tennis', row({ tag_slugs: ['table-tennis'] }), 'Tennis', true],
    ['table-tennis slug matches Table Tennis', row({ tag_slugs: ['table-tennis'] }), 'Table Tennis', true],
    ['a Champions League final is UCL', row({ title: 'Final', gamma_subcategory: 'champions league' }), 'UCL', true],
    ['and not Soccer, even with a soccer slug', row({ title: 'Final', gamma_subcategory: 'champions league', tag_slugs: ['soccer'] }), 'Soccer', false],
    ['a World Cup match is Soccer', row({ title: 'World Cup: Brazil vs France' }), 'Soccer', true],
    ['baseball without mlb is Baseball', row({ title: 'Baseball: Tigers vs Giants' }), 'Baseball', true],
    ['baseball with mlb is MLB', row({ title: 'MLB baseball: Yankees' }), 'MLB', true],
    ['and not Baseball', row({ title: 'MLB baseball: Yankees' }), 'Baseball', false],
    ['the world series is MLB, so not Baseball', row({ title: 'World Series baseball' }), 'Baseball', false],
    ['KBO slug is Baseball', row({ tag_slugs: ['kbo'] }), 'Baseball', true],
    ['NBA by subcategory', row({ gamma_subcategory: 'NBA' }), 'NBA', true],
    ['NHL by the Stanley Cup', row({ title: 'Stanley Cup winner' }), 'NHL', true],
    ['UFC by mma slug', row({ tag_slugs: ['mma'] }), 'UFC', true],
    ['F1 by grand prix', row({ title: 'Monaco Grand Prix' }), 'F1', true],
    ['Cricket by t20', row({ title: 'T20 final' }), 'Cricket', true],
    ['Rugby by six nations', row({ title: 'Six Nations' }), 'Rugby', true],
    ['Golf by masters', row({ title: 'Masters champion' }), 'Golf', true],
    ['an unknown league matches nothing', row({ title: 'nba' }), 'Curling', false],
  ])('%s', (_name, record, league, expected) => {
    expect(matchesSportsTopic(record, league)).toBe(expected);
  });
});

describe('topic rules', () => {
  it.each([
    // rule, record, topic, expected
    [matchesCultureTopic, row({ title: 'Box office opening' }), 'Movies', true],
    [matchesCultureTopic, row({ tag_slugs: ['reality'] }), 'Reality TV', true],
    [matchesCultureTopic, row({ title: 'Anything' }), 'Unknown topic', true],
    [matchesCultureTopic, row({ title: 'Tweet count this week' }), 'Tweet Markets', true],
    [matchesPoliticsTopic, row({ title: 'Trump approval rating' }), 'Trump', true],
    [matchesPoliticsTopic, row({ title: 'Who joins the Trump cabinet?' }), 'Trump', false],
    [matchesPoliticsTopic, row({ title: 'Who joins the Trump cabinet?' }), 'Trump Cabinet', true],
    [matchesPoliticsTopic, row({ title: 'Will Trump tweet today?' }), 'Trump Daily', true],
    [matchesPoliticsTopic, row({ tag_slugs: ['midterms'] }), 'Midterms', true],
    [matchesPoliticsTopic, row({ title: 'Mayor of NYC' }), 'Mayoral Elections', true],
    [matchesPoliticsTopic, row({ title: 'UK snap vote?' }), 'UK Elections', true],
    [matchesPoliticsTopic, row({ title: 'Anything' }), 'Unknown topic', false],
    [matchesFinanceTopic, row({ tag_slugs: ['sp-500'] }), 'Indices', true],
    [matchesFinanceTopic, row({ title: 'Gold above $3k?' }), 'Commodities', true],
    [matchesFinanceTopic, row({ title: 'Anything' }), 'Unknown topic', true],
    [matchesGeopoliticsTopic, row({ title: 'Occupied territory in Donbas by June' }), 'Ukraine Map', true],
    [matchesGeopoliticsTopic, row({ title: 'Occupied territory by June' }), 'Ukraine Map', false],
    [matchesGeopoliticsTopic, row({ title: 'Houthi strikes' }), 'Yemen', true],
    [matchesGeopoliticsTopic, row({ title: 'Bangkok and Cambodia border' }), 'Thailand-Cambodia', true],
    [matchesTechTopic, row({ title: 'GPT-5 release date' }), 'AI', true],
    [matchesTechTopic, row({ title: 'Starship launch' }), 'SpaceX', true],
    [matchesTechTopic, row({ tag_slugs: ['big-tech'] }), 'Big Tech', true],
    [matchesEconomyTopic, row({ title: 'Fed rate cut in March?' }), 'Fed Rates', true],
    [matchesEconomyTopic, row({ tag_slugs: ['tariffs'] }), 'Trade War', true],
    [matchesEconomyTopic, row({ title: 'US GDP growth' }), 'GDP', true],
    [matchesWeatherTopic, row({ title: 'Global temperature record' }), 'Global', true],
    [matchesWeatherTopic, row({ title: 'Global election' }), 'Global', false],
    [matchesWeatherTopic, row({ title: 'EF-5 twister' }), 'Tornadoes', true],
    [matchesWeatherTopic, row({ description: 'H5N1 outbreak' }), 'Pandemics', true],
  ] as const)('%#', (rule, record, topic, expected) => {
    expect(rule(record, topic)).toBe(expected);
  });
});

describe('TopicSidebar', () => {
  it('the all row first, rows pressed by selection, other glyphs dimmed', () => {
    const onSelect = vi.fn();
    const { rerender, container } = render(<TopicSidebar category="Culture" activeSelection={null} onSelect={onSelect} />);
    const aside = screen.getByRole('complementary', { name: 'Culture topics' });
    expect(aside).toHaveClass('sports-sidebar');
    const buttons = screen.getAllByRole('button');
    expect(buttons[0]).toHaveTextContent('ALL CULTURE');
    expect(buttons[0]).toHaveAttribute('aria-pressed', 'true');
    expect(buttons.slice(1).map((b) => b.textContent)).toEqual(['▸Movies', '▸TV', '▸Netflix', '▸Reality TV', '▸Music', '▸Youtube', '▸Celebrities', '▸Courts', '▸Tweet Markets']);
    expect(container.querySelectorAll('.sports-sidebar__glyph--dim')).toHaveLength(0);
    fireEvent.click(screen.getByRole('button', { name: 'Reality TV' }));
    expect(onSelect).toHaveBeenLastCalledWith('Reality TV');
    rerender(<TopicSidebar category="Culture" activeSelection="Reality TV" onSelect={onSelect} />);
    expect(screen.getByRole('button', { name: 'Reality TV' })).toHaveAttribute('aria-pressed', 'true');
    expect(screen.getByRole('button', { name: 'ALL CULTURE' })).toHaveAttribute('aria-pressed', 'false');
    expect(container.querySelectorAll('.sports-sidebar__glyph--dim')).toHaveLength(8);
    fireEvent.click(screen.getByRole('button', { name: 'ALL CULTURE' }));
    expect(onSelect).toHaveBeenLastCalledWith(null);
  });
});
