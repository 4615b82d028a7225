import { afterEach, describe, expect, it, vi } from 'vitest';
import { numberToEnglishWords, speakAvailableBalance } from './speech';

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('numberToEnglishWords', () => {
  it.each([
    [0, 'zero'],
    [Number.NaN, 'zero'],
    [-5, 'zero'],
    [7.9, 'seven'],
    [19, 'nineteen'],
    [20, 'twenty'],
    [34, 'thirty four'],
    [100, 'one hundred'],
    [105, 'one hundred and five'],
    [1005, 'one thousand and five'],
    [1000, 'one thousand'],
    [2500, 'two thousand and five hundred'],
    [1_002_500, 'one million two thousand five hundred'],
    [1_234_567, 'one million two hundred and thirty four thousand five hundred and sixty seven'],
    [1_000_005, 'one million and five'],
    [1_000_000_005, 'one billion and five'],
    [2 ** 60, 'nine quadrillion seven trillion one hundred and ninety nine billion two hundred and fifty four million seven hundred and forty thousand nine hundred and ninety one'],
  ])('%d', (n, words) => {
    expect(numberToEnglishWords(n)).toBe(words);
  });
});

describe('speakAvailableBalance', () => {
  class Utterance {
    lang = '';
    rate = 1;
    pitch = 1;
    volume = 1;
    voice: unknown = null;
    constructor(public text: string) {}
  }

  function synthesis(voices: { lang: string; name: string }[]) {
    const listeners: (() => void)[] = [];
    const fake = {
      voices,
      spoken: [] as Utterance[],
      cancel: vi.fn(),
      getVoices: () => fake.voices,
      speak: (u: Utterance) => fake.spoken.push(u),
      addEventListener: (_name: string, listener: () => void) => listeners.push(listener),
      fire: () => listeners.splice(0).forEach((l) => l()),
    };
    vi.stubGlobal('SpeechSynthesisUtterance', Utterance);
    vi.stubGlobal('speechSynthesis', fake);
    return fake;
  }

  it('speaks the sentence with the preferred voice', () => {
    const fake = synthesis([
      { lang: 'fr-FR', name: 'Thomas' },
      { lang: 'en-GB', name: 'Daniel' },
      { lang: 'en-US', name: 'Plain' },
      { lang: 'en-US', name: 'Samantha' },
    ]);
    speakAvailableBalance(1005.9);
    expect(fake.cancel).toHaveBeenCalled();
    expect(fake.spoken[0]).toMatchObject({ text: 'Your available balance is one thousand and five dollars.', lang: 'en-US', rate: 0.82, pitch: 0.9, volume: 1, voice: { name: 'Samantha' } });
  });

  it('waits for the voice list when it is empty', () => {
    const fake = synthesis([]);
    speakAvailableBalance(-3);
    expect(fake.spoken).toHaveLength(0);
    fake.voices = [{ lang: 'en-AU', name: 'Karen' }];
    fake.fire();
    expect(fake.spoken[0]).toMatchObject({ text: 'Your available balance is zero dollars.', voice: { name: 'Karen' } });
  });
});
