// The stored form of a document: Markdown with a few inline HTML forms the editor writes itself.
// `renderDocumentHtml` turns it into the editing surface's HTML, `serializeDocumentHtml` turns the
// surface back into the same text, so an untouched document saves to the same bytes.
import { Marked, type Token, type Tokens } from 'marked';
import { sanitizeDocumentHtml } from './documentSanitizer';
import { storedStyleText } from './storedStyles';
import { escapeAllHtml, escapeAttribute, escapeHtmlText, escapeTypedText } from './htmlText';

export const PICTURE_PLACEHOLDER = 'PLACEHOLDER:';
export const RULE_COLOR = '#333333';

export interface PictureResolver {
  /** Absolute path of a product file (the back end's `product_resolve_path`). */
  resolveProductPath(productId: string, relativePath: string): Promise<string>;
  /** Display address of an absolute path through the asset scheme. */
  convertFileSrc(path: string): string;
}

export function ruleHtml(color: string): string {
  return `<hr class="file-preview-hr" style="border-color:${color};border-top-color:${color}" />`;
}

export function pictureHtml(path: string, alt: string, width: number): string {
  const p = escapeAttribute(path);
  const a = escapeAttribute(alt);
  return (
    `<img src="${PICTURE_PLACEHOLDER}${p}" data-path="${p}" data-alt="${a}" data-width="${width}" ` +
    `alt="${a}" style="max-width:100%;width:${width}%;" />`
  );
}

export function attachmentBlockHtml(path: string, filename: string): string {
  const p = escapeAttribute(path);
  return (
    `<div class="file-attachment-block" contenteditable="false" data-path="${p}" data-filename="${escapeAttribute(filename)}">` +
    `<span class="file-attachment-icon">📄</span>` +
    `<a href="#" class="file-attachment-link" data-path="${p}">${escapeHtmlText(filename)}</a></div>`
  );
}

function stripAngleBrackets(address: string): string {
  return address.length >= 2 && address.startsWith('<') && address.endsWith('>') ? address.slice(1, -1) : address;
}

function isWebLink(address: string): boolean {
  return /^(https?:\/\/|mailto:)/i.test(address);
}

// Raw HTML in a note is shown as the text it is, in a chip that is saved back verbatim; only the
// format's own forms become elements. Anything else the page's HTML parser would act on: unknown
// tags vanish, raw-text elements swallow the rest of the note, unclosed tags leak into the
// following blocks.
export const RAW_CLASS = 'file-preview-raw';

function rawChip(source: string, block: boolean): string {
  const tag = block ? 'div' : 'span';
  return `<${tag} class="${RAW_CLASS}" contenteditable="false">${escapeAllHtml(source)}</${tag}>`;
}

const BREAK_FORM = /^<br\s*\/?>$/i;
const PICTURE_FORM = /^<img src="PLACEHOLDER:([^"]*)" data-path="\1" data-alt="([^"]*)" data-width="(\d+)" alt="\2" style="max-width:100%;width:\3%;" ?\/?>$/;
const RULE_FORM = /^<hr class="file-preview-hr" style="border-color:(#[0-9a-fA-F]{6});border-top-color:\1" ?\/?>$/;
const SPAN_OPEN = /^<span style="([^"]*)">$/;

type FormatTag = { kind: 'open' | 'close'; name: string } | { kind: 'self' };

// Paired tags written as they are; emphasis takes its HTML form where its markers would not hold.
const PAIRED_TAGS = /^<(\/?)(u|strong|em|del)>$/;

/** The format form a single tag is, when it is one written exactly as the serialiser writes it. */
function formatTag(tag: string): FormatTag | null {
  const paired = PAIRED_TAGS.exec(tag);
  if (paired) return { kind: paired[1] ? 'close' : 'open', name: paired[2] };
  if (tag === '</span>') return { kind: 'close', name: 'span' };
  const span = SPAN_OPEN.exec(tag);
  if (span) return span[1] && spanStyleText(readSpanStyle(span[1])) === span[1] ? { kind: 'open', name: 'span' } : null;
  return BREAK_FORM.test(tag) || PICTURE_FORM.test(tag) || RULE_FORM.test(tag) ? { kind: 'self' } : null;
}

// Tags the renderer lets through as elements, marked on their tokens during the walk.
const passes = new WeakSet<object>();

/** Marks the format tags of one inline run that pass: self-contained forms, and pairs closed in the same run. */
function markFormatTags(tokens: Token[] | undefined) {
  if (!tokens) return;
  const open: { token: Token; name: string }[] = [];
  for (const token of tokens) {
    if (token.type !== 'html' || (token as Tokens.HTML).block) continue;
    const form = formatTag(token.text);
    if (!form) continue;
    if (form.kind === 'self') passes.add(token);
    else if (form.kind === 'open') open.push({ token, name: form.name });
    else {
      // Opens left unclosed inside the pair stay text.
      const at = open.map((o) => o.name).lastIndexOf(form.name);
      if (at < 0) continue;
      passes.add(open[at].token);
      passes.add(token);
      open.length = at;
    }
  }
}

