import { tests } from 'commonmark-spec';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createEditorPair, elementTree, isOneInsertion, shownText, typeLetter, type TypingPlace } from './roundTripTesting';

// The CommonMark round trip, shared by the two test files that run its halves side by side.
//
// Notes nobody here wrote: every CommonMark reference example, opened in the real
// editor, a letter typed, saved and opened again. What the member saw plus the letter must come
// back, element for element, and the saves must settle: from the second save on, a save adds the
// letter and nothing else.

// The reference text shows tabs as arrows.
const EXAMPLES = tests.map((example) => ({ ...example, markdown: example.markdown.replace(/→/g, '\t') }));
const SECTIONS = [...new Set(EXAMPLES.map((example) => example.section))];
const LETTER = 'Z';

// Each note is typed in twice from its first opening: once at the end, and once inside its first
// text, which is then saved and typed in twice more. A form that holds only while the text after
// it stays as it was (an underline below a paragraph, a heading's closing hashes) is caught there.
const RUNS: TypingPlace[][] = [['at the end'], ['inside the first text', 'at the end', 'inside the first text']];

// A typed letter changes what stands beside the characters around it, so the save that follows may
// write those differently; apart from these, the saves must differ by the letter alone.
const BESIDE_A_TYPED_LETTER: [string, RegExp, string][] = [
  ['a backslash', /\\/g, 'a character is escaped only where it would otherwise be read as markup, which depends on its neighbours'],
  ['a backtick', /`/g, "a code span's fence is one longer than the longest backtick run inside it, which a letter may split"],
  // The shown text and the element tree still hold every space.
  ['a space', / /g, "a code span is padded by a space only where its text starts or ends with a backtick or a space"],
  ['"&lt;"', /&lt;/g, 'a "<" is written as "&lt;" only where it would open a tag, which depends on the letter after it'],
];
const besideLetterless = (text: string) => BESIDE_A_TYPED_LETTER.reduce((t, [, pattern]) => t.replace(pattern, ''), text);

type Check = 'shown text' | 'element tree' | 'saves converge';
interface Finding {
  example: number;
  check: Check;
  detail: string;
}

async function roundTrips(pair: ReturnType<typeof createEditorPair>, markdown: string, example: number, places: TypingPlace[]): Promise<Finding | null> {
  let surface = await pair.open(markdown);
  let previous: string | null = null;
  for (const [index, place] of places.entries()) {
    typeLetter(surface, LETTER, place);
    const text = shownText(surface);
    const tree = elementTree(surface);
    const saved = await pair.save();
    const finding = (check: Check, before: string, after: string): Finding => ({
      example,
      check,
      detail: `cycle ${index + 1}, typed ${place}\nnote:\n${markdown}\nsaved:\n${saved}\nbefore:\n${before}\nafter:\n${after}`,
    });
    if (saved === null) return finding('saves converge', previous ?? markdown, '(nothing written)');
    surface = await pair.open(saved);
    if (shownText(surface) !== text) return finding('shown text', text, shownText(surface));
    if (elementTree(surface) !== tree) return finding('element tree', tree, elementTree(surface));
    if (previous !== null && !isOneInsertion(besideLetterless(previous), besideLetterless(saved), LETTER)) {
      return finding('saves converge', previous, saved);
    }
    previous = saved;
  }
  // Opened again and left alone, the last save is what the editor would write.
  const again = await pair.save();
  if (again !== null) return { example, check: 'saves converge', detail: `saved again without an edit:\n${previous}\n---\n${again}` };
  return null;
}

// Examples the format does not hold yet, each in the failure log of the format's owner: they
// must still fail as written here, and come out of this table once they pass.
const PENDING: Record<number, [Check, string]> = {};

// Examples whose round trip changes on purpose, with the reason it cannot be otherwise.
const ACCEPTED: Record<number, [Check, string]> = {
  173: [
    'shown text',
    'a <style> block left open would run to the end of the note: with a line typed after its chip it is stored closed, so that the line stays a line of its own, and the chip shows the closing tag written for it',
  ],
};

// What the first save writes differently from the text as it was, on purpose: the surface holds
// the structure, not the spelling, and the text is written in one spelling of each form. Each row
// is a CommonMark reference example and what its first save (letter typed at the end) must show.
const NORMALISATIONS: [string, number, RegExp, string][] = [
  ['an indented code block is written fenced', 107, /^```\na simple\n {2}indented code blockZ\n```$/, 'the surface has one code block element; a fence also holds lines typed at its start'],
  ['a tilde fence is written with backticks', 120, /^```\n/, 'the surface does not keep which fence character was used'],
  ['a setext heading is written with hashes', 80, /^# Foo \*bar\*\n\n## Foo \*barZ\*$/, 'one heading form; the level is what the surface keeps'],
  ['a reference link is written inline', 192, /^\[foo\]\(\/url "title"\)/, 'the surface holds the address and title, not the label that named them'],
  ['an autolink standing alone is written as its bare address', 594, /^http:\/\/foo\.bar\.baz\n\nZ$/, 'the surface holds a link showing its own address, which a bare address is where nothing joins it'],
  ['any other autolink is written as an inline link', 595, /^\[https\\?:\/\/foo\.bar\.baz\/test\?q=hello&id=22&boolean\]\(https:\/\/foo\.bar\.baz\/test\?q=hello&id=22&boolean\)/, 'the surface holds a link; an address with characters a bare one cannot hold is written in the inline form'],
  ['a character reference is written as its character', 25, /^&nbsp; & © Æ Ď\n¾ ℋ ⅆ\n∲ ≧̸Z$/, 'the surface holds the character; only the no-break space, which looks like a space, keeps its reference'],
  ['a backslash escape is written only where it is needed', 12, /^!"#\$%&'\(\)\\\*\+,-\.\/:;<=>\?@\\\[\\\\\\\]\^\\_\\`\{\|\}\\~Z$/, 'an escape is written only where the character would otherwise be read as markup'],
  ['a hard break is written as a newline', 633, /^foo\nbazZ$/, 'single line breaks are breaks in this format, so trailing spaces and backslashes are not needed'],
  ['ordered items are numbered from their start by 1.', 302, /^1\. foo\n1\. bar\n\n3\) bazZ$/, 'the surface numbers its items itself and keeps only the start; the second delimiter keeps two lists apart'],
  ['a bullet is written "-", or "*" for a list right after another', 301, /^- foo\n- bar\n\n\* bazZ$/, 'one bullet; a list right after another of its kind takes the other one, so they stay two lists'],
  ['underscores of emphasis are written as stars', 357, /^\*foo barZ\*$/, 'the surface does not keep which marker was used'],
  ['a thematic break is written as the rule form', 43, /^<hr class="file-preview-hr" style="border-color:#333333;border-top-color:#333333" \/>\n\n/, "the editor's rule form, with its colour"],
  ['blocks are set apart by one blank line', 62, /^# foo\n\n## foo\n\n### foo\n\n#### foo\n\n##### foo\n\n###### fooZ$/, 'one spelling of the gap between blocks, which also keeps every line its own block'],
  ['nested items are indented by their marker', 310, /^- a\n- b\n- c\n- d\n- e\n- f\n- gZ$/, 'the nesting is what the surface keeps; over-indented markers of one list were siblings already'],
];

/** The examples of the given sections through the editor; the normalisations with the first ones. */
export function describeExamples(sections: (section: string, index: number) => boolean) {
  beforeEach(() => {
    vi.useFakeTimers({ now: 1_700_000_000_000 });
  });
  afterEach(() => {
    vi.useRealTimers();
  });
  const chosen = SECTIONS.filter(sections);
  // A few examples a test, so that no test runs long on a busy machine.
  const groups = chosen.flatMap((section) => {
    const numbers = EXAMPLES.filter((e) => e.section === section).map((e) => e.number);
    return Array.from({ length: Math.ceil(numbers.length / GROUP) }, (_, i) => numbers.slice(i * GROUP, (i + 1) * GROUP)).map(
      (group) => [`${section}, examples ${group[0]} to ${group[group.length - 1]}`, group] as const,
    );
  });
  describe('CommonMark examples opened, typed in, saved and opened again', () => {
    it.each(groups)('%s', (_name, group) => groupRoundTrips(group));
    if (chosen.includes(SECTIONS[0])) it.each(NORMALISATIONS)('%s (example %i)', (_form, number, written) => firstSave(number, written));
  });
}

const GROUP = 20;

async function groupRoundTrips(numbers: readonly number[]) {
  const pair = createEditorPair();
  const findings: Finding[] = [];
  for (const example of numbers.map((n) => EXAMPLES[n - 1])) {
    for (const places of RUNS) {
      const finding = await roundTrips(pair, example.markdown, example.number, places);
      if (finding) {
        findings.push(finding);
        break;
      }
    }
  }
  pair.unmount();
  const expected = numbers.flatMap((n) => [PENDING[n], ACCEPTED[n]].filter(Boolean).map(([check]) => `#${n} ${check}`));
  const details = findings.map((f) => `#${f.example} ${f.check}\n${f.detail}`).join('\n\n');
  expect(findings.map((f) => `#${f.example} ${f.check}`), details).toEqual(expected);
}

async function firstSave(number: number, written: RegExp) {
  const pair = createEditorPair();
  const surface = await pair.open(EXAMPLES[number - 1].markdown);
  typeLetter(surface, LETTER, 'at the end');
  expect(await pair.save()).toMatch(written);
  pair.unmount();
}
