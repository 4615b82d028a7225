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
  /** A six-digit hex colour: every rule has one. */
  | { type: 'rule'; color: string }
  | { type: 'html'; source: string }
  | Attachment;

export type Note = Block[];

// Emphasis drawn on a space shows nothing, so edge spaces stand outside it, where its markers can
// hold. A no-break space is the engine's shown space and keeps its marks (its reference holds them).
const EDGE_SPACE = /[^\S\u00a0]/;
const SPACE_OUTSIDE = new Set<Mark['type']>(['strong', 'em', 'strike']);

/** Deep equality of model values (plain data: strings, numbers, booleans, null, arrays, records). */
export function sameValue(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false;
  if (Array.isArray(a)) {
    if (!Array.isArray(b) || a.length !== b.length) return false;
    for (let i = 0; i < a.length; i++) if (!sameValue(a[i], b[i])) return false;
    return true;
  }
  const ra = a as Record<string, unknown>;
  const rb = b as Record<string, unknown>;
  const keys = Object.keys(ra);
  if (keys.length !== Object.keys(rb).length) return false;
  for (const key of keys) if (!sameValue(ra[key], rb[key])) return false;
  return true;
}

const sameMark = (a: Mark, b: Mark) => sameValue(a, b);

// A span repeats an enclosing one only when it is the nearest span around it: one between may set
// another colour, which the inner span then sets back.
function isNested(mark: Mark, inside: Mark[]): boolean {
  if (mark.type === 'link') return false;
  if (mark.type !== 'span') return inside.some((m) => m.type === mark.type);
  for (let i = inside.length - 1; i >= 0; i--) if (inside[i].type === 'span') return sameMark(inside[i], mark);
  return false;
}

const startsWithSpace = (node: Inline | undefined) => node?.type === 'text' && EDGE_SPACE.test(node.text[0] ?? '');
const endsWithSpace = (node: Inline | undefined) => node?.type === 'text' && EDGE_SPACE.test(node.text[node.text.length - 1] ?? '');

/** Whether a run is already in its one spelling (checked without building anything). */
function isNormalRun(inlines: Inline[], inside: Mark[]): boolean {
  for (let i = 0; i < inlines.length; i++) {
    const node = inlines[i];
    const previous = i > 0 ? inlines[i - 1] : undefined;
    if (node.type === 'text') {
      if (!node.text || previous?.type === 'text') return false;
    } else if (node.type === 'code') {
      if (previous?.type === 'code') return false;
    } else if (node.type === 'mark') {
      const content = node.content;
      if (!content.length || isNested(node.mark, inside)) return false;
      if (previous?.type === 'mark' && sameMark(previous.mark, node.mark)) return false;
      const first = content[0];
      const last = content[content.length - 1];
      if (first.type === 'break' || last.type === 'break') return false;
      if (SPACE_OUTSIDE.has(node.mark.type) && (startsWithSpace(first) || endsWithSpace(last))) return false;
      inside.push(node.mark);
      const normal = isNormalRun(content, inside);
      inside.pop();
      if (!normal) return false;
    }
  }
  return true;
}

/**
 * The one spelling of an inline run: adjacent texts and code spans joined, empty texts and marks gone, a mark
 * directly inside the same mark lifted, neighbouring equal marks merged.
 */
export function normalizeInlines(inlines: Inline[], inside: Mark[] = []): Inline[] {
  if (isNormalRun(inlines, inside)) return inlines;
  const out: Inline[] = [];
  const push = (node: Inline) => {
    const last = out[out.length - 1];
    if (node.type === 'text') {
      if (!node.text) return;
      if (last?.type === 'text') out[out.length - 1] = { type: 'text', text: last.text + node.text };
      else out.push(node);
    } else if (node.type === 'code' && last?.type === 'code') {
      // Two code spans side by side: their backticks would run together into one fence.
      out[out.length - 1] = { type: 'code', text: last.text + node.text };
    } else if (node.type === 'mark' && last?.type === 'mark' && sameMark(last.mark, node.mark)) {
      out[out.length - 1] = { ...last, content: normalizeInlines([...last.content, ...node.content], [...inside, node.mark]) };
    } else out.push(node);
  };
  for (const node of inlines) {
    if (node.type !== 'mark') {
      push(node);
      continue;
    }
    if (isNested(node.mark, inside)) {
      for (const child of normalizeInlines(node.content, inside)) push(child);
      continue;
    }
    const content = normalizeInlines(node.content, [...inside, node.mark]);
    for (const piece of hoistEdges({ type: 'mark', mark: node.mark, content })) push(piece);
  }
  return out;
}

