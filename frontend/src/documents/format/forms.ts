// The format's forms: each structure of the note model with its whole mapping, defined once: the
// surface elements that show it (and the classes, attributes and declarations they may carry, which
// is all the sanitiser admits), how it is written in the stored text and on the surface, and how the
// readers know it again there. The four conversions take every form's spelling from here.
import { escapeAllHtml, escapeAttribute, escapeHtmlText } from './htmlText';
import type { Attachment, Mark, Picture } from './model';

export const PICTURE_PLACEHOLDER = 'PLACEHOLDER:';
export const RULE_COLOR = '#333333';
export const RAW_CLASS = 'file-preview-raw';
export const FIND_CLASS = 'file-preview-find-highlight';
export const FIND_ACTIVE_CLASS = 'file-preview-find-active';
export const SPAN_STYLES = [
  'color', 'background-color', 'font-size', 'line-height', 'text-decoration', 'text-decoration-line', 'text-decoration-color',
  'text-decoration-thickness',
];

// ---------------------------------------------------------------------------------------------
// Declarations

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

export function colorTokens(value: string): string[] {
  return value.match(/#[0-9a-f]{3,8}\b|rgba?\([^)]*\)|hsla?\([^)]*\)/gi) ?? [];
}

/**
 * A span's declarations in the stored spelling: text colour (in front of a lone background, the
 * colour the text shows there, white by default), background, size, then a strike with its thickness and colour. Null when the span
 * holds none of them.
 */
export function spanStyleText(styleText: string, shownColor?: string): string | null {
  const d = parseDeclarations(styleText);
  const decoration = [d.get('text-decoration'), d.get('text-decoration-line')].filter(Boolean).join(' ');
  let decorationColor = d.get('text-decoration-color');
  if (!decorationColor && d.get('text-decoration')) decorationColor = colorTokens(d.get('text-decoration')!)[0];
  const rawColor = d.get('color');
  const rawBackground = d.get('background-color');
  const transparent = (v?: string) => !v || /^(transparent|rgba\(\s*0[\s,]+0[\s,]+0[\s,/]+0\s*\))$/i.test(v);
  const color = rawColor ? normalizeColor(rawColor) : undefined;
  const background = transparent(rawBackground) ? undefined : normalizeColor(rawBackground!);
  const fontSize = d.get('font-size');
  const lineThrough = /\bline-through\b/i.test(decoration);
  const strikeColor = decorationColor && decorationColor !== 'currentcolor' ? normalizeColor(decorationColor) : undefined;
  if (!color && !background && !fontSize && !lineThrough) return null;
  const parts: string[] = [];
  if (color) parts.push(`color:${color}`);
  else if (background) parts.push(`color:${shownColor || '#ffffff'}`);
  if (background) parts.push(`background-color:${background}`);
  if (fontSize) parts.push(`font-size:${fontSize}`);
  if (lineThrough) {
    parts.push('text-decoration:line-through', 'text-decoration-thickness:2px');
    if (strikeColor) parts.push(`text-decoration-color:${strikeColor}`);
  }
  return parts.join(';');
}

/** The colour a rule's style gives it, as six-digit hex, or null. */
export function ruleColor(styleText: string): string | null {
  const d = parseDeclarations(styleText);
  const first = (value?: string) => (value ? colorTokens(value)[0] ?? value.split(/\s+/)[0] : undefined);
  const color = normalizeColor(first(d.get('border-color')) ?? first(d.get('border-top-color')) ?? '');
  return /^#[0-9a-f]{6}$/i.test(color) ? color : null;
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

// ---------------------------------------------------------------------------------------------
// Pieces of the stored text

const ENTITY_AFTER_AMPERSAND = /&(?=(?:#\d+|#x[0-9a-f]+|[a-z][a-z0-9]*);)/gi;

/** An `&` that would start a character reference, written `&amp;`. */
export const escapeEntities = (text: string) => text.replace(ENTITY_AFTER_AMPERSAND, '&amp;');

/** An address as written inside a link's or picture's parentheses. */
export function markdownAddress(address: string): string {
  // Every backslash doubled: one before punctuation (or the closing parenthesis) would escape it.
  const escaped = escapeEntities(address).replace(/\\/g, '\\\\');
  return /[\s()<>]/.test(escaped) ? `<${escaped.replace(/[<>]/g, (c) => `\\${c}`)}>` : escaped;
}

export const titlePart = (title: string) => (title ? ` "${escapeEntities(title).replace(/[\\"]/g, (c) => `\\${c}`)}"` : '');

/**
 * A picture's alt text between its brackets. The reader takes it as written, apart from escaped
 * brackets and character references: brackets are escaped, an `&` that would start a reference is
 * written `&amp;`, and a backslash that would escape the closing bracket (or, in a table cell, a
 * pipe) is written as its reference.
 */
function pictureAlt(alt: string): string {
  return escapeEntities(alt)
    .replace(/\\(?=$|\|)/g, '&#92;')
    .replace(/[[\]]/g, (c) => `\\${c}`);
}

// A code span as the reader finds it inside a link's text.
const LABEL_CODE = /^(`+)([^`]|[^`][\s\S]*?[^`])\1(?!`)/;

/**
 * A link's text as written between its brackets: it stands as it was read (references decoded),
 * its brackets escaped, since the reader takes escaped brackets as brackets before reading the
 * text, except inside a code span, which it leaves as it is.
 */
function linkLabel(text: string): string {
  // A backslash closing the text would escape the closing bracket: its reference is read as it.
  text = escapeEntities(text).replace(/\\$/, '&#92;');
  let out = '';
  for (let i = 0; i < text.length; i++) {
    const code = text[i] === '`' ? LABEL_CODE.exec(text.slice(i)) : null;
    if (code) {
      out += code[0];
      i += code[0].length - 1;
    } else out += text[i] === '[' || text[i] === ']' ? `\\${text[i]}` : text[i];
  }
  return out;
}

/** A tag the stored text holds as the writer wrote it: its end may be ` />`, `/>` or `>`. */
const sameTag = (tag: string, written: string) => tag.replace(/ ?\/?>$/, '') === written.replace(/ ?\/?>$/, '');

/** The double-quoted attributes of one tag, values as written. */
function attributesOf(tag: string): Map<string, string> {
  const found = new Map<string, string>();
  for (const match of tag.matchAll(/\s([a-z][a-z0-9-]*)="([^"]*)"/gi)) if (!found.has(match[1])) found.set(match[1], match[2]);
  return found;
}

// ---------------------------------------------------------------------------------------------
// The forms

export interface Form {
  form: string;
  /** The surface elements that show it; the first is the one the surface is written with. */
  tags: string[];
  classes?: string[];
  attributes?: string[];
  /** Declarations the element's style may hold. */
  styles?: string[];
}

/** Strong, em, strike and underline: a mark with no value. */
export interface EmphasisForm extends Form {
  mark: 'strong' | 'em' | 'strike' | 'underline';
  /** Markdown's markers for it, where Markdown has the structure. */
  markers: string | null;
  /** The tag the stored text holds where the markers would not hold (always, without markers). */
  stored: string;
  /** The lexer's token for the markers. */
  token: string | null;
}

export const EMPHASES: EmphasisForm[] = [
  { form: 'strong', mark: 'strong', tags: ['strong', 'b'], markers: '**', stored: 'strong', token: 'strong' },
  { form: 'em', mark: 'em', tags: ['em', 'i'], markers: '*', stored: 'em', token: 'em' },
  { form: 'strike', mark: 'strike', tags: ['del', 's', 'strike'], markers: '~~', stored: 'del', token: 'del' },
  { form: 'underline', mark: 'underline', tags: ['u'], markers: null, stored: 'u', token: null },
];

/** The emphasis a token of the lexer stands for, if any. */
export const emphasisOfToken = (type: string) => EMPHASES.find((e) => e.token === type);

export const emphasisOf = (mark: Mark['type']) => EMPHASES.find((e) => e.mark === mark);
/** The emphasis a surface element shows, if any. */
export const emphasisOfElement = (tag: string) => EMPHASES.find((e) => e.tags.includes(tag));

// The sizes the engine draws for `font size` 1 to 7.
const FONT_SIZES: Record<number, string> = { 1: '10px', 2: '13px', 3: '16px', 4: '18px', 5: '24px', 6: '32px', 7: '48px' };

/** Colour, highlight, size and coloured strike: a span whose declarations are in the stored spelling. */
export const SPAN = {
  form: 'span',
  tags: ['span'],
  styles: SPAN_STYLES,
  html: (style: string) => [`<span style="${escapeAttribute(style)}">`, '</span>'] as const,
  // Read back only when already in the stored spelling, so written as it stands.
  markdown: (style: string) => [`<span style="${style}">`, '</span>'] as const,
  /** The mark of a stored opening tag exactly as `markdown` writes it, or null. */
  fromStored(tag: string): Mark | null {
    const style = /^<span style="([^"]*)">$/.exec(tag)?.[1];
    return style && spanStyleText(style) === style ? { type: 'span', style } : null;
  },
  closes: (tag: string) => tag === '</span>',
  /** Elements the engine makes for the same marks, never drawn: its colour and size commands' `font`. */
  engineTags: ['font'],
  /**
   * The mark a span (or the engine's `font` with its colour or size) shows, given its declarations
   * and the colour of the text around it.
   */
  fromElement(element: Element, styleText: string, shownColor?: string): Mark | null {
    let declarations = styleText;
    if (element.localName === 'font') {
      const color = element.getAttribute('color');
      const size = FONT_SIZES[Number(element.getAttribute('size'))];
      declarations = `${color ? `color:${color};` : ''}${size ? `font-size:${size};` : ''}${styleText}`;
    }
    const style = spanStyleText(declarations, shownColor);
    return style === null ? null : { type: 'span', style };
  },
};

