// Stored text to the note model, from marked's lexer (the renderer's one parser).
import type { Token, Tokens } from 'marked';
import { lexMarkdown } from './lexing';
import { RULE_COLOR, emphasisOfToken, isWebLink, isWebPicture, storedTag } from './forms';
import { normalizeBlocks, type Attachment, type Block, type Inline, type ListItem, type Mark, type Note } from './model';

// The deepest nesting of quotes and lists that is read as nesting (by markers on a line, or by
// indentation of two columns a level). The lexer recurses once per level and runs out of stack a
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

type TagForm = { kind: 'open'; mark: Mark } | { kind: 'close'; name: string } | { kind: 'self'; node: Inline | Block } | null;

export interface Reader {
  decode(text: string): string;
}

/** A tag the writer wrote as one of the format's forms, as the node it stands for. */
function tagForm(tag: string, reader: Reader): TagForm {
  const form = storedTag(tag, reader.decode);
  switch (form?.kind) {
    case 'open':
      return form;
    case 'close':
      return { kind: 'close', name: form.mark };
    case 'break':
      return { kind: 'self', node: { type: 'break' } };
    case 'picture':
      return { kind: 'self', node: form.picture };
    case 'rule':
      return { kind: 'self', node: { type: 'rule', color: form.color } };
    default:
      return null;
  }
}

const stripAngleBrackets = (address: string) =>
  address.length >= 2 && address.startsWith('<') && address.endsWith('>') ? address.slice(1, -1) : address;