// HTML blocks that run to their own end marker (across blank lines): comments, declarations,
// processing instructions, CDATA and the raw-text elements.
const CLOSED_BLOCK = /^<(?:!--|\?|![a-z]|!\[CDATA\[|(?:script|pre|style|textarea)(?:[\s>]|$))/i;
const FORMAT_ONLY_BLOCK = /^(?:\s*<[^<>]*>)+\s*$/;

function renderHtmlBlock(text: string): string {
  const source = text.replace(/\n+$/, '');
  const tags = source.match(/<[^<>]*>/g) ?? [];
  if (FORMAT_ONLY_BLOCK.test(source) && tags.every((tag) => formatTag(tag)?.kind === 'self')) return text;
  if (CLOSED_BLOCK.test(source)) return rawChip(source, true);
  // Any other block is a paragraph whose tags are read one by one, as inside a paragraph.
  const tokens = documentMarked.Lexer.lexInline(source, documentMarked.defaults);
  documentMarked.walkTokens(tokens, markTokenTags);
  markFormatTags(tokens);
  return `<p>${documentMarked.Parser.parseInline(tokens, documentMarked.defaults)}</p>\n`;
}

function markTokenTags(token: Token) {
  if (token.type === 'table') {
    const table = token as Tokens.Table;
    for (const cell of table.header) markFormatTags(cell.tokens);
    for (const row of table.rows) for (const cell of row) markFormatTags(cell.tokens);
  } else if ('tokens' in token) markFormatTags(token.tokens);
}

const documentMarked: Marked = new Marked({
  gfm: true,
  breaks: true,
  walkTokens: markTokenTags,
  renderer: {
    hr() {
      return ruleHtml(RULE_COLOR);
    },
    html(token: Tokens.HTML | Tokens.Tag) {
      if ((token as Tokens.HTML).block) return renderHtmlBlock(token.text);
      return passes.has(token) ? token.text : rawChip(token.text, false);
    },
    text(token: Tokens.Text | Tokens.Escape) {
      // Text after an inline <pre>, <code>, <kbd> or <script> comes unescaped from the library.
      if ('escaped' in token && token.escaped && !('tokens' in token && token.tokens)) return escapeHtmlText(token.text);
      return false;
    },
    image(token: Tokens.Image) {
      const address = token.href;
      if (/^(data:|http)/i.test(address)) return false; // the library's own picture element
      const path = stripAngleBrackets(address);
      const p = escapeAttribute(path);
      const alt = escapeAttribute(token.text);
      const title = token.title ? ` title="${escapeAttribute(token.title)}"` : '';
      return (
        `<img src="${PICTURE_PLACEHOLDER}${p}" data-path="${p}" data-alt="${alt}" data-width="100" ` +
        `alt="${alt}" style="max-width:100%;width:100%;"${title} />`
      );
    },
    link(token: Tokens.Link) {
      const address = token.href;
      if (isWebLink(address)) {
        const a = escapeAttribute(address);
        const title = token.title ? ` title="${escapeAttribute(token.title)}"` : '';
        const text = this.parser.parseInline(token.tokens);
        return `<a href="${a}" data-href="${a}" class="editor-link" contenteditable="false"${title}>${text}</a>`;
      }
      const lastSegment = address.split('/').pop() ?? '';
      return attachmentBlockHtml(address, token.text || lastSegment || address);
    },
  },
});

// The deepest nesting of quotes and lists that is rendered as nesting (by markers on a line, or by
// indentation of two columns a level). The parser recurses once per level and runs out of stack a
// few thousand levels down, and the page's HTML parser stops nesting elements at 512; no real note
// comes near this.
export const MAX_NESTING = 100;
const MAX_INDENT = 2 * (MAX_NESTING - 1);

const isDigit = (c: string) => c >= '0' && c <= '9';
const isBlank = (c: string | undefined) => c === ' ' || c === '\t';

/** Where the quote or list marker at `at` ends (after its space), or -1 when there is none. */
function markerEnd(line: string, at: number): number {
  const c = line[at];
  if (c === '>') return at + (line[at + 1] === ' ' ? 2 : 1);
  if ((c === '-' || c === '*' || c === '+') && isBlank(line[at + 1])) return at + 2;
  let k = at;
  while (k < line.length && k - at < 9 && isDigit(line[k])) k++;
  return k > at && (line[k] === '.' || line[k] === ')') && isBlank(line[k + 1]) ? k + 2 : -1;
}

/** One line with the quote and list markers past MAX_NESTING, and indentation past MAX_INDENT, left out. */
function flattenLine(line: string): string {
  let indent = 0;
  while (isBlank(line[indent])) indent++;
  const text = indent > MAX_INDENT ? line.slice(indent - MAX_INDENT) : line;
  let at = 0;
  let depth = 0;
  let cut = -1;
  for (;;) {
    let start = at;
    while (start - at < 4 && text[start] === ' ') start++;
    const end = start - at < 4 ? markerEnd(text, start) : -1;
    if (end < 0) break;
    depth++;
    if (depth === MAX_NESTING + 1) cut = at;
    at = end;
  }
  return cut < 0 ? text : text.slice(0, cut) + text.slice(at);
}

/** Markdown with nesting past MAX_NESTING flattened to that depth, line by line. */
export function flattenDeepNesting(markdown: string): string {
  return markdown.split('\n').map(flattenLine).join('\n');
}

/** Markdown as the library renders it with the format's element rules, before sanitising. */
export function markdownToRawHtml(markdown: string): string {
  return documentMarked.parse(flattenDeepNesting(markdown ?? ''), { async: false }) as string;
}

function decodeAttribute(value: string): string {
  const area = document.createElement('textarea');
  area.innerHTML = value;
  return area.value;
}

/** A picture path names a file inside the product: never absolute, never climbing out. */
export function isProductRelativePath(path: string): boolean {
  if (!path.trim() || path.startsWith('/') || path.startsWith('\\') || /^[a-z]:/i.test(path)) return false;
  return !path.split(/[\\/]/).some((segment) => segment === '..');
}

/** Markdown of a document to the HTML of the editing surface, pictures resolved to display addresses. */
export async function renderDocumentHtml(
  markdown: string,
  productId: string,
  resolver: PictureResolver,
): Promise<string> {
  const html = sanitizeDocumentHtml(markdownToRawHtml(markdown));
  const pattern = /src="PLACEHOLDER:([^"]*)"/g;
  const parts: string[] = [];
  let last = 0;
  for (const match of html.matchAll(pattern)) {
    parts.push(html.slice(last, match.index));
    last = match.index + match[0].length;
    const path = decodeAttribute(match[1]);
    let address = '';
    if (isProductRelativePath(path)) {
      try {
        address = resolver.convertFileSrc(await resolver.resolveProductPath(productId, path));
      } catch {
        address = '';
      }
    }
    parts.push(`src="${escapeAttribute(address)}"`);
  }
  parts.push(html.slice(last));
  return parts.join('');
}