/** A stored format tag that opens or closes a mark, or stands alone, exactly as the writer writes it. */
export type StoredTag = { kind: 'open'; mark: Mark } | { kind: 'close'; mark: Mark['type'] } | { kind: 'break' } | { kind: 'picture'; picture: Picture } | { kind: 'rule'; color: string } | null;

/** What a tag of the stored text is; `decode` turns its attribute values into text. */
export function storedTag(tag: string, decode: (text: string) => string): StoredTag {
  const paired = /^<(\/?)([a-z]+)>$/.exec(tag);
  const emphasis = paired && EMPHASES.find((e) => e.stored === paired[2]);
  if (emphasis) return paired![1] ? { kind: 'close', mark: emphasis.mark } : { kind: 'open', mark: { type: emphasis.mark } as Mark };
  if (SPAN.closes(tag)) return { kind: 'close', mark: 'span' };
  const span = SPAN.fromStored(tag);
  if (span) return { kind: 'open', mark: span };
  if (BREAK.reads(tag)) return { kind: 'break' };
  const picture = PICTURE.fromStored(tag, decode);
  if (picture) return { kind: 'picture', picture };
  const color = RULE.fromStored(tag);
  if (color) return { kind: 'rule', color };
  return null;
}

/** Whether a piece of raw HTML is a lone format tag, which a save keeps as text. */
export function isLoneFormatTag(source: string): boolean {
  const tag = storedTag(source, (text) => text);
  return tag?.kind === 'open' || tag?.kind === 'close';
}

