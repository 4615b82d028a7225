import { describe, expect, it, vi } from 'vitest';
import {
  MAX_NESTING,
  normalizeColor,
  pathFromDisplayAddress,
  renderDocumentHtml,
  serializeDocumentHtml,
  type PictureResolver,
} from './documentFormat';
import { sanitizeDocumentHtml } from './documentSanitizer';
import { fromSurface } from './format';
import { shownMarks, shownText } from './roundTripTesting';
import { applyStoredStyles, storedStyleText } from './storedStyles';

const RULE = '<hr class="file-preview-hr" style="border-color:#333333;border-top-color:#333333" />';

function resolver(): PictureResolver & { resolveProductPath: ReturnType<typeof vi.fn> } {
  return {
    resolveProductPath: vi.fn(async (productId: string, relativePath: string) => `/ws/${productId}/${relativePath}`),
    convertFileSrc: (path: string) => 'http://asset.localhost/' + encodeURIComponent(path),
  };
}

const render = (markdown: string) => renderDocumentHtml(markdown, 'p1', resolver());

function surface(html: string): HTMLElement {
  const root = document.createElement('div');
  root.innerHTML = html;
  return root;
}

describe('rendering the format forms', () => {
  it.each([
    ['a rule', 'a\n\n---\n\nb', ['<hr class="file-preview-hr" style="border-color:#333333;border-top-color:#333333">']],
    [
      'a web picture stays the ordinary picture',
      '![cat](https://x.org/c.png)',
      ['<img src="https://x.org/c.png" alt="cat">'],
    ],
    [
      'a product picture resolves through the asset scheme',
      '![Plan](docs/Plan-attachments/1-a.png "Title")',
      [
        'src="http://asset.localhost/%2Fws%2Fp1%2Fdocs%2FPlan-attachments%2F1-a.png"',
        'data-path="docs/Plan-attachments/1-a.png" data-alt="Plan" data-width="100" alt="Plan" style="max-width:100%;width:100%" title="Title"',
      ],
    ],
    ['angle brackets around an address are removed', '![x](<docs/a b.png>)', ['data-path="docs/a b.png"']],
    [
      'a web link',
      '[site](https://x.org/?a=1&b=2)',
      ['<a href="https://x.org/?a=1&amp;b=2" data-href="https://x.org/?a=1&amp;b=2" class="editor-link" contenteditable="false">site</a>'],
    ],
    ['a mail link', '[me](mailto:a@b.c)', ['class="editor-link"', 'href="mailto:a@b.c"']],
    [
      'a file link becomes an attachment block',
      '[Spec sheet](docs/Plan-attachments/s.pdf)',
      [
        '<div class="file-attachment-block" contenteditable="false" data-path="docs/Plan-attachments/s.pdf" data-filename="Spec sheet">' +
          '<a href="#" class="file-attachment-link" data-path="docs/Plan-attachments/s.pdf">Spec sheet</a></div>',
      ],
    ],
    ['an attachment without text is named by its last segment', '[](docs/x/report.pdf)', ['data-filename="report.pdf"']],
    ['link text is escaped', '[a <i>b</i>](docs/f.txt)', ['data-filename="a <i>b</i>"', '>a &lt;i&gt;b&lt;/i&gt;</a>']],
    [
      'the stored forms pass through',
      '<span style="color:#e57373;background-color:#2e7d32">x</span> <u>u</u>',
      ['<span style="color:#e57373;background-color:#2e7d32">x</span>', '<u>u</u>'],
    ],
    [
      'a resized picture keeps its width',
      '<img src="PLACEHOLDER:docs/p.png" data-path="docs/p.png" data-alt="p" data-width="50" alt="p" style="max-width:100%;width:50%;" />',
      ['data-width="50"', 'style="max-width:100%;width:50%"', 'src="http://asset.localhost/%2Fws%2Fp1%2Fdocs%2Fp.png"'],
    ],
    ['single line breaks are breaks', 'one\ntwo', ['<p>one<br>two</p>']],
    ['task lists', '- [x] done\n- [ ] open', ['<input checked="" disabled="" type="checkbox">', '<input disabled="" type="checkbox">']],
  ])('%s', async (_, markdown, fragments) => {
    const html = await render(markdown);
    for (const fragment of fragments) expect(html).toContain(fragment);
  });

  it('an empty text renders an empty surface, and an empty surface serialises to an empty text', async () => {
    expect(await render('')).toBe('');
    expect(serializeDocumentHtml('')).toBe('');
    expect(serializeDocumentHtml('<p><br></p>')).toBe('');
  });

  it('pictures resolve in order; a failure or a path leaving the product leaves an empty address', async () => {
    const r = resolver();
    r.resolveProductPath.mockImplementation(async (_: string, path: string) => {
      if (path === 'docs/missing.png') throw 'not found';
      return '/abs/' + path;
    });
    const html = await renderDocumentHtml(
      '![a](docs/a.png)\n\n![m](docs/missing.png)\n\n![s](../secret.png)\n\n![r](/etc/passwd)\n\n![b](docs/b.png)',
      'p9',
      r,
    );
    expect(r.resolveProductPath.mock.calls).toEqual([
      ['p9', 'docs/a.png'],
      ['p9', 'docs/missing.png'],
      ['p9', 'docs/b.png'],
    ]);
    const sources = Array.from(surface(html).querySelectorAll('img')).map((img) => img.getAttribute('src'));
    expect(sources).toEqual([
      'http://asset.localhost/%2Fabs%2Fdocs%2Fa.png',
      '',
      '',
      '',
      'http://asset.localhost/%2Fabs%2Fdocs%2Fb.png',
    ]);
  });
});