/** A mark's leading and trailing breaks (and, for emphasis, spaces) moved outside it. */
function hoistEdges(node: Extract<Inline, { type: 'mark' }>): Inline[] {
  const content = node.content.slice();
  const before: Inline[] = [];
  const after: Inline[] = [];
  const spaces = SPACE_OUTSIDE.has(node.mark.type);
  for (;;) {
    const first = content[0];
    if (first?.type === 'break') before.push(content.shift()!);
    else if (spaces && startsWithSpace(first)) {
      const [, lead, rest] = /^([^\S\u00a0]+)([\s\S]*)$/.exec((first as { text: string }).text)!;
      before.push({ type: 'text', text: lead });
      if (rest) content[0] = { type: 'text', text: rest };
      else content.shift();
    } else break;
  }
  for (;;) {
    const last = content[content.length - 1];
    if (last?.type === 'break') after.unshift(content.pop()!);
    else if (spaces && endsWithSpace(last)) {
      const [, rest, trail] = /^([\s\S]*?)([^\S\u00a0]+)$/.exec((last as { text: string }).text)!;
      after.unshift({ type: 'text', text: trail });
      if (rest) content[content.length - 1] = { type: 'text', text: rest };
      else content.pop();
    } else break;
  }
  return content.length ? [...before, { ...node, content }, ...after] : [...before, ...after];
}

/** Whether some text of the run has spaces at a line's edge. */
function needsTrim(inlines: Inline[]): boolean {
  let lineStart = true;
  let pending: Inline | null = null; // the last text, still open to a line end after it
  const visit = (nodes: Inline[]): boolean => {
    for (const node of nodes) {
      if (node.type === 'mark') {
        if (visit(node.content)) return true;
        continue;
      }
      if (node.type === 'break') {
        if (pending?.type === 'text' && /[ \t]$/.test(pending.text)) return true;
        lineStart = true;
        pending = null;
        continue;
      }
      if (node.type === 'text' && lineStart && /^[ \t]/.test(node.text)) return true;
      lineStart = false;
      pending = node;
    }
    return false;
  };
  if (visit(inlines)) return true;
  return pending !== null && (pending as Inline).type === 'text' && /[ \t]$/.test((pending as { text: string }).text);
}

/**
 * A line's edges: spaces and tabs (never U+00A0) at the start and end of a run and around breaks
 * are not shown, inside marks as outside them.
 */
export function trimLines(inlines: Inline[]): Inline[] {
  if (!needsTrim(inlines)) return inlines;
  // The texts in reading order, each with whether a line starts before it and ends after it.
  const leaves: { list: Inline[]; at: number }[] = [];
  const copy = (nodes: Inline[]): Inline[] => nodes.map((node) => (node.type === 'mark' ? { ...node, content: copy(node.content) } : node));
  const root = copy(inlines);
  const collect = (list: Inline[]) =>
    list.forEach((node, at) => {
      if (node.type === 'mark') collect(node.content);
      else leaves.push({ list, at });
    });
  collect(root);
  let changed = false;
  for (let i = 0; i < leaves.length; i++) {
    const { list, at } = leaves[i];
    const node = list[at];
    if (node.type !== 'text') continue;
    const startsLine = i === 0 || leaves[i - 1].list[leaves[i - 1].at].type === 'break';
    const endsLine = i === leaves.length - 1 || leaves[i + 1].list[leaves[i + 1].at].type === 'break';
    let text = node.text;
    if (startsLine) text = text.replace(/^[ \t]+/, '');
    if (endsLine) text = text.replace(/[ \t]+$/, '');
    if (text === node.text) continue;
    changed = true;
    list[at] = { type: 'text', text };
  }
  if (!changed) return inlines;
  // An emptied text can leave another one at a line's edge.
  return trimLines(normalizeInlines(root));
}

export function normalizeBlocks(blocks: Block[]): Block[] {
  const out: Block[] = [];
  for (const block of blocks) {
    switch (block.type) {
      case 'paragraph': {
        // A copy: the caller's blocks are values, kept as written.
        const content = [...trimLines(normalizeInlines(block.content))];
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
