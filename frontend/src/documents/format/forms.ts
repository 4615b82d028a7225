// The format's forms: each structure of the note model with the surface elements that show it, and
// the classes, attributes and declarations those elements may carry. The sanitiser admits exactly
// this table; the writers below spell the editor's own HTML forms once.
import { escapeAttribute, escapeHtmlText } from './htmlText';

export interface Form {
  form: string;
  tags: string[];
  classes?: string[];
  attributes?: string[];
  /** Declarations the element's style may hold. */
  styles?: string[];
}

export const PICTURE_PLACEHOLDER = 'PLACEHOLDER:';
export const RULE_COLOR = '#333333';
export const RAW_CLASS = 'file-preview-raw';
export const FIND_CLASS = 'file-preview-find-highlight';
export const FIND_ACTIVE_CLASS = 'file-preview-find-active';
export const SPAN_STYLES = [
  'color', 'background-color', 'font-size', 'line-height', 'text-decoration', 'text-decoration-line', 'text-decoration-color',
  'text-decoration-thickness',
];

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
  { form: 'rule', tags: ['hr'], classes: ['file-preview-hr'], styles: ['border-color', 'border-top-color'] },
  { form: 'raw HTML', tags: ['span', 'div'], classes: [RAW_CLASS], attributes: ['contenteditable'] },
  {
    form: 'picture',
    tags: ['img'],
    attributes: ['src', 'alt', 'title', 'data-path', 'data-alt', 'data-width'],
    styles: ['max-width', 'width'],
  },
  {
    form: 'attachment',
    tags: ['div', 'span', 'a'],
    classes: ['file-attachment-block', 'file-attachment-icon', 'file-attachment-link'],
    attributes: ['contenteditable', 'data-path', 'data-filename', 'data-text', 'href', 'title'],
  },
  { form: 'strong', tags: ['strong', 'b'] },
  { form: 'em', tags: ['em', 'i'] },
  { form: 'underline', tags: ['u'] },
  { form: 'strike', tags: ['s', 'strike', 'del'] },
  { form: 'span', tags: ['span'], styles: SPAN_STYLES },
  { form: 'link', tags: ['a'], classes: ['editor-link'], attributes: ['href', 'data-href', 'title', 'contenteditable'] },
  { form: 'code span', tags: ['code'] },
  { form: 'line break', tags: ['br'] },
  { form: 'find match', tags: ['mark'], classes: [FIND_CLASS, FIND_ACTIVE_CLASS] },
];

// ---------------------------------------------------------------------------------------------
// The editor's own HTML forms

export function ruleHtml(color: string): string {
  return `<hr class="file-preview-hr" style="border-color:${color};border-top-color:${color}" />`;
}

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

export const storedPictureHtml = (path: string, alt: string, width: number) =>
  pictureHtml(PICTURE_PLACEHOLDER + path, path, alt, width);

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
    `<span class="file-attachment-icon">📄</span>` +
    `<a href="#" class="file-attachment-link" data-path="${p}">${escapeHtmlText(name)}</a></div>`
  );
}

export function isWebLink(address: string): boolean {
  return /^(https?:\/\/|mailto:)/i.test(address);
}

export const isWebPicture = (address: string) => /^(data:|http)/i.test(address);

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