/** Raw HTML: kept verbatim, shown as its source in a chip nobody edits. */
export const RAW = {
  form: 'raw HTML',
  tags: ['span', 'div'],
  classes: [RAW_CLASS],
  attributes: ['contenteditable'],
  /** A chip of its own line for an HTML block, inline for a tag in a sentence. */
  surface: (source: string, block: boolean) => {
    const tag = block ? 'div' : 'span';
    return `<${tag} class="${RAW_CLASS}" contenteditable="false">${escapeAllHtml(source)}</${tag}>`;
  },
  isElement: (element: Element) => ` ${element.getAttribute('class') ?? ''} `.includes(` ${RAW_CLASS} `),
};

export const BREAK = {
  form: 'line break',
  tags: ['br'],
  html: '<br>',
  reads: (tag: string) => /^<br\s*\/?>$/i.test(tag),
};

/** A web or mail link; any other address is a file link. */
export const LINK = {
  form: 'link',
  tags: ['a'],
  classes: ['editor-link'],
  attributes: ['href', 'data-href', 'title', 'contenteditable'],
  isWeb: (address: string) => /^(https?:\/\/|mailto:)/i.test(address),
  html(href: string, title: string): [string, string] {
    const a = escapeAttribute(href);
    const t = title ? ` title="${escapeAttribute(title)}"` : '';
    return [`<a href="${a}" data-href="${a}" class="editor-link" contenteditable="false"${t}>`, '</a>'];
  },
  markdown: (href: string, title: string): [string, string] => ['[', `](${markdownAddress(href)}${titlePart(title)})`],
  /** The link an `a` element shows, or null (a file link's own anchor, an in-page anchor). */
  fromElement(element: Element): Mark | null {
    const href = element.getAttribute('data-href') || element.getAttribute('href') || '';
    const classes = ` ${element.getAttribute('class') ?? ''} `;
    if (classes.includes(' file-attachment-link ')) return null;
    if (!/^(http|mailto:)/i.test(href) && !classes.includes(' editor-link ')) return null;
    return { type: 'link', href, title: element.getAttribute('title') ?? '' };
  },
};