// ---------------------------------------------------------------------------------------------
// Serialising

/** Parsed declarations of a style text, property names lower-cased, the last one winning. */
export function parseDeclarations(styleText: string): Map<string, string> {
  const declarations = new Map<string, string>();
  let depth = 0;
  let start = 0;
  const take = (piece: string) => {
    const colon = piece.indexOf(':');
    if (colon <= 0) return;
    const name = piece.slice(0, colon).trim().toLowerCase();
    const value = piece
      .slice(colon + 1)
      .replace(/!important\s*$/i, '')
      .trim();
    if (name && value) declarations.set(name, value);
  };
  for (let i = 0; i < styleText.length; i++) {
    const c = styleText[i];
    if (c === '(') depth++;
    else if (c === ')') depth = Math.max(0, depth - 1);
    else if (c === ';' && depth === 0) {
      take(styleText.slice(start, i));
      start = i + 1;
    }
  }
  take(styleText.slice(start));
  return declarations;
}

const hex2 = (n: number) => Math.max(0, Math.min(255, Math.round(n))).toString(16).padStart(2, '0');

/** An opaque rgb()/rgba() becomes six-digit hex; other values stay as written. */
export function normalizeColor(value: string): string {
  const match = /^rgba?\(\s*([\d.]+)[\s,]+([\d.]+)[\s,]+([\d.]+)\s*(?:[,/]\s*([\d.]+%?)\s*)?\)$/i.exec(value.trim());
  if (!match) return value.trim();
  const alpha = match[4];
  if (alpha !== undefined) {
    const a = alpha.endsWith('%') ? parseFloat(alpha) / 100 : parseFloat(alpha);
    if (a !== 1) return value.trim();
  }
  return `#${hex2(+match[1])}${hex2(+match[2])}${hex2(+match[3])}`;
}