/** How deep `tag` elements nest inside the root, walked without recursion. */
function nesting(root: Element, tag: string): number {
  let deepest = 0;
  const stack: [Element, number][] = [[root, 0]];
  while (stack.length) {
    const [element, depth] = stack.pop()!;
    const own = element.tagName.toLowerCase() === tag ? depth + 1 : depth;
    deepest = Math.max(deepest, own);
    for (const child of Array.from(element.children)) stack.push([child, own]);
  }
  return deepest;
}

describe('deeply nested notes', () => {
  it.each([
    ['2,000 quote levels on a line', `${'> '.repeat(2_000)}deep`, 'blockquote', MAX_NESTING],
    ['3,000 list levels on a line', `${'- '.repeat(3_000)}deep`, 'ul', MAX_NESTING],
    ['400 indented list levels', Array.from({ length: 400 }, (_, i) => `${'  '.repeat(i)}- deep`).join('\n'), 'ul', MAX_NESTING],
    ['a quote at the deepest kept level', `${'> '.repeat(MAX_NESTING)}deep`, 'blockquote', MAX_NESTING],
    ['ordinary nesting', '> > - - 1. deep', 'blockquote', 2],
  ])('%s renders with its text, nested at most to the kept depth', async (_name, markdown, tag, depth) => {
    const root = surface(await render(markdown));
    expect(nesting(root, tag)).toBe(depth);
    expect(root.textContent).toContain('deep');
    expect(() => serializeDocumentHtml(root)).not.toThrow();
  });
});