export const isWebLink = LINK.isWeb;

/**
 * The picture element: stored (src the placeholder, width other than 100), rendered, and inserted
 * (src the display address).
 */
export function pictureHtml(src: string, path: string, alt: string, width: number, title = ''): string {
  const a = escapeAttribute(alt);
  const t = title ? ` title="${escapeAttribute(title)}"` : '';
  return (
    `<img src="${escapeAttribute(src)}" data-path="${escapeAttribute(path)}" data-alt="${a}" data-width="${width}" ` +
    `alt="${a}" style="max-width:100%;width:${width}%;"${t} />`
  );
}

const storedPictureHtml = (path: string, alt: string, width: number) => pictureHtml(PICTURE_PLACEHOLDER + path, path, alt, width);

export const isWebPicture = (address: string) => /^(data:|http)/i.test(address);

export const PICTURE = {
  form: 'picture',
  tags: ['img'],
  attributes: ['src', 'alt', 'title', 'data-path', 'data-alt', 'data-width'],
  styles: ['max-width', 'width'],
  /** A product picture at another width than full is stored as its element; every other one in Markdown. */
  markdown(picture: Picture): string {
    if (picture.width !== 100 && !isWebPicture(picture.path)) return storedPictureHtml(picture.path, picture.alt, picture.width);
    return `![${pictureAlt(picture.alt)}](${markdownAddress(picture.path)}${titlePart(picture.title)})`;
  },
  /** The picture of a stored element exactly as `markdown` writes it, or null. */
  fromStored(tag: string, decode: (text: string) => string): Picture | null {
    if (!tag.startsWith('<img ')) return null;
    const attributes = attributesOf(tag);
    const path = decode(attributes.get('data-path') ?? '');
    const alt = decode(attributes.get('data-alt') ?? '');
    const width = Number(attributes.get('data-width'));
    if (!/^\d+$/.test(attributes.get('data-width') ?? '') || !sameTag(tag, storedPictureHtml(path, alt, width))) return null;
    return { type: 'picture', path, alt, width, title: '' };
  },
  surface(picture: Picture): string {
    if (!isWebPicture(picture.path)) return pictureHtml(PICTURE_PLACEHOLDER + picture.path, picture.path, picture.alt, picture.width, picture.title);
    const title = picture.title ? ` title="${escapeAttribute(picture.title)}"` : '';
    return `<img src="${escapeAttribute(picture.path)}" alt="${escapeAttribute(picture.alt)}"${title}>`;
  },
  /** The picture an `img` element shows; null for a blob: address, which dies with the page and is never stored. */
  fromElement(element: Element): Picture | null {
    const src = element.getAttribute('src') ?? '';
    const path = element.getAttribute('data-path') || pathFromDisplayAddress(src) || (/^blob:/i.test(src) ? '' : src);
    if (!path) return null;
    const alt = element.getAttribute('data-alt') ?? element.getAttribute('alt') ?? '';
    const parsed = parseInt(element.getAttribute('data-width') ?? '', 10);
    const width = Number.isFinite(parsed) && parsed > 0 ? parsed : 100;
    return { type: 'picture', path, alt, width, title: element.getAttribute('title') ?? '' };
  },
};

export function ruleHtml(color: string): string {
  return `<hr class="file-preview-hr" style="border-color:${color};border-top-color:${color}" />`;
}

export const RULE = {
  form: 'rule',
  tags: ['hr'],
  classes: ['file-preview-hr'],
  styles: ['border-color', 'border-top-color'],
  /** Stored and drawn alike. */
  html: ruleHtml,
  /** The colour of a stored rule exactly as `html` writes it, or null. */
  fromStored(tag: string): string | null {
    const color = /^<hr class="file-preview-hr" style="border-color:(#[0-9a-fA-F]{6});/.exec(tag)?.[1];
    return color && sameTag(tag, ruleHtml(color)) ? color : null;
  },
  /** A rule on the surface is always coloured: one the engine put in without its colour is the rule of the rule button. */
  fromStyle: (styleText: string) => ruleColor(styleText) ?? RULE_COLOR,
};