function colorTokens(value: string): string[] {
  return value.match(/#[0-9a-f]{3,8}\b|rgba?\([^)]*\)|hsla?\([^)]*\)/gi) ?? [];
}

interface SpanStyle {
  color?: string;
  background?: string;
  fontSize?: string;
  lineThrough: boolean;
  decorationColor?: string;
}

function readSpanStyle(styleText: string): SpanStyle {
  const d = parseDeclarations(styleText);
  const decoration = [d.get('text-decoration'), d.get('text-decoration-line')].filter(Boolean).join(' ');
  let decorationColor = d.get('text-decoration-color');
  if (!decorationColor && d.get('text-decoration')) decorationColor = colorTokens(d.get('text-decoration')!)[0];
  const color = d.get('color');
  const background = d.get('background-color');
  const transparent = (v?: string) => !v || /^(transparent|rgba\(\s*0[\s,]+0[\s,]+0[\s,/]+0\s*\))$/i.test(v);
  return {
    color: color ? normalizeColor(color) : undefined,
    background: transparent(background) ? undefined : normalizeColor(background!),
    fontSize: d.get('font-size'),
    lineThrough: /\bline-through\b/i.test(decoration),
    decorationColor: decorationColor && decorationColor !== 'currentcolor' ? normalizeColor(decorationColor) : undefined,
  };
}

function spanStyleText(style: SpanStyle): string | null {
  if (!style.color && !style.background && !style.fontSize && !style.lineThrough) return null;
  const parts: string[] = [];
  if (style.color) parts.push(`color:${style.color}`);
  else if (style.background) parts.push('color:#ffffff');
  if (style.background) parts.push(`background-color:${style.background}`);
  if (style.fontSize) parts.push(`font-size:${style.fontSize}`);
  if (style.lineThrough) {
    parts.push('text-decoration:line-through', 'text-decoration-thickness:2px');
    if (style.decorationColor) parts.push(`text-decoration-color:${style.decorationColor}`);
  }
  return parts.join(';');
}

const ASSET_PREFIXES = [/^asset:\/\/[^/]*\//i, /^https?:\/\/asset\.localhost\//i];

/** Absolute path of an asset-scheme display address, or null for any other address. */
export function pathFromDisplayAddress(src: string): string | null {
  for (const prefix of ASSET_PREFIXES) {
    const match = prefix.exec(src);
    if (match) {
      try {
        return decodeURIComponent(src.slice(match[0].length));
      } catch {
        return src.slice(match[0].length);
      }
    }
  }
  return null;
}

function markdownAddress(address: string): string {
  return /[\s()<>]/.test(address) ? `<${address.replace(/[<>]/g, (c) => encodeURIComponent(c))}>` : address;
}

const BLOCK_TAGS = new Set([
  'p', 'div', 'ul', 'ol', 'li', 'pre', 'blockquote', 'table', 'thead', 'tbody', 'tfoot', 'tr',
  'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'hr',
]);

// Verbatim text (code) is parked behind markers so the newline collapse and trimming never touch it.
const VERBATIM_OPEN = '\uE000';
const VERBATIM_CLOSE = '\uE001';

class Writer {
  chunks: string[] = [];
  verbatim: string[];
  /** The last characters written, so the line tests never join the whole output. */
  private tail = '';

  /** Whether what this writer writes first starts a line of the stored text. */
  private startsLine: boolean;

  constructor(verbatim: string[], startsLine = true) {
    this.verbatim = verbatim;
    this.startsLine = startsLine;
  }

  write(text: string) {
    if (!text) return;
    this.chunks.push(text);
    this.tail = (this.tail + text).slice(-2);
  }

  writeVerbatim(text: string) {
    this.verbatim.push(text);
    this.write(`${VERBATIM_OPEN}${this.verbatim.length - 1}${VERBATIM_CLOSE}`);
  }

  get text(): string {
    return this.chunks.join('');
  }

  get written(): boolean {
    return this.chunks.length > 0;
  }

  endsWith(suffix: string): boolean {
    return this.tail.endsWith(suffix);
  }

  get atLineStart(): boolean {
    return this.written ? this.tail.endsWith('\n') : this.startsLine;
  }

  get lastChar(): string {
    return this.tail.slice(-1);
  }

  ensureNewline() {
    if (this.written && !this.endsWith('\n')) this.write('\n');
  }

  /** A blank line before a block, unless at the start or already there. */
  blockBreak() {
    if (!this.written || this.endsWith('\n\n')) return;
    this.ensureNewline();
    this.write('\n');
  }

  /** The collapsed text with its verbatim parts put back. */
  finished(): string {
    return restoreVerbatim(collapse(this.text), this.verbatim);
  }
}

interface Context {
  inList: boolean;
}

function isCheckbox(node: Node): node is HTMLInputElement {
  return node instanceof Element && node.tagName.toLowerCase() === 'input' && (node.getAttribute('type') ?? '').toLowerCase() === 'checkbox';
}

function longestRun(text: string, char: string): number {
  let longest = 0;
  for (const match of text.matchAll(new RegExp(`${char === '`' ? '`' : '~'}+`, 'g'))) longest = Math.max(longest, match[0].length);
  return longest;
}

function serializeChildren(node: Node, out: Writer, ctx: Context) {
  for (const child of Array.from(node.childNodes)) serializeNode(child, out, ctx);
}

function isSourceWhitespace(node: Node): boolean {
  // Newlines between block elements come from the HTML's own layout, not from typing.
  const text = node.textContent ?? '';
  if (!/^\s*$/.test(text) || !text.includes('\n')) return false;
  const parent = node.parentElement?.tagName.toLowerCase();
  if (parent && ['ul', 'ol', 'table', 'thead', 'tbody', 'tfoot', 'tr', 'blockquote'].includes(parent)) return true;
  const isBlock = (n: Node | null) => n instanceof Element && BLOCK_TAGS.has(n.tagName.toLowerCase());
  return !node.previousSibling || !node.nextSibling || isBlock(node.previousSibling) || isBlock(node.nextSibling);
}

function serializeInline(node: Node, verbatim: string[]): string {
  const out = new Writer(verbatim);
  serializeChildren(node, out, { inList: true });
  return out.text;
}

function serializeTable(table: Element, out: Writer, verbatim: string[]) {
  const rows = Array.from(table.querySelectorAll('tr')).filter((tr) => tr.closest('table') === table);
  if (rows.length === 0) return;
  const cellsOf = (tr: Element) => Array.from(tr.children).filter((c) => /^t[hd]$/i.test(c.tagName));
  const columns = Math.max(...rows.map((tr) => cellsOf(tr).length));
  if (columns === 0) return;
  const cellText = (cell: Element | undefined) =>
    cell
      ? serializeInline(cell, verbatim)
          .replace(/^[ \t]+|[ \t]+$/g, '')
          .replace(/\n/g, '<br>')
          .replace(/\|/g, '\\|')
      : '';
  const line = (tr: Element) => {
    const cells = cellsOf(tr);
    return `| ${Array.from({ length: columns }, (_, i) => cellText(cells[i])).join(' | ')} |`;
  };
  const header = rows[0];
  const alignments = Array.from({ length: columns }, (_, i) => {
    const cell = cellsOf(header)[i];
    const align = (cell?.getAttribute('align') ?? parseDeclarations(cell?.getAttribute('style') ?? '').get('text-align') ?? '').toLowerCase();
    return align === 'center' ? ':---:' : align === 'right' ? '---:' : align === 'left' ? ':---' : '---';
  });
  out.blockBreak();
  out.write([line(header), `| ${alignments.join(' | ')} |`, ...rows.slice(1).map(line)].join('\n'));
  out.write('\n');
}

function serializeCodeBlock(pre: Element, out: Writer, ctx: Context) {
  const code = pre.querySelector('code');
  const language = /(?:^|\s)language-(\S+)/.exec(code?.getAttribute('class') ?? '')?.[1] ?? '';
  let text = (code ?? pre).textContent ?? '';
  if (text.endsWith('\n')) text = text.slice(0, -1);
  const fence = '`'.repeat(Math.max(3, longestRun(text, '`') + 1));
  if (ctx.inList) out.ensureNewline();
  else out.blockBreak();
  out.write(`${fence}${language}\n`);
  out.writeVerbatim(text);
  out.write(`\n${fence}\n`);
}

function serializeQuote(quote: Element, out: Writer, ctx: Context) {
  const inner = new Writer(out.verbatim);
  serializeChildren(quote, inner, { inList: false });
  const body = inner
    .finished()
    .split('\n')
    .map((line) => (line ? `> ${line}` : '>'))
    .join('\n');
  if (!ctx.inList) out.blockBreak();
  else out.ensureNewline();
  out.writeVerbatim(body);
  out.write('\n');
}

/** Whether a list directly follows an odd number of lists of its kind: its marker differs, or they would join. */
function alternateMarker(list: Element): boolean {
  let count = 0;
  for (let previous = list.previousElementSibling; previous?.tagName === list.tagName; previous = previous.previousElementSibling) count++;
  return count % 2 === 1;
}

function serializeListItem(li: Element, out: Writer) {
  const parent = li.parentElement;
  const ordered = parent?.tagName.toLowerCase() === 'ol';
  const alternate = parent ? alternateMarker(parent) : false;
  let marker = alternate ? '* ' : '- ';
  if (ordered) {
    const start = parseInt(parent!.getAttribute('start') ?? '', 10);
    const first = Array.from(parent!.children).find((c) => c.tagName.toLowerCase() === 'li') === li;
    const delimiter = alternate ? ')' : '.';
    marker = first && Number.isFinite(start) && start !== 1 ? `${start}${delimiter} ` : `1${delimiter} `;
  }
  out.ensureNewline();
  // A task item's box comes first, directly or inside its first paragraph.
  const holder = li.firstElementChild?.tagName.toLowerCase() === 'p' ? li.firstElementChild : li;
  const box = Array.from(holder.childNodes).find((n) => !(n.nodeType === Node.TEXT_NODE && !(n.textContent ?? '').trim()));
  let prefix = marker;
  if (box && isCheckbox(box)) prefix += box.hasAttribute('checked') || box.checked ? '[x] ' : '[ ] ';
  const inner = new Writer(out.verbatim);
  serializeChildren(li, inner, { inList: true });
  // The item's own lines (code, nested lists, quotes) are indented under its marker.
  const pad = ' '.repeat(marker.length);
  const body = inner
    .finished()
    .split('\n')
    .map((line, index) => (index === 0 || !line ? line : pad + line))
    .join('\n');
  out.write(prefix);
  out.writeVerbatim(body);
  out.write('\n');
}

/** The start of the text that follows a node in document order (a split text run continues there). */
function followingText(node: Node): string {
  let n: Node | null = node;
  while (n && !n.nextSibling) n = n.parentNode;
  n = n?.nextSibling ?? null;
  while (n) {
    if (n.nodeType === Node.TEXT_NODE && n.textContent) return n.textContent.slice(0, 64);
    if (n.firstChild) n = n.firstChild;
    else {
      while (n && !n.nextSibling) n = n.parentNode;
      n = n?.nextSibling ?? null;
    }
  }
  return '';
}

/** The first character shown after a node on its line: a newline at a break or a block's edge. */
function followingChar(node: Node): string {
  let n: Node | null = node;
  for (;;) {
    while (n && !n.nextSibling) {
      n = n.parentNode;
      if (!n || (n instanceof Element && BLOCK_TAGS.has(n.tagName.toLowerCase()))) return '\n';
    }
    if (!n) return '';
    n = n.nextSibling;
    // Descend to the first leaf of the next subtree.
    while (n) {
      if (n.nodeType === Node.TEXT_NODE) {
        if (n.textContent) return n.textContent[0];
        break;
      }
      if (!(n instanceof Element)) break;
      const tag = n.tagName.toLowerCase();
      if (tag === 'br' || BLOCK_TAGS.has(tag)) return '\n';
      if (n.classList.contains(RAW_CLASS)) return '<';
      if (tag === 'img' || !n.firstChild) break;
      n = n.firstChild;
    }
    if (!n) return '';
  }
}

/** Typed text escaped as one run with what follows it, so markup split across nodes is caught too. */
function escapeTextNode(node: Node, text: string): string {
  const tail = /(<|&[#a-z0-9]*)$/i.exec(text);
  if (!tail) return escapeTypedText(text);
  const next = followingText(node);
  const joined = escapeTypedText(tail[0] + next);
  const escapedTail = joined.startsWith('&lt;') ? '&lt;' + tail[0].slice(1) : joined.startsWith('&amp;') ? '&amp;' + tail[0].slice(1) : tail[0];
  return escapeTypedText(text.slice(0, tail.index)) + escapedTail;
}

const ASCII_PUNCTUATION = /[!-/:-@[-`{-~]/;
const WORD_CHAR = /[\p{L}\p{N}]/u;

/**
 * One line of typed text with what Markdown would read as markup escaped: emphasis, code, strike
 * and link brackets anywhere, a backslash that would escape what follows, an underscore at a word
 * edge, and at the start of a line the markers of headings, quotes, lists, rules and tables.
 */
function escapeMarkdownLine(line: string, lineStart: boolean, before: string, after: string): string {
  let text = line;
  if (lineStart) text = text.replace(/^[ \t]+/, ''); // would only indent, or open a code block
  let escaped = '';
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    const next = i + 1 < text.length ? text[i + 1] : after;
    // A backslash before a letter or digit is only itself; anywhere else it could escape what follows.
    if (c === '\\') escaped += WORD_CHAR.test(next) ? c : '\\\\';
    else if (c === '*' || c === '`' || c === '~' || c === '[' || c === ']') escaped += `\\${c}`;
    else if (c === '_') {
      const previous = i > 0 ? text[i - 1] : before;
      escaped += WORD_CHAR.test(previous) && WORD_CHAR.test(next) ? c : '\\_';
    } else escaped += c;
  }
  if (!lineStart) return escaped;
  if (/^[|:=\-][|:=\- \t]*$/.test(escaped) && /[=-]/.test(escaped)) return `\\${escaped}`; // rule, underline, table row
  return escaped
    .replace(/^(#{1,6}|[-+])(?=[ \t]|$)/, '\\$1')
    .replace(/^>/, '\\>')
    .replace(/^(\d{1,9})([.)])(?=[ \t]|$)/, '$1\\$2');
}

/** Typed text as stored Markdown: markup characters escaped, line by line. */
function escapeTypedRun(node: Node, text: string, out: Writer): string {
  const html = escapeTextNode(node, text);
  const after = followingChar(node);
  return html
    .split('\n')
    .map((line, index, lines) =>
      escapeMarkdownLine(line, index > 0 || out.atLineStart, index > 0 ? '' : out.lastChar, index < lines.length - 1 ? '\n' : after),
    )
    .join('\n');
}

const EMPHASIS_FAMILIES: Record<string, string> = { strong: 'strong, b', em: 'em, i', del: 's, strike, del' };

/**
 * Emphasis markers around an element's content, its edge spaces outside them so they still count.
 * Where the markers could not open or close there (against other markers, or punctuation inside
 * with anything but a space outside), the element's HTML form is written instead.
 */
function serializeEmphasis(element: Element, out: Writer, ctx: Context, marker: string, tag: string) {
  // Emphasis inside the same emphasis looks no different, and its markers would meet the outer ones.
  if (element.parentElement?.closest(EMPHASIS_FAMILIES[tag])) {
    serializeChildren(element, out, ctx);
    return;
  }
  const inner = new Writer(out.verbatim, false);
  serializeChildren(element, inner, ctx);
  const [, lead, body, trail] = /^(\s*)([\s\S]*?)(\s*)$/.exec(inner.text)!;
  if (!body) {
    out.write(inner.text);
    return;
  }
  out.write(lead);
  const before = out.lastChar;
  const after = trail ? ' ' : followingChar(element);
  const punctuation = (c: string) => ASCII_PUNCTUATION.test(c) || /[\uE000\uE001]/.test(c);
  // Markers meeting a nested element's own markers hold only when that element is all there is.
  const onlyChild = element.childNodes.length === 1 && element.firstChild instanceof Element;
  const meets = !onlyChild && (body[0] === marker[0] || body[body.length - 1] === marker[0]);
  const open = (c: string) => !c || /\s/.test(c);
  const ambiguous =
    meets || before === '*' || before === '~' || (punctuation(body[0]) && !open(before)) || (punctuation(body[body.length - 1]) && !open(after));
  out.write(ambiguous ? `<${tag}>${body}</${tag}>` : marker + body + marker);
  out.write(trail);
}

/** A link or picture title as written after its address. */
function titlePart(element: Element): string {
  const title = element.getAttribute('title');
  return title ? ` "${title.replace(/[\\"]/g, (c) => `\\${c}`)}"` : '';
}

const EMPHASIS_TAGS = new Set(['strong', 'b', 'em', 'i', 's', 'strike', 'del', 'u']);

function serializeNode(node: Node, out: Writer, ctx: Context): void {
  if (node.nodeType === Node.TEXT_NODE) {
    const text = node.textContent ?? '';
    if (!text || isSourceWhitespace(node)) return;
    // Blank text at the start of a line would only indent what follows.
    if (!text.trim() && out.endsWith('\n')) return;
    // Typed marker characters are parked too, so they can never be taken for a parked part.
    for (const piece of escapeTypedRun(node, text, out).split(/([\uE000\uE001])/)) {
      if (piece === VERBATIM_OPEN || piece === VERBATIM_CLOSE) out.writeVerbatim(piece);
      else out.write(piece);
    }
    return;
  }
  if (!(node instanceof Element)) return;
  const element = node;
  const tag = element.tagName.toLowerCase();
  const classes = element.classList;

  if (classes.contains('file-attachment-block')) {
    const path = element.getAttribute('data-path') ?? '';
    const name = element.getAttribute('data-filename') || path.split('/').pop() || 'file';
    out.write(`[${name}](${markdownAddress(path)})\n`);
    return;
  }

  if (classes.contains(RAW_CLASS)) {
    // Markup shown as text goes back exactly as it was read.
    const source = element.textContent ?? '';
    if (tag === 'div') {
      if (ctx.inList) out.ensureNewline();
      else out.blockBreak();
      out.writeVerbatim(source);
      out.write('\n');
    } else if (formatTag(source) || (out.atLineStart && CLOSED_BLOCK.test(source))) {
      // Moved where it would be read as markup (a tag now closed, a block opened at a line's
      // start), it is written escaped so that it stays the text it showed.
      out.write(escapeTypedRun(element, source, out));
    } else out.writeVerbatim(source);
    return;
  }

  // An emptied emphasis (its text deleted or replaced) would store bare markers, "****" even a rule.
  if (EMPHASIS_TAGS.has(tag) && !element.textContent && !element.querySelector('img, br, hr, .file-attachment-block')) return;

  switch (tag) {
    case 'script':
    case 'style':
    case 'template':
      return;
    case 'img': {
      let path = element.getAttribute('data-path') ?? '';
      const src = element.getAttribute('src') ?? '';
      if (!path) path = pathFromDisplayAddress(src) ?? '';
      const alt = element.getAttribute('data-alt') ?? element.getAttribute('alt') ?? '';
      const parsed = parseInt(element.getAttribute('data-width') ?? '', 10);
      const width = Number.isFinite(parsed) ? parsed : 100;
      if (path) {
        if (width !== 100) out.write(`\n${pictureHtml(path, alt, width)}\n`);
        else out.write(`![${alt}](${markdownAddress(path)}${titlePart(element)})\n`);
      } else if (src && !/^blob:/i.test(src)) {
        // A blob: address dies with the page, so it is never stored.
        out.write(`![${alt}](${markdownAddress(src)}${titlePart(element)})\n`);
      }
      return;
    }
    case 'br': {
      // A picture or file link already ends its line.
      let previous = element.previousSibling;
      while (previous && previous.nodeType === Node.TEXT_NODE && !(previous.textContent ?? '').trim()) previous = previous.previousSibling;
      const endsLine =
        previous instanceof Element &&
        (previous.tagName.toLowerCase() === 'img' || previous.classList.contains('file-attachment-block'));
      // A break ending its block shows no line of its own.
      let following = element.nextSibling;
      while (following && following.nodeType === Node.TEXT_NODE && !(following.textContent ?? '').trim()) following = following.nextSibling;
      const parentTag = element.parentElement?.tagName.toLowerCase() ?? '';
      const endsBlock = !following && previous !== null && BLOCK_TAGS.has(parentTag) && parentTag !== 'pre';
      // A break starting a line (a second one in a row, or one opening its block) is written as the
      // break form: a blank line would end the paragraph, a newline opening it would be trimmed.
      if (!endsLine && !endsBlock) out.write(out.atLineStart && !['', '\n'].includes(followingChar(element)) ? '<br>' : '\n');
      return;
    }
    case 'hr': {
      const d = parseDeclarations(storedStyleText(element));
      const firstColor = (value?: string) => (value ? colorTokens(value)[0] ?? value.split(/\s+/)[0] : undefined);
      const color = normalizeColor(firstColor(d.get('border-color')) ?? firstColor(d.get('border-top-color')) ?? '');
      if (/^#[0-9a-f]{6}$/i.test(color)) out.write(`\n${ruleHtml(color)}\n`);
      else out.write('\n---\n');
      return;
    }
    case 'mark':
      serializeChildren(element, out, ctx);
      return;
    case 'span': {
      const styleText = spanStyleText(readSpanStyle(storedStyleText(element)));
      if (styleText === null) {
        serializeChildren(element, out, ctx);
        return;
      }
      out.write(`<span style="${styleText}">`);
      serializeChildren(element, out, ctx);
      out.write('</span>');
      return;
    }
    case 'p':
    case 'div':
      if (!ctx.inList && out.written) {
        out.ensureNewline();
        out.write('\n');
      }
      serializeChildren(element, out, ctx);
      if (!ctx.inList) out.write('\n');
      else if (element.nextSibling) out.write('\n');
      return;
    case 'h1':
    case 'h2':
    case 'h3':
    case 'h4':
    case 'h5':
    case 'h6': {
      if (!ctx.inList) out.blockBreak();
      else out.ensureNewline();
      out.write(`${'#'.repeat(Number(tag[1]))} `);
      const inner = new Writer(out.verbatim);
      serializeChildren(element, inner, { ...ctx, inList: true });
      // A heading is one line: its breaks are written as the break form, as in table cells.
      // Closing hashes would be read as the heading's end markers.
      out.write(inner.text.trim().replace(/\n/g, '<br>').replace(/(^|[ \t])(#+)$/, '$1\\$2'));
      out.write('\n');
      return;
    }
    case 'strong':
    case 'b':
      serializeEmphasis(element, out, ctx, '**', 'strong');
      return;
    case 'em':
    case 'i':
      serializeEmphasis(element, out, ctx, '*', 'em');
      return;
    case 'u':
      out.write('<u>');
      serializeChildren(element, out, ctx);
      out.write('</u>');
      return;
    case 's':
    case 'strike':
    case 'del':
      serializeEmphasis(element, out, ctx, '~~', 'del');
      return;
    case 'li':
      serializeListItem(element, out);
      return;
    case 'ul':
    case 'ol':
      if (!ctx.inList) out.blockBreak();
      else out.ensureNewline();
      serializeChildren(element, out, { ...ctx, inList: true });
      return;
    case 'input':
      return; // a task box is written by its list item
    case 'pre':
      serializeCodeBlock(element, out, ctx);
      return;
    case 'code': {
      const text = element.textContent ?? '';
      const fence = '`'.repeat(longestRun(text, '`') + 1);
      const pad = text.startsWith('`') || text.endsWith('`') ? ' ' : '';
      out.write(fence + pad);
      out.writeVerbatim(text);
      out.write(pad + fence);
      return;
    }
    case 'blockquote':
      serializeQuote(element, out, ctx);
      return;
    case 'table':
      serializeTable(element, out, out.verbatim);
      return;
    case 'a': {
      if (classes.contains('file-attachment-link')) {
        serializeChildren(element, out, ctx);
        return;
      }
      const address = element.getAttribute('data-href') || element.getAttribute('href') || '';
      if (/^(http|mailto:)/i.test(address) || classes.contains('editor-link')) {
        out.write('[');
        serializeChildren(element, out, ctx);
        out.write(`](${markdownAddress(address)}${titlePart(element)})`);
      } else serializeChildren(element, out, ctx);
      return;
    }
    default:
      serializeChildren(element, out, ctx);
  }
}

const VERBATIM_MARK = new RegExp(`${VERBATIM_OPEN}(\\d+)${VERBATIM_CLOSE}`, 'g');

function restoreVerbatim(text: string, verbatim: string[]): string {
  // Every parked part is already complete text (inner writers restore their own), so one pass does.
  return text.replace(VERBATIM_MARK, (_, index: string) => verbatim[Number(index)]);
}

function collapse(text: string): string {
  // Spaces ending a line are never shown, so they are not kept either.
  return text.replace(/[ \t]+\n/g, '\n').replace(/\n{3,}/g, '\n\n').trim();
}

/** The editing surface (its HTML, or the surface itself) back to the stored Markdown. */
export function serializeDocumentHtml(html: string | ParentNode): string {
  let root: ParentNode;
  if (typeof html === 'string') {
    const template = document.createElement('template');
    template.innerHTML = html;
    root = template.content;
  } else root = html;
  const verbatim: string[] = [];
  const out = new Writer(verbatim);
  serializeChildren(root, out, { inList: false });
  return out.finished();
}
