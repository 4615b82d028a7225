// The spoken balance line of the bet history.
const SMALL = ['zero', 'one', 'two', 'three', 'four', 'five', 'six', 'seven', 'eight', 'nine', 'ten', 'eleven', 'twelve', 'thirteen', 'fourteen', 'fifteen', 'sixteen', 'seventeen', 'eighteen', 'nineteen'];
const TENS = ['', '', 'twenty', 'thirty', 'forty', 'fifty', 'sixty', 'seventy', 'eighty', 'ninety'];
const SCALES = ['', ' thousand', ' million', ' billion', ' trillion', ' quadrillion'];

function belowThousand(n: number): string {
  if (n >= 100) {
    const rest = n % 100;
    return `${SMALL[Math.floor(n / 100)]} hundred${rest ? ` and ${belowThousand(rest)}` : ''}`;
  }
  if (n < 20) return SMALL[n];
  const unit = n % 10;
  return `${TENS[Math.floor(n / 10)]}${unit ? ` ${SMALL[unit]}` : ''}`;
}

export function numberToEnglishWords(value: number): string {
  if (!Number.isFinite(value)) return 'zero';
  let n = Math.min(Number.MAX_SAFE_INTEGER, Math.max(0, Math.floor(value)));
  if (n === 0) return 'zero';
  const groups: { words: string; scale: number }[] = [];
  for (let scale = 0; n > 0 && scale < SCALES.length; scale += 1) {
    const group = n % 1000;
    if (group) groups.unshift({ words: `${belowThousand(group)}${SCALES[scale]}`, scale });
    n = Math.floor(n / 1000);
  }
  if (groups.length === 2 && groups[1].scale === 0) return `${groups[0].words} and ${groups[1].words}`;
  return groups.map((group) => group.words).join(' ');
}

const PREFERRED_VOICE = /Microsoft (David|Mark)|Google US English|Fred|Samantha|Daniel|Tom|Arthur/i;
const US_ENGLISH = /^en(-US)?$/i;

function chooseVoice(voices: SpeechSynthesisVoice[]): SpeechSynthesisVoice | null {
  return (
    voices.find((voice) => US_ENGLISH.test(voice.lang) && PREFERRED_VOICE.test(voice.name)) ??
    voices.find((voice) => US_ENGLISH.test(voice.lang)) ??
    voices.find((voice) => voice.lang.toLowerCase().startsWith('en')) ??
    null
  );
}

export function speakAvailableBalance(balance: number): void {
  const synthesis = typeof window !== 'undefined' ? window.speechSynthesis : undefined;
  if (!synthesis || typeof SpeechSynthesisUtterance === 'undefined') return;
  const text = `Your available balance is ${numberToEnglishWords(Math.max(0, Math.floor(balance)))} dollars.`;
  const speak = () => {
    synthesis.cancel();
    const utterance = new SpeechSynthesisUtterance(text);
    utterance.lang = 'en-US';
    utterance.rate = 0.82;
    utterance.pitch = 0.9;
    utterance.volume = 1;
    const voice = chooseVoice(synthesis.getVoices());
    if (voice) utterance.voice = voice;
    synthesis.speak(utterance);
  };
  if (synthesis.getVoices().length > 0) speak();
  else synthesis.addEventListener('voiceschanged', speak, { once: true });
}
