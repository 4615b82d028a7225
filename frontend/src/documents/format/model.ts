// The note model: one typed tree between the stored Markdown text and the editing surface.
// Every structure either side can hold has a node here; what neither form names is kept as a raw
// HTML chip, verbatim.

export type Alignment = 'left' | 'center' | 'right' | null;

export type Mark =
  | { type: 'strong' }
  | { type: 'em' }
  | { type: 'underline' }
  | { type: 'strike' }
  /** Colour, background, size and strike declarations, in their stored order and spelling. */
  | { type: 'span'; style: string }
  | { type: 'link'; href: string; title: string };

export interface Picture {
  type: 'picture';
  /** Product-relative path, or a web or inline-data address. */
  path: string;
  alt: string;
  /** Percent of the text width. */
  width: number;
  title: string;
}

export interface Attachment {
  type: 'attachment';
  path: string;
  /** The link text as written; the shown name falls back to the path's last segment. */
  text: string;
  title: string;
}

export type Inline =
  | { type: 'text'; text: string }
  | { type: 'mark'; mark: Mark; content: Inline[] }
  | { type: 'code'; text: string }
  | { type: 'break' }
  | { type: 'html'; source: string }
  | Picture
  | Attachment;

export interface ListItem {
  task: boolean;
  checked: boolean;
  blocks: Block[];
}

export type Block =
  | { type: 'paragraph'; content: Inline[] }
  | { type: 'heading'; level: number; content: Inline[] }
  | { type: 'quote'; blocks: Block[] }
  | { type: 'list'; ordered: boolean; start: number; loose: boolean; items: ListItem[] }
  | { type: 'code'; fence: '`' | '~'; info: string; text: string }
  | { type: 'table'; align: Alignment[]; header: Inline[][]; rows: Inline[][][] }
  /** A hex colour; null is the plain rule of a surface without one (stored as `---`). */
  | { type: 'rule'; color: string | null }
  | { type: 'html'; source: string }
  | Attachment;

export type Note = Block[];

const sameMark = (a: Mark, b: Mark) => JSON.stringify(a) === JSON.stringify(b);

/**
 * The one spelling of an inline run: adjacent texts joined, empty texts and marks gone, a mark
 * directly inside the same mark lifted, neighbouring equal marks merged.
 */
export function normalizeInlines(inlines: Inline[], inside: Mark[] = []): Inline[] {
  const out: Inline[] = [];
  const push = (node: Inline) => {
    const last = out[out.length - 1];
    if (node.type === 'text') {
      if (!node.text) return;
      if (last?.type === 'text') out[out.length - 1] = { type: 'text', text: last.text + node.text };
      else out.push(node);
    } else if (node.type === 'mark' && last?.type === 'mark' && sameMark(last.mark, node.mark)) {
      out[out.length - 1] = { ...last, content: normalizeInlines([...last.content, ...node.content], [...inside, node.mark]) };
    } else out.push(node);
  };
  for (const node of inlines) {
    if (node.type !== 'mark') {
      push(node);
      continue;
    }
    const nested = inside.some((m) => m.type === node.mark.type && (m.type !== 'span' || sameMark(m, node.mark)));
    if (nested && node.mark.type !== 'link') {
      for (const child of normalizeInlines(node.content, inside)) push(child);
      continue;
    }
    const content = normalizeInlines(node.content, [...inside, node.mark]);
    if (content.length) push({ type: 'mark', mark: node.mark, content });
  }
  return out;
}

/** A line's edges: spaces and tabs (never U+00A0) at the start and end of a run and around breaks are not shown. */
export function trimLines(inlines: Inline[]): Inline[] {
  const out = inlines.slice();
  const trimAt = (index: number, side: 'start' | 'end') => {
    let at = index;
    // Walk into marks at the edge.
    let list = out;
    for (;;) {
      const node = list[at];
      if (!node) return;
      if (node.type === 'text') {
        const text = side === 'start' ? node.text.replace(/^[ \t]+/, '') : node.text.replace(/[ \t]+$/, '');
        list[at] = { type: 'text', text };
        return;
      }
      if (node.type !== 'mark') return;
      const content = node.content.slice();
      list[at] = { ...node, content };
      list = content;
      at = side === 'start' ? 0 : content.length - 1;
    }
  };
  for (let i = 0; i <= out.length; i++) {
    const before = i === 0 || out[i - 1]?.type === 'break';
    const after = i === out.length || out[i]?.type === 'break';
    if (before && i < out.length) trimAt(i, 'start');
    if (after && i > 0) trimAt(i - 1, 'end');
  }
  return normalizeInlines(out);
}

export function normalizeBlocks(blocks: Block[]): Block[] {
  const out: Block[] = [];
  for (const block of blocks) {
    switch (block.type) {
      case 'paragraph': {
        const content = trimLines(normalizeInlines(block.content));
        // Breaks at a paragraph's edges show no line of their own.
        while (content[content.length - 1]?.type === 'break') content.pop();
        while (content[0]?.type === 'break') content.shift();
        if (content.length) out.push({ type: 'paragraph', content: trimLines(content) });
        break;
      }
      case 'heading':
        out.push({ ...block, content: trimLines(normalizeInlines(block.content)) });
        break;
      case 'quote':
        out.push({ type: 'quote', blocks: normalizeBlocks(block.blocks) });
        break;
      case 'list':
        out.push({ ...block, items: block.items.map((item) => ({ ...item, blocks: normalizeBlocks(item.blocks) })) });
        break;
      case 'table': {
        const cell = (c: Inline[]) => trimLines(normalizeInlines(c));
        out.push({ ...block, header: block.header.map(cell), rows: block.rows.map((row) => row.map(cell)) });
        break;
      }
      default:
        out.push(block);
    }
  }
  return out;
}

export const normalizeNote = (note: Note): Note => normalizeBlocks(note);

export const equalNotes = (a: Note, b: Note) => JSON.stringify(normalizeNote(a)) === JSON.stringify(normalizeNote(b));