describe('serialising the editing surface', () => {
  it.each([
    ['a rule between paragraphs', '<p>a</p><hr class="file-preview-hr" style="border-color:#333333;border-top-color:#333333"><p>b</p>', `a\n\n${RULE}\n\nb`],
    ['a rule of the engine\'s own colour form', '<p>a</p><hr style="border-color: rgb(229, 115, 115); border-top-color: rgb(229, 115, 115);">', 'a\n\n<hr class="file-preview-hr" style="border-color:#e57373;border-top-color:#e57373" />'],
    // The rule button's rule, whatever the engine left of its colour: the first save is a fixed point.
    ['a rule without a hex colour', '<p>a</p><hr><p>b</p>', `a\n\n${RULE}\n\nb`],
    ['three empty paragraphs keep one blank line', '<p>a</p><p><br></p><p><br></p><p><br></p><p>b</p>', 'a\n\nb'],
    [
      'a picture resized to Medium',
      '<img src="http://asset.localhost/x" data-path="docs/p.png" data-alt="p" data-width="50" alt="p" style="max-width:100%;width:50%;">',
      '<img src="PLACEHOLDER:docs/p.png" data-path="docs/p.png" data-alt="p" data-width="50" alt="p" style="max-width:100%;width:50%;" />',
    ],
    ['a picture back at Full', '<img src="http://asset.localhost/x" data-path="docs/p.png" data-alt="p" data-width="100">', '![p](docs/p.png)'],
    ['an unreadable width counts as Full', '<img data-path="docs/p.png" alt="p" data-width="wide">', '![p](docs/p.png)'],
    ['quotes in path and alt', '<img data-path="docs/a&quot;b.png" data-alt="say &quot;hi&quot;" data-width="25">', '<img src="PLACEHOLDER:docs/a&quot;b.png" data-path="docs/a&quot;b.png" data-alt="say &quot;hi&quot;" data-width="25" alt="say &quot;hi&quot;" style="max-width:100%;width:25%;" />'],
    ['a web picture', '<img src="https://x.org/c.png" alt="cat">', '![cat](https://x.org/c.png)'],
    ['an asset address without its path', '<img src="asset://localhost/%2Fws%2Fp%2Fa.png" alt="a">', '![a](/ws/p/a.png)'],
    ['the plain-http asset form', '<img src="http://asset.localhost/%2Fws%2Fp%2Fa.png" alt="a">', '![a](/ws/p/a.png)'],
    ['a blob: picture is never stored', '<p>x</p><img src="blob:http://app/1234" alt="b">', 'x'],
    ['a highlight without a text colour', '<span style="background-color:#2e7d32">h</span>', '<span style="color:#ffffff;background-color:#2e7d32">h</span>'],
    [
      'a struck span with a strikethrough colour and no text colour',
      '<span style="text-decoration:line-through;text-decoration-color:#ef4444;text-decoration-thickness:2px">s</span>',
      '<span style="text-decoration:line-through;text-decoration-thickness:2px;text-decoration-color:#ef4444">s</span>',
    ],
    [
      'the engine\'s shorthand for a struck span',
      '<span style="text-decoration: line-through rgb(239, 68, 68) 2px;">s</span>',
      '<span style="text-decoration:line-through;text-decoration-thickness:2px;text-decoration-color:#ef4444">s</span>',
    ],
    ['a sized span drops its line height', '<span style="font-size:16px;line-height:1">big</span>', '<span style="font-size:16px">big</span>'],
    ['rgb() text colour becomes hex', '<span style="color: rgb(229, 115, 115);">c</span>', '<span style="color:#e57373">c</span>'],
    ['the text colour is never taken from other colour declarations', '<span style="text-decoration-color:#ef4444">x</span>', 'x'],
    ['a span without the format\'s declarations is dropped', '<span style="font-weight:bold">x</span>', 'x'],
    ['a find mark is never stored', '<p>a <mark class="file-preview-find-highlight file-preview-find-active">b</mark> c</p>', 'a b c'],
    ['inline emphasis', '<p><b>b</b> <strong>s</strong> <i>i</i> <em>e</em> <u>u</u> <s>x</s> <del>d</del> <strike>k</strike></p>', '**b** **s** *i* *e* <u>u</u> ~~x~~ ~~d~~ ~~k~~'],
    ['a web link', '<p><a href="https://x.org" data-href="https://x.org" class="editor-link">x</a></p>', '[x](https://x.org)'],
    ['a link without a web address keeps its text', '<p><a href="#top">top</a></p>', 'top'],
    ['an attachment block', '<div class="file-attachment-block" data-path="docs/A-attachments/r.pdf" data-filename="Report"><span class="file-attachment-icon">📄</span><a class="file-attachment-link" href="#">Report</a></div>', '[Report](docs/A-attachments/r.pdf)'],
    ['an attachment block without a name', '<div class="file-attachment-block" data-path="docs/r.pdf"></div>', '[r.pdf](docs/r.pdf)'],
    ['typed lines in divs', '<div>one</div><div>two</div>', 'one\n\ntwo'],
    ['bullet and numbered lists', '<ul><li>a</li><li>b</li></ul><ol><li>x</li><li>y</li></ol>', '- a\n- b\n\n1. x\n1. y'],
  ])('%s', (_, html, markdown) => {
    expect(serializeDocumentHtml(html)).toBe(markdown);
  });

  it.each([
    ['rgb(0, 0, 0)', '#000000'],
    ['rgb(255,255,255)', '#ffffff'],
    ['rgba(18, 52, 86, 1)', '#123456'],
    ['rgb(18 52 86)', '#123456'],
    ['rgba(18, 52, 86, 0.5)', 'rgba(18, 52, 86, 0.5)'],
    ['#E57373', '#E57373'],
    ['red', 'red'],
  ])('colour %s is written %s', (value, written) => {
    expect(normalizeColor(value)).toBe(written);
  });

  it.each([
    ['asset://localhost/%2Fa%2Fb%20c.png', '/a/b c.png'],
    ['https://asset.localhost/C%3A%5Cx.png', 'C:\\x.png'],
    ['http://asset.localhost/%2Fa.png', '/a.png'],
    ['https://x.org/a.png', null],
  ])('display address %s is the path %j', (src, path) => {
    expect(pathFromDisplayAddress(src)).toBe(path);
  });
});

// Documents in the standard form the serialiser writes: rendering and serialising gives them back
// byte for byte.
const CORPUS: [string, string][] = [
  ['headings', '# One\n\n## Two\n\n### Three *em*\n\n###### Six'],
  ['a quote', '> quoted\n> second line\n\nafter'],
  ['a quote holding a list', '> - a\n> - b'],
  ['fenced code, verbatim', '```ts\nconst a = 1 < 2 && b;\n\n\n\n<b>not bold</b> **not strong**\n```\n\ntext'],
  ['code holding a fence', '````\n```\ninside\n```\n````'],
  ['inline code', 'use `a<b>` and ``x`y`` here'],
  ['a table', '| Name | Count | Note |\n| :--- | ---: | :---: |\n| a | 1 | x \\| y |\n| b | 2 | **z** |'],
  ['task lists', '- [x] done\n- [ ] open item'],
  ['nested lists', '- a\n  - b\n    - c\n  - d\n- e\n\n1. one\n   1. inner\n1. two'],
  ['an ordered list starting later', '3. three\n1. four'],
  ['code inside a list item', '- item\n  ```\n  code\n\n  more\n  ```\n- next'],
  ['a quote holding code', '> ```\n> a\n>\n>\n> b\n> ```'],
  ['nested quotes', '> > inner\n>\n> outer'],
  ['styled spans', 'plain <span style="color:#e57373">red</span> <span style="color:#ffffff;background-color:#2e7d32">hi</span> <span style="font-size:24px">big</span> <span style="text-decoration:line-through;text-decoration-thickness:2px;text-decoration-color:#888888">gone</span> <u>under</u>'],
  ['a resized picture', 'before\n\n<img src="PLACEHOLDER:docs/Plan-attachments/1-a.png" data-path="docs/Plan-attachments/1-a.png" data-alt="a.png" data-width="75" alt="a.png" style="max-width:100%;width:75%;" />\n\nafter'],
  ['a full-width picture', '![a.png](docs/Plan-attachments/1-a.png)\nafter'],
  ['a web picture', '![cat](https://x.org/c.png)'],
  ['a coloured rule', `a\n\n<hr class="file-preview-hr" style="border-color:#e57373;border-top-color:#e57373" />\n\nb\n\n${RULE}`],
  ['links', '[site](https://x.org) and [mail](mailto:a@b.c)\n\n[Report](docs/r.pdf)'],
  ['breaks and emphasis', 'line one\nline two **bold** *it* ~~struck~~\n\nnext'],
  ['typed markup stays text', '&lt;b>bold?&lt;/b> &lt;script>x&lt;/script> a < b &amp;copy; AT&T'],
];