/** Text of a token the library already escaped for HTML (code spans). */
const unescapeHtml = (text: string) =>
  text.replace(/&(amp|lt|gt|quot|#39);/g, (_, name: string) => ({ amp: '&', lt: '<', gt: '>', quot: '"', '#39': "'" })[name]!);

/** Inline tokens to inline nodes; format tags pair up within one run. */
function readInlines(tokens: Token[] | undefined, reader: Reader): Inline[] {
  if (!tokens) return [];
  // A stack of open format tags, each with the nodes gathered since it opened.
  const root: Inline[] = [];
  const open: { mark: Mark; source: string; nodes: Inline[] }[] = [];
  const target = () => (open.length ? open[open.length - 1].nodes : root);
  for (const token of tokens) {
    switch (token.type) {
      case 'text': {
        const t = token as Tokens.Text;
        if (t.tokens) target().push(...readInlines(t.tokens, reader));
        else target().push({ type: 'text', text: reader.decode(t.text) });
        break;
      }
      case 'escape':
        target().push({ type: 'text', text: reader.decode((token as Tokens.Escape).text) });
        break;
      case 'strong':
      case 'em':
      case 'del': {
        const type = emphasisOfToken(token.type)!.mark;
        target().push({ type: 'mark', mark: { type } as Mark, content: readInlines((token as Tokens.Strong).tokens, reader) });
        break;
      }
      case 'codespan':
        target().push({ type: 'code', text: unescapeHtml((token as Tokens.Codespan).text) });
        break;
      case 'br':
        target().push({ type: 'break' });
        break;
      case 'checkbox':
        break; // read by its list item
      case 'link': {
        const link = token as Tokens.Link;
        const href = reader.decode(link.href);
        const title = reader.decode(link.title ?? '');
        if (isWebLink(href)) target().push({ type: 'mark', mark: { type: 'link', href, title }, content: readInlines(link.tokens, reader) });
        else target().push({ type: 'attachment', path: href, text: reader.decode(link.text), title });
        break;
      }
      case 'image': {
        const image = token as Tokens.Image;
        const href = reader.decode(image.href);
        const path = isWebPicture(href) ? href : stripAngleBrackets(href);
        target().push({ type: 'picture', path, alt: reader.decode(image.text), width: 100, title: reader.decode(image.title ?? '') });
        break;
      }
      case 'html': {
        const source = (token as Tokens.HTML).text;
        const form = tagForm(source, reader);
        if (form?.kind === 'open') open.push({ mark: form.mark, source, nodes: [] });
        else if (form?.kind === 'self' && form.node.type !== 'rule') target().push(form.node as Inline);
        else if (form?.kind === 'close' && open.some((o) => o.mark.type === form.name)) {
          // Opens left unclosed inside the pair stay raw.
          while (open.length) {
            const top = open.pop()!;
            const into = target();
            if (top.mark.type === form.name) {
              into.push({ type: 'mark', mark: top.mark, content: top.nodes });
              break;
            }
            into.push({ type: 'html', source: top.source }, ...top.nodes);
          }
        } else target().push({ type: 'html', source });
        break;
      }
      default:
        target().push({ type: 'html', source: token.raw });
    }
  }
  while (open.length) {
    const top = open.pop()!;
    target().push({ type: 'html', source: top.source }, ...top.nodes);
  }
  return root;
}

const hasAttachment = (nodes: Inline[]): boolean =>
  nodes.some((n) => n.type === 'attachment' || (n.type === 'mark' && hasAttachment(n.content)));

/** A run cut at its file links, which stand as blocks of their own between the run's parts. */
function splitAtAttachments(nodes: Inline[]): (Inline[] | Attachment)[] {
  if (!hasAttachment(nodes)) return [nodes];
  const parts: (Inline[] | Attachment)[] = [[]];
  const current = () => parts[parts.length - 1] as Inline[];
  for (const node of nodes) {
    if (node.type === 'attachment') parts.push(node, []);
    else if (node.type === 'mark' && hasAttachment(node.content)) {
      for (const piece of splitAtAttachments(node.content)) {
        if (Array.isArray(piece)) current().push({ type: 'mark', mark: node.mark, content: piece });
        else parts.push(piece, []);
      }
    } else current().push(node);
  }
  return parts;
}

function paragraphs(nodes: Inline[]): Block[] {
  return splitAtAttachments(nodes).map((part) => (Array.isArray(part) ? { type: 'paragraph', content: part } : part));
}

function htmlBlock(text: string, reader: Reader): Block[] {
  const source = text.replace(/\n+$/, '');
  // A block of the editor's own self-contained forms (a resized picture, a coloured rule) is read as them.
  const tags = source.split(/\s*\n\s*|(?<=>)[ \t]*(?=<)/).filter(Boolean);
  const forms = tags.map((tag) => tagForm(tag.trim(), reader));
  if (forms.length && forms.every((f) => f?.kind === 'self')) {
    const blocks: Block[] = [];
    for (const form of forms) {
      const node = (form as { node: Inline | Block }).node;
      if (node.type === 'rule') blocks.push(node as Block);
      else {
        const last = blocks[blocks.length - 1];
        if (last?.type === 'paragraph') last.content.push({ type: 'break' }, node as Inline);
        else blocks.push({ type: 'paragraph', content: [node as Inline] });
      }
    }
    return blocks;
  }
  return [{ type: 'html', source }];
}

export function readBlocks(tokens: Token[], reader: Reader): Block[] {
  const blocks: Block[] = [];
  for (const token of tokens) {
    switch (token.type) {
      case 'space':
      case 'def':
      case 'checkbox':
        break;
      case 'paragraph':
      case 'text': {
        const t = token as Tokens.Paragraph;
        blocks.push(...paragraphs(t.tokens ? readInlines(t.tokens, reader) : [{ type: 'text', text: reader.decode(t.text) }]));
        break;
      }
      case 'heading': {
        const h = token as Tokens.Heading;
        blocks.push({ type: 'heading', level: h.depth, content: readInlines(h.tokens, reader) });
        break;
      }
      case 'blockquote':
        blocks.push({ type: 'quote', blocks: readBlocks((token as Tokens.Blockquote).tokens, reader) });
        break;
      case 'list': {
        const list = token as Tokens.List;
        const items: ListItem[] = list.items.map((item) => ({
          task: !!item.task,
          checked: !!item.checked,
          blocks: readBlocks(item.tokens, reader),
        }));
        const start = list.ordered && list.start !== '' ? Number(list.start) : 1;
        blocks.push({ type: 'list', ordered: list.ordered, start, loose: list.loose, items });
        break;
      }
      case 'code': {
        const code = token as Tokens.Code;
        const fence = code.codeBlockStyle !== 'indented' && code.raw.trimStart().startsWith('~') ? '~' : '`';
        // The last newline of the block is its end, as the renderer shows it.
        blocks.push({ type: 'code', fence, info: reader.decode(code.lang ?? ''), text: code.text.replace(/\n$/, '') });
        break;
      }
      case 'table': {
        const table = token as Tokens.Table;
        blocks.push({
          type: 'table',
          align: table.align.map((a) => a ?? null),
          header: table.header.map((cell) => readInlines(cell.tokens, reader)),
          rows: table.rows.map((row) => row.map((cell) => readInlines(cell.tokens, reader))),
        });
        break;
      }
      case 'hr':
        blocks.push({ type: 'rule', color: RULE_COLOR });
        break;
      case 'html':
        blocks.push(...htmlBlock((token as Tokens.HTML).text, reader));
        break;
      default:
        blocks.push({ type: 'html', source: token.raw.replace(/\n+$/, '') });
    }
  }
  return blocks;
}

/** Entities decoded through the given document's parser, each spelling once per call. */
export function entityReader(doc: Document): Reader {
  const known = new Map<string, string>();
  let area: HTMLTextAreaElement | null = null;
  const one = (entity: string) => {
    let value = known.get(entity);
    if (value === undefined) {
      area ??= doc.createElement('textarea');
      area.innerHTML = entity;
      value = area.value;
      known.set(entity, value);
    }
    return value;
  };
  return { decode: (text) => (text.includes('&') ? text.replace(/&(?:#\d{1,7}|#x[0-9a-f]{1,6}|[a-z][a-z0-9]{1,31});/gi, one) : text) };
}

/** The note a stored text holds. `doc` decodes character references. */
export function fromMarkdown(markdown: string, doc: Document): Note {
  return readNoteBlocks(markdown, doc).note;
}

/** A stored text's note, with the source each top-level block was read from (when one token made it alone). */
export function readNoteBlocks(markdown: string, doc: Document): { note: Note; sources: (string | null)[]; definitions: boolean } {
  const tokens = lexMarkdown(flattenDeepNesting(markdown ?? ''));
  const reader = entityReader(doc);
  const note: Note = [];
  const sources: (string | null)[] = [];
  for (const token of tokens) {
    const blocks = normalizeBlocks(readBlocks([token], reader));
    for (const block of blocks) {
      note.push(block);
      sources.push(blocks.length === 1 ? token.raw.replace(/\n+$/, '') : null);
    }
  }
  const links = (tokens as { links?: object }).links;
  return { note, sources, definitions: !!links && Object.keys(links).length > 0 };
}

