// What may reach the editing surface: the standard Markdown output plus the document format's own
// forms and attributes. No scripts, frames, forms, event attributes or javascript: targets; style
// only with the format's declarations; pictures never from blob: addresses.
import DOMPurify from 'dompurify';
import { FORMS } from './format/forms';

// Everything the format's forms use, and nothing else.
const ALLOWED_TAGS = [...new Set(FORMS.flatMap((form) => form.tags))];
const ALLOWED_ATTR = [...new Set(['class', 'style', ...FORMS.flatMap((form) => form.attributes ?? [])])];
const FORMAT_CLASSES = new Set(FORMS.flatMap((form) => form.classes ?? []).filter((c) => !c.endsWith('*')));
// Class families ("language-*"), each on the tags of its form, the rest of the name a plain word.
const CLASS_FAMILIES = FORMS.flatMap((form) =>
  (form.classes ?? []).filter((c) => c.endsWith('*')).map((c) => ({ tags: form.tags, prefix: c.slice(0, -1) })),
);
const inFamily = (tag: string, name: string) =>
  CLASS_FAMILIES.some((f) => f.tags.includes(tag) && name.startsWith(f.prefix) && /^[\w+#.-]+$/.test(name.slice(f.prefix.length)));

/** Declarations each element may carry. */
const STYLE_PROPERTIES: Record<string, string[]> = {};
for (const form of FORMS) {
  for (const tag of form.styles ? form.tags : []) STYLE_PROPERTIES[tag] = [...(STYLE_PROPERTIES[tag] ?? []), ...form.styles!];
}

// Attributes that hold text (names, paths, titles), never an address the page follows.
const TEXT_ATTR = ['data-path', 'data-alt', 'data-filename', 'data-text', 'data-info', 'data-width', 'title', 'alt'];

// Colours, lengths, percentages and keywords; no url(), no expressions, no escapes.
const SAFE_VALUE = /^(?:[#a-z0-9.%\s,-]|(?:rgba?|hsla?)\([\d.%\s,/]*\))+$/i;

// http(s), mailto, asset-scheme pictures, the format's picture placeholder, in-page and relative addresses.
const ALLOWED_URI = /^(?:(?:https?|mailto|asset|PLACEHOLDER):|#|[^a-z]|[a-z+.-]+(?:[^a-z+.\-:]|$))/i;

function reduceStyle(tag: string, styleText: string): string {
  const allowed = STYLE_PROPERTIES[tag];
  if (!allowed) return '';
  const kept: string[] = [];
  for (const piece of styleText.split(';')) {
    const colon = piece.indexOf(':');
    if (colon <= 0) continue;
    const name = piece.slice(0, colon).trim().toLowerCase();
    const value = piece.slice(colon + 1).trim();
    if (allowed.includes(name) && value && SAFE_VALUE.test(value)) kept.push(`${name}:${value}`);
  }
  return kept.join(';');
}

type Purifier = ReturnType<typeof DOMPurify>;
// One answering text, one answering the sanitised nodes themselves.
const purifiers: { text: Purifier | null; nodes: Purifier | null } = { text: null, nodes: null };

function documentPurifier(answer: 'text' | 'nodes'): Purifier {
  const made = purifiers[answer];
  if (made) return made;
  const instance = DOMPurify(window);
  instance.addHook('uponSanitizeAttribute', (node, data) => {
    const tag = node.nodeName.toLowerCase();
    const name = data.attrName;
    if (name === 'style') {
      const reduced = reduceStyle(tag, data.attrValue);
      if (reduced) data.attrValue = reduced;
      else data.keepAttr = false;
    } else if (name === 'class') {
      const classes = data.attrValue
        .split(/\s+/)
        .filter((c) => FORMAT_CLASSES.has(c) || inFamily(tag, c));
      if (classes.length) data.attrValue = classes.join(' ');
      else data.keepAttr = false;
    } else if (name === 'contenteditable') {
      if (data.attrValue !== 'false') data.keepAttr = false;
    } else if (name === 'src') {
      if (/^\s*blob:/i.test(data.attrValue)) data.keepAttr = false;
    } else if (name === 'href') {
      if (/^\s*data:/i.test(data.attrValue)) data.keepAttr = false;
    } else if (['type', 'checked', 'disabled'].includes(name) && tag !== 'input') {
      data.keepAttr = false;
    }
  });
  instance.addHook('afterSanitizeAttributes', (node) => {
    // The only input a document holds is a task item's box, and it is never live.
    if (node.nodeName.toLowerCase() === 'input') {
      if ((node.getAttribute('type') ?? '').toLowerCase() !== 'checkbox') node.remove();
      else node.setAttribute('disabled', '');
    }
    if (node.nodeName.toLowerCase() === 'img' && !node.hasAttribute('src')) node.setAttribute('src', '');
    // A link's second address may only repeat the one it shows, so it can never lead elsewhere.
    if (node.nodeName.toLowerCase() === 'a' && node.hasAttribute('data-href') && node.getAttribute('data-href') !== node.getAttribute('href')) {
      node.removeAttribute('data-href');
    }
  });
  // Set once: the note is drawn block by block, and reading the settings again for every block
  // costs more than the block itself.
  instance.setConfig({
    ALLOWED_TAGS,
    ALLOWED_ATTR,
    ADD_URI_SAFE_ATTR: TEXT_ATTR,
    ALLOW_DATA_ATTR: false,
    ALLOWED_URI_REGEXP: ALLOWED_URI,
    ALLOW_UNKNOWN_PROTOCOLS: false,
    RETURN_TRUSTED_TYPE: false,
    RETURN_DOM_FRAGMENT: answer === 'nodes',
  });
  purifiers[answer] = instance;
  return instance;
}

export function sanitizeDocumentHtml(html: string): string {
  return documentPurifier('text').sanitize(html) as string;
}

/** The sanitised nodes themselves, not written out as text to be parsed again (for a whole note at once). */
export function sanitizedDocumentNodes(html: string): DocumentFragment {
  return documentPurifier('nodes').sanitize(html) as unknown as DocumentFragment;
}
