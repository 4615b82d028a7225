import { describe, expect, it } from 'vitest';
import { nameHue } from './nameHue';
import { US_STATES, US_STATE_CITIES, cityChoices, composeProfileLocation, parseProfileLocation } from './profileLocation';

describe('the state lists', () => {
  it('has the 50 states in order of name, each with its cities', () => {
    expect(US_STATES).toHaveLength(50);
    const names = US_STATES.map((s) => s.name);
    expect(names).toEqual([...names].sort((x, y) => x.localeCompare(y)));
    expect(US_STATES.some((s) => s.code === 'DC')).toBe(false);
    expect(Object.keys(US_STATE_CITIES).sort()).toEqual(US_STATES.map((s) => s.code).sort());
    expect(US_STATE_CITIES.PA).toEqual(['Philadelphia', 'Pittsburgh']);
  });
});

describe('profile locations', () => {
  it.each([
    { stored: null, form: { mode: '', state: '', city: '', text: '' }, saved: null },
    { stored: '   ', form: { mode: '', state: '', city: '', text: '' }, saved: null },
    { stored: 'Paris, TX', form: { mode: 'us', state: 'TX', city: 'Paris', text: '' }, saved: 'Paris, TX' },
    { stored: 'Springfield, ma', form: { mode: 'us', state: 'MA', city: 'Springfield', text: '' }, saved: 'Springfield, MA' },
    { stored: ' New York City ,NY', form: { mode: 'us', state: 'NY', city: 'New York City', text: '' }, saved: 'New York City, NY' },
    { stored: 'Paris, France', form: { mode: 'other', state: '', city: '', text: 'Paris, France' }, saved: 'Paris, France' },
    // A two-letter ending that is no state's code is other text.
    { stored: 'London, UK', form: { mode: 'other', state: '', city: '', text: 'London, UK' }, saved: 'London, UK' },
    { stored: 'Washington, DC', form: { mode: 'other', state: '', city: '', text: 'Washington, DC' }, saved: 'Washington, DC' },
  ])('$stored', ({ stored, form, saved }) => {
    const parsed = parseProfileLocation(stored);
    expect(parsed).toEqual(form);
    expect(composeProfileLocation(parsed)).toBe(saved);
  });

  it.each([
    { form: { mode: 'us', state: 'TX', city: '  ', text: '' }, saved: null },
    { form: { mode: 'us', state: '', city: 'Austin', text: '' }, saved: null },
    { form: { mode: 'other', state: '', city: '', text: '  ' }, saved: null },
    { form: { mode: 'other', state: '', city: '', text: ' Berlin ' }, saved: 'Berlin' },
  ] as const)('composes $form as $saved', ({ form, saved }) => {
    expect(composeProfileLocation({ ...form })).toBe(saved);
  });

  it('sorts the city choices and puts a current city first when it is not among them', () => {
    expect(cityChoices('TX')).toEqual(['Austin', 'Dallas', 'Houston', 'San Antonio']);
    expect(cityChoices('TX', 'Paris')).toEqual(['Paris', 'Austin', 'Dallas', 'Houston', 'San Antonio']);
    expect(cityChoices('TX', 'Dallas')).toEqual(['Austin', 'Dallas', 'Houston', 'San Antonio']);
    expect(cityChoices('XX')).toEqual([]);
  });
});

describe('nameHue', () => {
  it.each([
    ['', 0],
    ['a', 97],
    ['ab', (97 * 31 + 98) % 360],
    ['zed', ((((122 % 360) * 31 + 101) % 360) * 31 + 100) % 360],
    // Counted in UTF-16 code units: an astral character adds two steps.
    ['\u{1F600}', ((0xd83d % 360) * 31 + 0xde00) % 360],
  ])('%s has hue %i', (name, hue) => {
    expect(nameHue(name)).toBe(hue);
    expect(hue).toBeGreaterThanOrEqual(0);
    expect(hue).toBeLessThan(360);
  });
});