/** The shown name of a file link: its text, else the address's last segment, else the address. */
export const attachmentName = (path: string, text: string) => text || path.split('/').pop() || path;

export function attachmentBlockHtml(path: string, text: string, title = ''): string {
  const p = escapeAttribute(path);
  const name = attachmentName(path, text);
  // The written text is kept beside the shown name when they differ.
  const written = name === text ? '' : ` data-text="${escapeAttribute(text)}"`;
  const t = title ? ` title="${escapeAttribute(title)}"` : '';
  return (
    `<div class="file-attachment-block" contenteditable="false" data-path="${p}" data-filename="${escapeAttribute(name)}"${written}${t}>` +
    `<a href="#" class="file-attachment-link" data-path="${p}">${escapeHtmlText(name)}</a></div>`
  );
}

export const ATTACHMENT = {
  form: 'attachment',
  tags: ['div', 'span', 'a'],
  // The icon is the block's own (its style draws it); an icon element in older or pasted HTML is let through and read as nothing.
  classes: ['file-attachment-block', 'file-attachment-icon', 'file-attachment-link'],
  attributes: ['contenteditable', 'data-path', 'data-filename', 'data-text', 'href', 'title'],
  markdown: (a: Attachment) => `[${linkLabel(a.text)}](${markdownAddress(a.path)}${titlePart(a.title)})`,
  surface: (a: Attachment) => attachmentBlockHtml(a.path, a.text, a.title),
  isElement: (element: Element) => ` ${element.getAttribute('class') ?? ''} `.includes(' file-attachment-block '),
  fromElement(element: Element): Attachment {
    const path = element.getAttribute('data-path') ?? '';
    const text = element.getAttribute('data-text') ?? element.getAttribute('data-filename') ?? attachmentName(path, '');
    return { type: 'attachment', path, text, title: element.getAttribute('title') ?? '' };
  },
};

/** The surface's HTML around a mark's content. */
export function markSurface(mark: Mark): readonly [string, string] {
  if (mark.type === 'span') return SPAN.html(mark.style);
  if (mark.type === 'link') return LINK.html(mark.href, mark.title);
  const tag = emphasisOf(mark.type)!.tags[0];
  return [`<${tag}>`, `</${tag}>`];
}

/** The stored text around a mark's content; `tags` asks for emphasis in its tag form. */
export function markMarkdown(mark: Mark, tags: boolean): readonly [string, string] {
  if (mark.type === 'span') return SPAN.markdown(mark.style);
  if (mark.type === 'link') return LINK.markdown(mark.href, mark.title);
  const emphasis = emphasisOf(mark.type)!;
  if (emphasis.markers && !tags) return [emphasis.markers, emphasis.markers];
  return [`<${emphasis.stored}>`, `</${emphasis.stored}>`];
}

/** The mark a surface element shows by its tag alone (emphasis), or null. */
export function markOfElement(element: Element): Mark | null {
  const emphasis = emphasisOfElement(element.localName);
  return emphasis ? ({ type: emphasis.mark } as Mark) : null;
}

export const FORMS: Form[] = [
  { form: 'paragraph', tags: ['p', 'div'] },
  { form: 'heading', tags: ['h1', 'h2', 'h3', 'h4', 'h5', 'h6'] },
  { form: 'quote', tags: ['blockquote'] },
  { form: 'list', tags: ['ul', 'ol'], attributes: ['start'] },
  { form: 'list item', tags: ['li'] },
  { form: 'task box', tags: ['input'], attributes: ['type', 'checked', 'disabled'] },
  // The info string beyond the language word rides on the block.
  { form: 'code block', tags: ['pre', 'code'], classes: ['language-*'], attributes: ['data-info'] },
  { form: 'table', tags: ['table', 'thead', 'tbody', 'tr', 'th', 'td'], attributes: ['align'] },
  RULE,
  RAW,
  PICTURE,
  ATTACHMENT,
  ...EMPHASES,
  SPAN,
  LINK,
  { form: 'code span', tags: ['code'] },
  BREAK,
  { form: 'find match', tags: ['mark'], classes: [FIND_CLASS, FIND_ACTIVE_CLASS] },
];

