// Opening a 200 KB note as the editor does (render, fill the surface, apply the stored styles, the
// first serialisation that sets the saved text) and one save after it (serialise). No stand-in
// needed: `bench/documents/run note`. Runs the page's own modules under vite-node with a jsdom document.
import { JSDOM } from 'jsdom';
import { fmt, measure } from '../support/pairs';

const dom = new JSDOM('<!doctype html><html><body></body></html>', { url: 'http://localhost/' });
const globals = ['window', 'document', 'navigator', 'Node', 'NodeFilter', 'Element', 'HTMLElement', 'DocumentFragment', 'DOMParser'] as const;
for (const name of globals) (globalThis as Record<string, unknown>)[name] = name === 'window' ? dom.window : (dom.window as unknown as Record<string, unknown>)[name];

const { renderDocumentHtml, serializeDocumentHtml } = await import('../../frontend/src/documents/documentFormat');
const { applyStoredStyles } = await import('../../frontend/src/documents/storedStyles');

// Every form the editor writes and the structures a member's note holds, repeated to the size.
function noteText(bytes: number): string {
  let text = '';
  for (let i = 0; text.length < bytes; i++) {
    text +=
      `## Section ${i}\n\nSome text with <span style="color:#e57373">colour</span>, **bold**, *em* and ` +
      `<span style="color:#ffffff;background-color:#2e7d32">light</span> words, a_b, 5 < 6 and "quotes".\n` +
      `A [link](https://example.com/${i}) and \`code\` on a second line.\n\n- item one\n- item two\n  - nested\n\n` +
      `1. first\n1. second\n\n> quoted *text*\n\n| a | b |\n| --- | ---: |\n| ${i} | x |\n\n` +
      `\`\`\`ts\nconst x = ${i};\n\`\`\`\n\n![pic](docs/p-${i}.png)\n\n`;
  }
  return text;
}

const markdown = noteText(200 * 1024);
const resolver = { resolveProductPath: async (_p: string, path: string) => path, convertFileSrc: (p: string) => p };
const surface = document.createElement('div');
const open = async () => {
  surface.innerHTML = await renderDocumentHtml(markdown, 'bench', resolver);
  applyStoredStyles(surface);
  return serializeDocumentHtml(surface);
};
const opening = await measure(open);
const saving = await measure(() => serializeDocumentHtml(surface));
console.log(`note: ${markdown.length} characters`);
console.log('| case | median | best |\n|---|---|---|');
console.log(`| open a 200 KB note (render, fill, styles, first serialisation) | ${fmt(opening.median)} ms | ${fmt(opening.best)} ms |`);
console.log(`| one save of it (serialise) | ${fmt(saving.median)} ms | ${fmt(saving.best)} ms |`);
process.exit(0);