describe('render, serialise, render is stable', () => {
  it.each(CORPUS)('%s', async (_, markdown) => {
    const html = await render(markdown);
    const saved = serializeDocumentHtml(html);
    expect(saved).toBe(markdown);
    expect(await render(saved)).toBe(html);
  });

  it('a whole document of every form survives two saves unchanged', async () => {
    const markdown = CORPUS.map(([, text]) => text).join('\n\nbetween\n\n');
    const once = serializeDocumentHtml(await render(markdown));
    const twice = serializeDocumentHtml(await render(once));
    expect(twice).toBe(once);
    expect(once).toBe(markdown);
  });

  it('a live surface filled and styled from its stored text saves the same bytes', async () => {
    const markdown = CORPUS.map(([, text]) => text).join('\n\nbetween\n\n');
    const root = surface(await render(markdown));
    applyStoredStyles(root);
    expect(serializeDocumentHtml(root)).toBe(markdown);
  });
});

describe('typed text that looks like markup', () => {
  it.each([
    ['<b>', '&lt;b>'],
    ['<script>alert(1)</script>', '&lt;script>alert(1)&lt;/script>'],
    ['</p>', '&lt;/p>'],
    ['<!-- note -->', '&lt;!-- note -->'],
    ['<?xml?>', '&lt;?xml?>'],
    ['a < b > c', 'a < b > c'],
    ['x<3', 'x<3'],
    ['&copy; and &#169; and &#x2764;', '&amp;copy; and &amp;#169; and &amp;#x2764;'],
    ['AT&T & more', 'AT&T & more'],
    ['*stars* _under_ # hash [x]', '\\*stars\\* \\_under\\_ # hash \\[x\\]'],
    ['private \uE0000\uE001 marks', 'private \uE0000\uE001 marks'],
    ['# not a heading', '\\# not a heading'],
    ['#hashtag', '#hashtag'],
    ['- not a list', '\\- not a list'],
    ['+ nor this', '\\+ nor this'],
    ['1. not a list', '1\\. not a list'],
    ['2024) a year', '2024\\) a year'],
    ['> not a quote', '\\> not a quote'],
    ['---', '\\---'],
    ['| --- | :-: |', '\\| --- | :-: |'],
    ['`tick` ~tilde~', '\\`tick\\` \\~tilde\\~'],
    ['snake_case and _edge_', 'snake_case and \\_edge\\_'],
    ['C:\\dir\\ and \\*', 'C:\\dir\\\\ and \\\\\\*'],
    ['    indented', 'indented'],
  ])('%j is stored as %j', (typed, stored) => {
    const root = document.createElement('div');
    const paragraph = document.createElement('p');
    paragraph.textContent = typed;
    root.append(paragraph);
    expect(serializeDocumentHtml(root)).toBe(stored);
  });

  it.each([
    '<b>bold</b>',
    '<script>alert(1)</script>',
    '<img src=x onerror=alert(1)>',
    '</div> after',
    '&amp; &lt; &copy;',
    'if (a<b && c>d) {}',
    '*not emphasis* and **not strong**',
    '# not a heading',
    '1. not a list',
    '- [ ] not a task',
    '> not a quote',
    '===',
    '`not code` and ~~not struck~~',
    '[not](a-link) ![nor](a-picture)',
    '__init__ and a_b_c',
    'a trailing backslash \\',
  ])('%j reads back as the same text after save and reload', async (typed) => {
    const root = document.createElement('div');
    const paragraph = document.createElement('p');
    paragraph.textContent = typed;
    root.append(paragraph);
    const reloaded = surface(await render(serializeDocumentHtml(root)));
    expect(reloaded.textContent?.trim()).toBe(typed);
    expect(reloaded.querySelector('b, script, img')).toBeNull();
  });

  it('private-use characters typed beside code never pick up the code', () => {
    const root = surface('<pre><code>secret</code></pre><p></p>');
    root.querySelector('p')!.textContent = 'a \uE0000\uE001 b';
    expect(serializeDocumentHtml(root)).toBe('```\nsecret\n```\n\na \uE0000\uE001 b');
  });

  it('typed markup inside a styled span stays text too', async () => {
    const root = surface('<p><span style="color:#e57373"></span></p>');
    root.querySelector('span')!.textContent = '<u>x</u>';
    const reloaded = surface(await render(serializeDocumentHtml(root)));
    expect(reloaded.querySelector('span')?.textContent).toBe('<u>x</u>');
    expect(reloaded.querySelector('u')).toBeNull();
  });
});

