import { describe, expect, it } from 'vitest';
import { matchesCategory, TOPIC_RULES } from './categories';

const row = (title: string, description: string | null = null) => ({ title, description, category: null, tag_slugs: [] });

// The rules that look for one word and, later on the same line, another.
describe('word-then-word rules', () => {
  it.each([
    ['What will Powell say at the press conference?', true],
    ['What will   say', true],
    ['What will  say', false],
    ['what will say', false],
    ['What will he\nsay?', false],
    ['Will Musk say at the hearing "Mars"?', true],
    ['Will they sayat', false],
    ['Biden remarks at the summit', true],
    ['Rain in Paris', false],
  ])('Mentions: %j → %s', (title, expected) => {
    expect(matchesCategory(row(title), 'Mentions')).toBe(expected);
  });

  it.each([
    ['Politics', 'Trump Daily', 'Will Trump post today?', true],
    ['Politics', 'Trump Daily', 'Today Trump posts', false],
    ['Politics', 'Trump Daily', 'Trump\ntoday', false],
    ['Politics', 'Trump Cabinet', 'Cabinet picks: will Trump confirm?', true],
    ['Politics', 'Trump Cabinet', 'Will Trump fill the cabinet?', true],
    ['Politics', 'Trump Cabinet', 'Trumpcabinet', false],
    ['Politics', 'Global Elections', 'World: who wins the election?', true],
    ['Politics', 'Global Elections', 'Election in the world', false],
    ['Politics', 'UK Elections', 'Will Starmer lose the vote?', true],
    ['Politics', 'US Elections', 'US election turnout', true],
    ['Politics', 'US Elections', 'Governor race in one state', true],
    ['Politics', 'US Elections', 'State governor', false],
    ['Geopolitics', 'Thailand-Cambodia', 'Thailand and Cambodia border talks', true],
    ['Geopolitics', 'Thailand-Cambodia', 'Cambodia hosts Thailand', true],
    ['Geopolitics', 'Thailand-Cambodia', 'Bangkok to Phnom Penh trains', true],
    ['Geopolitics', 'Thailand-Cambodia', 'Cambodia alone', false],
  ] as const)('%s / %s: %j → %s', (category, topic, title, expected) => {
    expect(TOPIC_RULES[category](row(title), topic)).toBe(expected);
  });

  it('reads the description beside the title, each line on its own', () => {
    expect(TOPIC_RULES.Politics(row('Will Trump', 'post today?'), 'Trump Daily')).toBe(false);
    expect(TOPIC_RULES.Politics(row('Posts', 'Will Trump post today?'), 'Trump Daily')).toBe(true);
  });
});
