import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { createRef } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { renderDocumentHtml, serializeDocumentHtml } from './documentFormat';
import { DocumentServicesContext, pageDocumentServices, type DocumentServices } from './documentServices';
import { FilePreviewPanel, type FilePreviewPanelHandle } from './FilePreviewPanel';
import { isOneInsertion, resolver, settle, shownText } from './roundTripTesting';

// A note opened, typed in and saved must show, when opened again, everything it showed before
// plus what was typed; and from the second save on, each save changes only what was typed.

function services(files: Map<string, string>): DocumentServices {
  return {
    ...pageDocumentServices,
    writeProductFile: async (_productId, path, content) => void files.set(path, content),
    ...resolver,
  };
}


const surface = () => screen.getByTestId('file-preview-surface');

async function openNote(content: string, files: Map<string, string>) {
  const ref = createRef<FilePreviewPanelHandle>();
  const view = render(
    <DocumentServicesContext.Provider value={services(files)}>
      <FilePreviewPanel ref={ref} productId="garden" filename="Plan.md" relativePath="docs/Plan.md" supabaseDocumentId={null} content={content} hideHeader />
    </DocumentServicesContext.Provider>,
  );
  await settle();
  return { ref, view };
}

/** Types a letter at the end of the last text the member can edit, as a key press would. */
function typeAtEnd(letter: string) {
  const root = surface();
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  let last: Text | null = null;
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if ((node.textContent ?? '').trim() && !node.parentElement?.closest('[contenteditable="false"]')) last = node as Text;
  }
  if (last) last.data += letter;
  else {
    const paragraph = document.createElement('p');
    paragraph.textContent = letter;
    root.append(paragraph);
  }
  fireEvent.input(root);
}