describe('the sanitiser', () => {
  it.each([
    ['a script', 'a<script>window.x=1</script>', 'script'],
    ['a frame', '<iframe src="https://x.org"></iframe>', 'iframe'],
    ['a form and its controls', '<form action="https://x.org"><input type="text"><button>go</button><textarea></textarea><select></select></form>', 'form, button, textarea, select, input'],
    ['an object', '<object data="x.swf"></object><embed src="x">', 'object, embed'],
    ['svg', '<svg><script>1</script></svg>', 'svg, script'],
    ['a style sheet', '<style>body{display:none}</style>', 'style'],
    ['a link element', '<link rel="stylesheet" href="https://x.org/a.css">', 'link'],
  ])('refuses %s', async (_, markdown, selector) => {
    const root = surface(await render(markdown));
    expect(root.querySelector(selector)).toBeNull();
    expect(root.textContent).toContain(markdown.slice(0, 12));
    expect(surface(sanitizeDocumentHtml(markdown)).querySelector(selector)).toBeNull();
  });

  it.each([
    ['event attributes', '<img src="https://x.org/a.png" onerror="alert(1)" onload="x()">', 'img', 'onerror', null],
    ['javascript: targets', '<a href="javascript:alert(1)">x</a>', 'a', 'href', null],
    ['entity-hidden javascript: targets', '<a href="jav&#x09;ascript:alert(1)">x</a>', 'a', 'href', null],
    ['data: targets on links', '<a href="data:text/html,<script>1</script>">x</a>', 'a', 'href', null],
    ['blob: pictures', '<img src="blob:http://localhost/1">', 'img', 'src', ''],
    ['style outside the declarations', '<span style="color:#e57373;position:fixed;top:0">x</span>', 'span', 'style', 'color:#e57373'],
    ['style values with url()', '<span style="background-color:url(https://x.org/t.png)">x</span>', 'span', 'style', null],
    ['style on elements without declarations', '<p style="color:red">x</p>', 'p', 'style', null],
    ['a picture style reduced to its widths', '<img src="https://x.org/a.png" style="width:50%;position:absolute">', 'img', 'style', 'width:50%'],
    ['foreign classes', '<span class="evil file-preview-find-highlight">x</span>', 'span', 'class', 'file-preview-find-highlight'],
    ['editable content', '<div contenteditable="true">x</div>', 'div', 'contenteditable', null],
    ['unknown data attributes', '<span data-evil="1">x</span>', 'span', 'data-evil', null],
    ['live task boxes', '<input type="checkbox" checked>', 'input', 'disabled', ''],
  ])('refuses %s', async (_, html, selector, attribute, expected) => {
    // A note's own HTML is shown as text; the sanitiser still guards whatever reaches the surface.
    expect(surface(await render(html)).textContent).toContain(/^<[^>]*>/.exec(html)![0]);
    const element = surface(sanitizeDocumentHtml(html)).querySelector(selector);
    expect(element).not.toBeNull();
    expect(element!.getAttribute(attribute)).toBe(expected);
  });

  it.each([
    ['a second address beside the shown one', '<a href="https://good.example/" data-href="https://evil.example/">x</a>', 'https://good.example/', null],
    ['a second address without a shown one', '<a data-href="https://evil.example/">x</a>', null, null],
    ['a second address beside a refused one', '<a href="javascript:alert(1)" data-href="https://evil.example/">x</a>', null, null],
    ["the format's own link", '[x](https://good.example/)', 'https://good.example/', 'https://good.example/'],
  ])('keeps a link to the address it shows: %s', async (_, markdown, href, dataHref) => {
    const root = surface(markdown.startsWith('[') ? await render(markdown) : sanitizeDocumentHtml(markdown));
    const link = root.querySelector('a')!;
    expect([link.getAttribute('href'), link.getAttribute('data-href')]).toEqual([href, dataHref]);
    expect(serializeDocumentHtml(root)).not.toContain('evil');
  });

  it('keeps the format\'s own attributes and the code language', async () => {
    const root = surface(await render('```js\nx\n```\n\n| a |\n| :-: |\n| 1 |\n\n3. x'));
    expect(root.querySelector('code')?.className).toBe('language-js');
    expect(root.querySelector('th')?.getAttribute('align')).toBe('center');
    expect(root.querySelector('ol')?.getAttribute('start')).toBe('3');
  });
});

describe('stored styles and the style object', () => {
  it('copies each style attribute into the style object', () => {
    const root = surface('<p><span style="color:#e57373;background-color:#2e7d32;font-size:16px">x</span></p><img style="max-width:100%;width:50%;">');
    applyStoredStyles(root);
    const span = root.querySelector('span')!;
    expect(span.style.color).not.toBe('');
    expect(span.style.fontSize).toBe('16px');
    expect(root.querySelector('img')!.style.width).toBe('50%');
  });

  it('an untouched element saves its stored text; a restyled one its new declarations', () => {
    const root = surface('<p><span style="color:#E57373">a</span> <span style="color:#E57373">b</span></p>');
    applyStoredStyles(root);
    const [, second] = Array.from(root.querySelectorAll('span'));
    second.style.color = 'rgb(1, 2, 3)';
    expect(serializeDocumentHtml(root)).toBe('<span style="color:#E57373">a</span> <span style="color:#010203">b</span>');
  });

  it('running it again after an insert leaves applied elements alone and picks up new ones', () => {
    const root = surface('<p><span style="color:#E57373">a</span></p>');
    applyStoredStyles(root);
    root.insertAdjacentHTML('beforeend', '<p><span style="background-color:#2E7D32">b</span></p>');
    applyStoredStyles(root);
    expect(serializeDocumentHtml(root)).toBe(
      '<span style="color:#E57373">a</span>\n\n<span style="color:#ffffff;background-color:#2E7D32">b</span>',
    );
  });
});

describe('notes whose structure a save used to change', () => {
  // Opened and saved unchanged, each note keeps its text byte for byte.
  it.each([
    ['an autolink with another scheme', '<irc://foo.bar:2233/baz>', '[irc://foo.bar:2233/baz](irc://foo.bar:2233/baz)'],
    ['an empty file link', '[]()', '[]()'],
    ['an escaped bracket in a file link', '[link \\[bar](/uri)', '[link \\[bar](/uri)'],
    ['an escaped backslash before emphasis', '\\\\*emphasis*', '\\\\*emphasis*'],
    ['a leading no-break space', '&nbsp;foo', '&nbsp;foo'],
    ['newlines written as references', 'foo&#10;&#10;bar', 'foo&#10;&#10;bar'],
    ['a code span keeping its own spaces', '`  a  `', '`  a  `'],
    ['a loose list', '- a\n\n- b', '- a\n\n- b'],
    ['a second paragraph in an item', '- a\n\n  b\n- c', '- a\n\n  b\n\n- c'],
    ['a code block info string', '```js title="x"\ncode\n```', '```js title="x"\ncode\n```'],
    ['a title on a file link', '[r](docs/r.pdf "Report")', '[r](docs/r.pdf "Report")'],
    ['a raw block kept verbatim', '<del>\n\n*foo*\n\n</del>', '<del>\n\n*foo*\n\n</del>'],
    ['an indented comment', '  <!-- foo -->', '  <!-- foo -->'],
    ['emphasis around a link', '*foo [bar](https://x.org)*', '*foo [bar](https://x.org)*'],
    ['an escaped closing hash', '# foo \\#', '# foo \\#'],
    ['a file link whose text is a code span holding brackets', '[`close([callback])`](/docs/api.md)', '[`close([callback])`](/docs/api.md)'],
    ['a web link whose text is a code span holding brackets', '[`close([callback])`](https://x.org/api)', '[`close([callback])`](https://x.org/api)'],
    ['a no-break space before bold text', '&nbsp;**x**', '&nbsp;**x**'],
    ['a paragraph of a no-break space alone', 'a\n\n&nbsp;\n\nb', 'a\n\n&nbsp;\n\nb'],
    ['an empty item under a line', '- note\n  - <br>', '- note\n  - <br>'],
    ['bare web addresses', '- `signUp()`: https://supabase.com/docs/reference/javascript/auth-signup\n- see http://x.org/ now', '- `signUp()`: https://supabase.com/docs/reference/javascript/auth-signup\n- see http://x.org/ now'],
    ['a rule line after text', 'a\n\\---', 'a\n\\---'],
  ])('%s', async (_, markdown, saved) => {
    const root = surface(await render(markdown));
    applyStoredStyles(root);
    expect(serializeDocumentHtml(root)).toBe(saved);
  });

  // Surfaces as the engine leaves them: saved, reopened and saved again, they show the same and
  // write the same text.
  it.each([
    ['a backslash ending a coloured span', '<p><span style="color: rgb(229, 115, 115);">C:\\</span>Users</p>', '<span style="color:#e57373">C:\\\\</span>Users'],
    ['bold opening with punctuation around an italic', '<div><b>-<i>é</i>b</b></div>', '<strong>\\-<em>é</em>b</strong>'],
    ['a line typed after a quote', '<blockquote><p>q</p></blockquote><div>typed</div>', '> q\n\ntyped'],
    ['a break opening bold', '<div><b><br>plan</b></div><div><br></div>', '**plan**'],
    ['a rule the engine put in without its colour', '<p>a</p><hr class="file-preview-hr"><p>b</p>', `a\n\n${RULE}\n\nb`],
    ['a highlight inside coloured text', '<span style="color: rgb(229, 115, 115);"><span style="background-color: rgb(46, 125, 50);">a</span>b</span>', '<span style="color:#e57373"><span style="color:#e57373;background-color:#2e7d32">a</span>b</span>'],
  ])('%s', async (_, html, saved) => {
    const first = serializeDocumentHtml(html);
    expect(first).toBe(saved);
    const reopened = surface(await render(first));
    applyStoredStyles(reopened);
    const shown = (root: Element) => (root.textContent ?? '').replace(/\s+/g, '');
    expect(shown(reopened)).toBe(shown(surface(html)));
    expect(serializeDocumentHtml(reopened)).toBe(first);
  });
});