beforeEach(() => {
  vi.useFakeTimers({ now: 1_700_000_000_000 });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const RAW_TEXT_ELEMENTS = ['title', 'style', 'script', 'textarea', 'xmp', 'iframe', 'svg', 'math'];

// name, note, texts the saved note must still hold (for what the surface does not show)
const NOTES: [string, string, string[]][] = [
  ['an unknown tag', 'Run git checkout <branch> then push.', ['<branch>']],
  ...RAW_TEXT_ELEMENTS.map((tag): [string, string, string[]] => [
    `a <${tag}> in a sentence`,
    `Use the <${tag}> element for the page name.\n\nA second paragraph.\n\nA third one.\n\n- one\n- two`,
    [`<${tag}>`],
  ]),
  ['a closed raw-text element', 'Before <style>p { color: red }</style> after.\n\nNext.', ['<style>p { color: red }</style>']],
  ['a raw-text element opening a block', '<script>\nlet a = 1;\n\nlet b = 2;\n</script>\n\nAfter it.', ['<script>\nlet a = 1;\n\nlet b = 2;\n</script>']],
  ['CDATA', 'Data <![CDATA[ x < y && z ]]> end.\n\nAfter.', ['<![CDATA[ x < y && z ]]>']],
  ['a processing instruction', '<?xml version="1.0"?>\n\nAnd <?php echo 1; ?> inline.', ['<?xml version="1.0"?>', '<?php echo 1; ?>']],
  ['a doctype', '<!DOCTYPE html>\n\nAfter.', ['<!DOCTYPE html>']],
  ['a comment of its own', '<!-- remember to call Sam -->\n\nAfter.', ['<!-- remember to call Sam -->']],
  ['a comment across blank lines', '<!-- one\n\ntwo -->\n\nAfter.', ['<!-- one\n\ntwo -->']],
  ['a comment inside a sentence', 'Before <!-- hidden &copy; --> after.', ['<!-- hidden &copy; -->']],
  ['a link title', '[site](https://example.com "Official site") here', ['[site](https://example.com "Official site")']],
  ['a picture title', '![cat](docs/cat.png "A cat")\nafter', ['![cat](docs/cat.png "A cat")']],
  ['kbd, sub and sup', 'Press <kbd>Ctrl</kbd>+<kbd>S</kbd>; H<sub>2</sub>O; x<sup>2</sup>.', ['<kbd>Ctrl</kbd>', '<sub>2</sub>', '<sup>2</sup>']],
  ['escaped emphasis', '\\*not emphasis\\* and \\_not either\\_.', ['\\*not emphasis\\*', '\\_not either\\_']],
  ['an escaped heading', '\\# not a heading', ['\\# not a heading']],
  ['an escaped list', '1\\. not a list\n\n\\- nor this', ['1\\. not a list', '\\- nor this']],
  ['unclosed bold in two paragraphs', 'A <b>one\n\nB <b>two', ['A <b>one', 'B <b>two']],
  ['an unclosed tag in a list', '- a <i>x\n- b', ['- a <i>x\n- b']],
  ['an HTML block', '<div align="center">\nCentred\n</div>\n\nAfter.', ['<div align="center">']],
  ['entities', 'Fish &amp; chips &copy; 2024, 5 &lt; 6', []],
  ['backslashes', 'C:\\\\Users\\\\me and a\\\\', []],
  ['underscores in words', 'snake_case_name and __init__', ['snake_case_name']],
  ['a lone star and brackets', 'a * b [c] d', []],
  ['emphasis', 'Some *em*, **strong**, ~~struck~~ and `co*de`.', ['`co*de`']],
  ['headings', '# Title\n\n## Sub *em*\n\nText', ['# Title', '## Sub *em*']],
  ['lists', '- a\n- b\n  - c\n\n1. one\n1. two\n\n- [ ] task\n- [x] done', []],
  ['a table', '| Name | Count |\n| :--- | ---: |\n| a \\| b | 1 |\n| **c** | 2 |', []],
  ['a code fence', '```js\nconst a = "<b>" + `x`;\n\n\n*y*\n```\n\nAfter', ['```js\nconst a = "<b>" + `x`;\n\n\n*y*\n```']],
  ['links', '[site](https://example.com) and <https://example.org> and mail@example.net', []],
  ['pictures', '![cat](docs/cat.png)\n\n![web](https://x.org/c.png)\n\n<img src="PLACEHOLDER:docs/a.png" data-path="docs/a.png" data-alt="a" data-width="50" alt="a" style="max-width:100%;width:50%;" />\n\nEnd', ['data-width="50"']],
  ['colours', 'A <span style="color:#e57373">red</span> and <span style="color:#ffffff;background-color:#2e7d32">lit</span> <u>under</u> word', ['<span style="color:#e57373">red</span>', '<u>under</u>']],
  // A lone tag of the format's own is kept escaped, so no later edit can pair it with another.
  ['a span in a foreign style', 'A <span style="font-weight:bold">bold?</span> word', ['<span style="font-weight:bold">bold?&lt;/span>']],
  ['unclosed underline', 'A <u>one\n\nB </u>two', ['A &lt;u>one', 'B &lt;/u>two']],
  ['tags', '#garden #to-do later', ['#garden #to-do']],
  ['attachments', 'See [Report](docs/Plan-attachments/r.pdf)\n\nthen', ['[Report](docs/Plan-attachments/r.pdf)']],
  ['a rule', 'a\n\n---\n\nb', []],
];

describe('open, type a letter, save, reopen', () => {
  it.each(NOTES)('%s: every character stays, and the saves converge', async (_name, note, keeps) => {
    const files = new Map<string, string>();
    let content = note;
    let previous: string | null = null;
    for (let cycle = 1; cycle <= 3; cycle++) {
      const { ref, view } = await openNote(content, files);
      typeAtEnd('Z');
      const shown = shownText(surface());
      await act(() => ref.current!.flushSave());
      const saved = files.get('docs/Plan.md')!;
      view.unmount();
      for (const kept of keeps) expect(saved).toContain(kept);
      if (previous !== null) expect(isOneInsertion(previous, saved, 'Z'), `cycle ${cycle}:\n${previous}\n---\n${saved}`).toBe(true);

      const reopened = await openNote(saved, files);
      expect(shownText(surface())).toBe(shown);
      reopened.view.unmount();
      previous = saved;
      content = saved;
    }
  });
});

// ---------------------------------------------------------------------------------------------
// Generated notes

function random(seed: number) {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const WORDS = ['plan', 'seed', 'Tomato', 'a_b', 'x', '42', 'café', 'AT&T', '5<6', 'C:\\dir', 'v1.2'];
const TAGS = ['<branch>', '<b>', '</b>', '<i>', '<kbd>', '</kbd>', '<sub>', '<title>', '<style>', '<!-- c -->', '<?pi?>', '<![CDATA[d]]>', '<u>', '</u>', '</span>', '<span style="color:#e57373">', '<x-y z="1">'];
const MARKS = ['*', '_', '`', '~', '[', ']', '\\*', '\\_', '\\#', '\\\\', '&amp;', '&copy;', '|', '#', '>', '-', '+', '1.', '!'];

function generatedNote(next: () => number): string {
  const pick = <T,>(list: readonly T[]) => list[Math.floor(next() * list.length)];
  const inline = (depth: number): string => {
    const pieces: string[] = [];
    const count = 1 + Math.floor(next() * 6);
    for (let i = 0; i < count; i++) {
      const roll = next();
      if (roll < 0.35) pieces.push(pick(WORDS));
      else if (roll < 0.5) pieces.push(pick(TAGS));
      else if (roll < 0.65) pieces.push(depth === 0 ? pick(MARKS) : pick(WORDS)); // a lone marker inside emphasis is read either way
      else if (roll < 0.72 && depth < 2) pieces.push(`*${inline(depth + 1)}*`);
      else if (roll < 0.79 && depth < 2) pieces.push(`**${inline(depth + 1)}**`);
      else if (roll < 0.84) pieces.push(`\`${pick(WORDS)}\``);
      else if (roll < 0.9 && depth < 2) pieces.push(`[${pick(WORDS)}](https://example.com/${pick(['a', 'b c', 'd'])}${next() < 0.5 ? ' "t"' : ''})`);
      else if (roll < 0.94) pieces.push(`<span style="color:#e57373">${pick(WORDS)}</span>`);
      else pieces.push(pick(WORDS) + (depth === 0 ? pick(MARKS) : '-') + pick(WORDS));
    }
    // Pieces stand apart as words do; markup glued into a word is in the word-mark-word pieces.
    return pieces.join(' ');
  };
  const block = (): string => {
    const roll = next();
    if (roll < 0.35) return inline(0) + (next() < 0.3 ? `\n${inline(0)}` : '');
    if (roll < 0.45) return `${'#'.repeat(1 + Math.floor(next() * 3))} ${inline(0)}`;
    if (roll < 0.6) return Array.from({ length: 1 + Math.floor(next() * 3) }, () => `${next() < 0.5 ? '-' : '1.'} ${inline(0)}`).join('\n');
    if (roll < 0.68) return `> ${inline(0)}`;
    if (roll < 0.75) return `\`\`\`\n${inline(0)}\n\`\`\``;
    if (roll < 0.82) return `| ${pick(WORDS)} | ${pick(WORDS)} |\n| --- | --- |\n| ${inline(1)} | ${pick(WORDS)} |`;
    if (roll < 0.9) return pick(['<!-- note\n\nmore -->', '<div>\nblock</div>', '<?x y?>', '<!DOCTYPE a>', '<script>\n1\n</script>']);
    return pick(TAGS) + ' ' + inline(0);
  };
  // A picture ends its line in the stored form, so the notes put one there.
  return Array.from({ length: 1 + Math.floor(next() * 5) }, block)
    .join('\n\n')
    .replace(/(!\[[^\]\n]*\]\([^)\n]*\))(?!\n|$)/g, '$1\n');
}

function surfaceOf(html: string): HTMLElement {
  const root = document.createElement('div');
  root.innerHTML = html;
  return root;
}

describe('generated notes', () => {
  it('render, serialise and render again show the same text, and a second save changes nothing', async () => {
    vi.useRealTimers();
    const next = random(20_261_216);
    for (let n = 0; n < 300; n++) {
      const note = generatedNote(next);
      const first = surfaceOf(await renderDocumentHtml(note, 'garden', resolver));
      const saved = serializeDocumentHtml(first);
      const second = surfaceOf(await renderDocumentHtml(saved, 'garden', resolver));
      expect(shownText(second), `note:\n${note}\nsaved:\n${saved}`).toBe(shownText(first));
      expect(serializeDocumentHtml(second), `note:\n${note}`).toBe(saved);
    }
    // Three hundred notes through the whole format take a few seconds alone and many times that on
    // a machine busy with other work; the run has no waiting in it, so only its length can vary.
  }, 180_000);
});