// Surfaces the engine leaves after a member's edits, each a shape that a save once changed. Saved,
// each reads as the same note when opened again, shows the same characters with the same marks,
// and a second save writes the same text.
const RAW = (source: string, tag = 'span') => `<${tag} class="file-preview-raw" contenteditable="false">${source}</${tag}>`;
const LINK = '<a href="https://x.org" data-href="https://x.org" class="editor-link" contenteditable="false">site</a>';

describe('what the engine leaves, saved and opened again', () => {
  it.each([
    // The rule button's rule arrives without its colour.
    ['a rule without its colour', '<p>a</p><hr><p>b</p>', `a\n\n${RULE}\n\nb`],
    ['a rule with its class and no colour', '<div>a</div><hr class="file-preview-hr"><div>b</div>', `a\n\n${RULE}\n\nb`],
    ['a rule as the engine restyles it', '<div>a</div><hr class="file-preview-hr" style="border-color: rgb(51, 51, 51);">', `a\n\n${RULE}`],
    // Shift+Enter inside a code span: the breaks show, so they are kept, between the code's pieces.
    ['line breaks typed inside a code span', '<ul><li><code>signUp()<br><br></code>: here</li></ul>', '- `signUp()`\n  <br>: here'],
    ['a line break typed in the middle of a code span', '<div>use <code>a<br>b</code> now</div>', 'use `a`\n`b` now'],
    // A strikethrough over a range holding a whole paragraph wraps the paragraph in its span.
    [
      'a struck span around a paragraph',
      '<p>before</p><span style="text-decoration: line-through; text-decoration-color: rgb(21, 101, 192); text-decoration-thickness: 2px;"><p>1.http://e.x<br>two</p></span><p>after</p>',
      'before\n\n<span style="text-decoration:line-through;text-decoration-thickness:2px;text-decoration-color:#1565c0">1.http\\://e.x\ntwo</span>\n\nafter',
    ],
    ['bold around two lines', '<div>a</div><b><div>x</div><div>y</div></b>', 'a\n\n**x**\n\n**y**'],
    // The colour command's own element, where a coloured selection meets other marks.
    ['colour as the engine writes it inside bold', '<div><b>a<font color="#e57373">red</font></b></div>', '**a<span style="color:#e57373">red</span>**'],
    ['colour as the engine writes it around italic', '<div><font color="#64b5f6"><i>blue</i> text</font></div>', '<span style="color:#64b5f6">*blue* text</span>'],
    ['colour and highlight of the engine', '<div><font color="#e57373"><span style="background-color: rgb(46, 125, 50);">x</span></font></div>', '<span style="color:#e57373"><span style="color:#e57373;background-color:#2e7d32">x</span></span>'],
    ['size as the engine writes it', '<div>a<font size="3">big</font> <font size="7" color="#e57373">huge</font></div>', 'a<span style="font-size:16px">big</span> <span style="color:#e57373;font-size:48px">huge</span>'],
    // A link's own underline, copied onto text typed at its edge, is no underline of the member's.
    ['text typed at a link edge with its underline', `<div>${LINK}<span style="text-decoration-line: underline;">typed</span></div>`, '[site](https://x.org)typed'],
    // No-break spaces: the engine's way of showing a space at an edge or a second space.
    ['a no-break space before bold', '<div>\u00a0<b>x</b></div>', '&nbsp;**x**'],
    ['a no-break space before italic and strike', '<div>\u00a0<i>x</i> and\u00a0<s>y</s></div>', '&nbsp;*x* and&nbsp;~~y~~'],
    ['a no-break space at the edges of bold and struck text', '<div><b>\u00a0x</b> <s>y\u00a0</s></div>', '**&nbsp;x** ~~y&nbsp;~~'],
    ['a paragraph holding only a no-break space', '<div>a</div><div>\u00a0</div><div>b</div>', 'a\n\n&nbsp;\n\nb'],
    // An emptied table cell: the engine holds it open with a break.
    ['an empty table cell as the engine keeps it', '<table><thead><tr><th><br></th><th>a</th></tr></thead><tbody><tr><td>b</td><td><br></td></tr></tbody></table>', '|  | a |\n| --- | --- |\n| b |  |'],
    ['a line of two typed spaces', '<div>\u00a0\u00a0</div><div><br></div>', '&nbsp;&nbsp;'],
    ['two spaces typed in a row', '<div>a \u00a0b</div><div>c\u00a0 d</div>', 'a \u00a0b\n\nc\u00a0 d'],
    ['two spaces typed before bold', '<div>a\u00a0 <b>b</b></div>', 'a\u00a0 **b**'],
    ['two spaces typed at a line end', '<div>a \u00a0</div>', 'a &nbsp;'],
    // Empty items.
    ['an empty item under a line', '<ul><li>note<ul><li><br></li></ul></li></ul>', '- note\n  - <br>'],
    ['an empty numbered item under a line', '<ul><li>note<ol><li><br></li></ol></li></ul>', '- note\n  1. <br>'],
    ['an empty numbered item', '<ol><li><br></li></ol>', '1.'],
    ['an empty numbered item after another', '<ol><li>a</li><li><br></li></ol>', '1. a\n1.'],
    ['an empty task item', '<ul><li><input type="checkbox" disabled=""></li></ul>', '- [ ] <br>'],
    // One-line places emptied: the break left holding the line open is no content.
    ['an emptied heading', '<p>a</p><h2><br></h2>', 'a\n\n##'],
    ['emptied table cells', '<table><thead><tr><th><br></th><th>a</th></tr></thead><tbody><tr><td>b</td><td><b><br></b></td></tr></tbody></table>', '|  | a |\n| --- | --- |\n| b |  |'],
    // Link text holding a code span with brackets, as API documents have it.
    [
      'a file link whose text is a code span holding brackets',
      '<div class="file-attachment-block" contenteditable="false" data-path="/docs/api.md" data-filename="`close([callback])`"><a href="#" class="file-attachment-link" data-path="/docs/api.md">`close([callback])`</a></div>',
      '[`close([callback])`](/docs/api.md)',
    ],
    ['a web link holding a code span with brackets', '<div><a href="https://x.org/api" class="editor-link"><code>close([callback])</code></a></div>', '[`close([callback])`](https://x.org/api)'],
    // Text typed beside raw chips.
    ['a word typed right after a tag chip', `<div>${RAW('&lt;a href="x"&gt;')}word</div><div>Next sentence.</div>`, '<a href="x">word\n\nNext sentence.'],
    ['a word typed right after a block chip', `${RAW('&lt;div&gt;', 'div')}word<div>Next sentence.</div>`, '<div>\n\nword\n\nNext sentence.'],
    ['a word typed after a block tag chip in a line', `<div>${RAW('&lt;div&gt;')}word</div><div>Next sentence.</div>`, '<br><div>word\n\nNext sentence.'],
    ['a sentence after a comment chip', `<div>${RAW('&lt;!-- c --&gt;')}word. Sentence.</div>`, '<br><!-- c -->word\\. Sentence\\.'],
    ['a sentence after a block chip of several lines', `${RAW('&lt;div align="center"&gt;\nCentred\n&lt;/div&gt;', 'div')}<div>Sentence.</div>`, '<div align="center">\nCentred\n</div>\n\nSentence.'],
    // Lines of a code block as Enter and Backspace leave them.
    ['code lines as the engine\'s lines', '<pre><code>a<div>b</div><div><br></div><div>c</div></code></pre>', '```\na\nb\n\nc\n```'],
    ['code lines as breaks', '<pre><code>a<br>b<br><br>c</code></pre>', '```\na\nb\n\nc\n```'],
    ['text typed at a code block\'s end, beside its code element', '<pre><code>a</code>typed</pre><div>next</div>', '```\natyped\n```\n\nnext'],
    ['a code block\'s first line moved out of its code element by a list command', '<pre>[foo]<p>word</p><code>rest</code></pre>', '```\n[foo]\nword\nrest\n```'],
    ['lines pasted into a code block as a paragraph', '<pre><code>a<p>one<br>two<br></p>b</code></pre>', '```\na\none\ntwo\nb\n```'],
  ])('%s', async (_, html, saved) => {
    const first = surface(html);
    applyStoredStyles(first);
    const written = serializeDocumentHtml(first);
    expect(written).toBe(saved);
    const reopened = surface(await render(written));
    applyStoredStyles(reopened);
    const context = `saved:\n${written}\nreopened:\n${reopened.innerHTML}`;
    expect(fromSurface(reopened, storedStyleText), context).toEqual(fromSurface(first, storedStyleText));
    expect(shownText(reopened), context).toBe(shownText(first));
    expect(shownMarks(reopened), context).toEqual(shownMarks(first));
    expect(serializeDocumentHtml(reopened), context).toBe(written);
  });
});
