// The panel's edits of the note model: lists made and taken apart, blocks put in at the caret, a
// pasted text. Each takes the note and places and gives a new note whose untouched top-level blocks
// are the same objects, so that only the touched ones are drawn and written again.
import { normalizeBlocks, normalizeInlines, type Block, type Inline, type ListItem, type Note } from '../format';
import type { Place, Selected } from './noteSurface';

/** How many places an inline takes on the surface (a link and a chip are one piece). */
function unitsOf(node: Inline): number {
  switch (node.type) {
    case 'text':
    case 'code':
      return node.text.length;
    case 'mark':
      return node.mark.type === 'link' ? 1 : node.content.reduce((sum, child) => sum + unitsOf(child), 0);
    default:
      return 1;
  }
}

const unitsOfRun = (nodes: Inline[]) => nodes.reduce((sum, node) => sum + unitsOf(node), 0);

// Places counted on the model as surfaceOffsets.ts counts them on the drawing (a property test
// holds the two together): each unit of a line's inlines, each atom block (rule, chip), and the
// start of each line after the block's first. A line drawn empty holds a break, one place.

interface Walk {
  count: number;
  /** Whether anything was counted since the last line began (the next line's start is a place). */
  started: boolean;
}

/** A line of the drawing that holds inlines, where it starts among the block's places. */
export interface LineStart {
  content: Inline[];
  /** The first place of its inlines (after a task box). */
  start: number;
}

// Spaces the engine lays out as nothing: a line holding only them is drawn as a break.
const blankRun = (nodes: Inline[]) => nodes.every((node) => node.type === 'text' && /^[ \t\n\r\f]*$/.test(node.text));

function beginLine(walk: Walk): void {
  if (walk.started) walk.count++;
  walk.started = false;
}

function add(walk: Walk, units: number): void {
  walk.count += units;
  if (units) walk.started = true;
}

/** A line's inlines after its task box (two places: the box and the space after it). */
function inlineLine(walk: Walk, content: Inline[], box: boolean, lines: LineStart[]): void {
  if (box) add(walk, 2);
  lines.push({ content, start: walk.count });
  add(walk, !box && blankRun(content) ? 1 : unitsOfRun(content));
}

function walkBlock(block: Block, walk: Walk, lines: LineStart[]): void {
  switch (block.type) {
    case 'paragraph':
    case 'heading':
      beginLine(walk);
      inlineLine(walk, block.content, false, lines);
      walk.started = true;
      return;
    case 'code':
      beginLine(walk);
      add(walk, block.text.length);
      walk.started = true;
      return;
    case 'quote':
      beginLine(walk);
      for (const inner of block.blocks) walkBlock(inner, walk, lines);
      walk.started = true;
      return;
    case 'list':
      for (const item of block.items) {
        beginLine(walk);
        if (!item.blocks.length) add(walk, item.task ? 2 : 1);
        item.blocks.forEach((inner, i) => {
          const box = i === 0 && item.task;
          if (inner.type !== 'paragraph') {
            if (box) add(walk, 2);
            walkBlock(inner, walk, lines);
          } else if (block.loose) {
            // A loose item's paragraph is a line of its own.
            beginLine(walk);
            inlineLine(walk, inner.content, box, lines);
            walk.started = true;
          } else inlineLine(walk, inner.content, box, lines);
        });
        walk.started = true;
      }
      return;
    case 'table':
      for (const row of [block.header, ...block.rows]) {
        for (const cell of row) {
          beginLine(walk);
          inlineLine(walk, cell, false, lines);
          walk.started = true;
        }
      }
      return;
    default:
      // A rule, a raw HTML chip, an attached file: one piece.
      add(walk, 1);
  }
}

/** How many places a top-level block takes on the surface, and where each of its lines of inlines starts. */
export function placesOf(block: Block): { units: number; lines: LineStart[] } {
  const walk: Walk = { count: 0, started: false };
  const lines: LineStart[] = [];
  walkBlock(block, walk, lines);
  return { units: walk.count, lines };
}

/** A run of inlines cut at an offset, marks cut in two. */
export function splitInlines(nodes: Inline[], offset: number): [Inline[], Inline[]] {
  const left: Inline[] = [];
  const right: Inline[] = [];
  let at = 0;
  for (const node of nodes) {
    const length = unitsOf(node);
    if (at + length <= offset) left.push(node);
    else if (at >= offset) right.push(node);
    else if (node.type === 'text' || node.type === 'code') {
      left.push({ ...node, text: node.text.slice(0, offset - at) });
      right.push({ ...node, text: node.text.slice(offset - at) });
    } else if (node.type === 'mark') {
      const [a, b] = splitInlines(node.content, offset - at);
      left.push({ ...node, content: a });
      right.push({ ...node, content: b });
    } else left.push(node);
    at += length;
  }
  return [left, right];
}

const paragraph = (content: Inline[]): Block => ({ type: 'paragraph', content });
const isEmptyParagraph = (block: Block) => block.type === 'paragraph' && !block.content.length;
/** New blocks in their one spelling; an empty paragraph stays while it is edited. */
const tidy = (blocks: Block[]) => blocks.flatMap((block) => (isEmptyParagraph(block) ? [block] : normalizeBlocks([block])));


export interface Edited {
  note: Note;
  selected: Selected;
}

/** Whether the caret can stand at a block's start (a rule, a chip or an attached file holds none). */
const holdsCaret = (block: Block | undefined) => !!block && block.type !== 'rule' && block.type !== 'html' && block.type !== 'attachment';

/**
 * Blocks put in at the caret, as blocks of their own: a paragraph there is cut in two around them
 * (halves left empty go); beside any other block they go after it (before it from its start).
 * Lines of inlines (a picture's) go into the line of a list item or a quote the caret is in.
 * The caret ends at the start of what follows, or after the last block put in; after a rule, which
 * holds none, at the start of the line after it, a new empty one when none can take it.
 */
export function insertBlocks(note: Note, caret: Place, blocks: Block[]): Edited {
  const index = Math.min(caret.index, note.length);
  const target = note[index];
  if ((target?.type === 'list' || target?.type === 'quote') && blocks.every((block) => block.type === 'paragraph')) {
    const inside = insertInside(target, caret.offset, blocks as Paragraph[]);
    if (inside) {
      const out = note.slice();
      out[index] = inside.block;
      return { note: out, selected: collapsed({ index, offset: inside.offset }) };
    }
  }
  let replaced: Block[];
  let first: number;
  /** Whether what stands after the blocks put in was after the caret (the caret goes there). */
  let followsCaret: boolean;
  if (!target) {
    replaced = blocks;
    first = note.length;
    followsCaret = false;
  } else if (target.type === 'paragraph') {
    const [a, b] = splitInlines(target.content, caret.offset);
    const head = a.length ? tidy([paragraph(a)]) : [];
    const tail = b.length ? tidy([paragraph(b)]) : [];
    replaced = [...head, ...blocks, ...tail];
    first = index + head.length;
    followsCaret = tail.length > 0;
  } else if (caret.offset === 0) {
    replaced = [...blocks, target];
    first = index;
    followsCaret = true;
  } else {
    replaced = [target, ...blocks];
    first = index + 1;
    followsCaret = false;
  }
  const out = [...note.slice(0, index), ...replaced, ...note.slice(index + 1)];
  const next = first + blocks.length;
  let after: Place;
  if (!followsCaret && holdsCaret(blocks[blocks.length - 1])) after = { index: next - 1, offset: Number.MAX_SAFE_INTEGER };
  else {
    if (!holdsCaret(out[next])) out.splice(next, 0, paragraph([]));
    after = { index: next, offset: 0 };
  }
  return { note: out, selected: collapsed(after) };
}

type Paragraph = Extract<Block, { type: 'paragraph' }>;

/**
 * Lines of inlines put in at a place inside a list or a quote: beside the caret's paragraph in a
 * quote or a loose item (cut in two around them), inside the line of a tight item, each on a line
 * of its own there (breaks around them). Null when the place is in no paragraph of the block.
 */
function insertInside(container: Block, offset: number, lines: Paragraph[]): { block: Block; offset: number } | null {
  const line = placesOf(container).lines.find((at) => at.start <= offset && offset <= at.start + unitsOfRun(at.content));
  if (!line) return null;
  const [a, b] = splitInlines(line.content, offset - line.start);
  let caretContent: Inline[] = [];
  let caretOffset = 0;
  const block = replaceParagraph(container, line.content, (tight) => {
    if (tight) {
      const put = lines.flatMap((piece, i): Inline[] => [...(i ? [BREAK] : []), ...piece.content]);
      const before = a.length ? [...a, BREAK] : [];
      caretContent = normalizeInlines([...before, ...put, ...(b.length ? [BREAK, ...b] : [])]);
      caretOffset = unitsOfRun(before) + unitsOfRun(put);
      return [paragraph(caretContent)];
    }
    const head = a.length ? tidy([paragraph(a)]) : [];
    const tail = b.length ? tidy([paragraph(b)]) : [];
    const last = (tail[0] ?? lines[lines.length - 1]) as Paragraph;
    caretContent = last.content;
    caretOffset = tail.length ? 0 : unitsOfRun(last.content);
    return [...head, ...lines, ...tail];
  });
  if (!block) return null;
  const start = placesOf(block).lines.find((at) => at.content === caretContent)?.start;
  return start === undefined ? null : { block, offset: start + caretOffset };
}

const BREAK: Inline = { type: 'break' };

/** `block` with the paragraph whose inlines are `content` replaced by what `make` gives (told whether it is a tight item's line). */
function replaceParagraph(block: Block, content: Inline[], make: (tight: boolean) => Block[]): Block | null {
  const inBlocks = (blocks: Block[], tight: boolean): Block[] | null => {
    for (let i = 0; i < blocks.length; i++) {
      const inner = blocks[i];
      if (inner.type === 'paragraph' && inner.content === content) return [...blocks.slice(0, i), ...make(tight), ...blocks.slice(i + 1)];
      const replaced = inner.type === 'quote' || inner.type === 'list' ? replaceParagraph(inner, content, make) : null;
      if (replaced) return [...blocks.slice(0, i), replaced, ...blocks.slice(i + 1)];
    }
    return null;
  };
  if (block.type === 'quote') {
    const blocks = inBlocks(block.blocks, false);
    return blocks && { ...block, blocks };
  }
  if (block.type === 'list') {
    for (let i = 0; i < block.items.length; i++) {
      const blocks = inBlocks(block.items[i].blocks, !block.loose);
      if (blocks) return { ...block, items: block.items.map((item, j) => (j === i ? { ...item, blocks } : item)) };
    }
  }
  return null;
}

export const collapsed = (place: Place): Selected => ({ anchor: place, focus: place });

/** The lines of a plain text as paragraphs (blank lines between them), each line a break. */
export function textParagraphs(text: string): Inline[][] {
  return text
    .replace(/\r\n?/g, '\n')
    .split(/\n\s*\n/)
    .filter((piece) => piece !== '')
    .map((piece) => piece.split('\n').flatMap((line, i): Inline[] => [...(i ? [{ type: 'break' } as Inline] : []), ...(line ? [{ type: 'text', text: line } as Inline] : [])]));
}

/**
 * A plain text put in at the caret of a paragraph or a code block: its first paragraph goes on the
 * caret's line, its last one takes the rest of that line. Null where the caret's block is neither.
 */
export function insertText(note: Note, caret: Place, text: string): Edited | null {
  const target = note[caret.index];
  if (target?.type === 'code') {
    const clean = text.replace(/\r\n?/g, '\n');
    const code = { ...target, text: target.text.slice(0, caret.offset) + clean + target.text.slice(caret.offset) };
    const out = note.slice();
    out[caret.index] = code;
    return { note: out, selected: collapsed({ index: caret.index, offset: caret.offset + clean.length }) };
  }
  if (target?.type === 'heading') {
    // A heading is one line: the text's lines join with spaces.
    let line = text.replace(/\r\n?/g, '\n').replace(/\s*\n\s*/g, ' ');
    // Spaces starting a heading's text have no stored form: they would show until it is read again.
    if (caret.offset === 0) line = line.replace(/^[ \t]+/, '');
    const [a, b] = splitInlines(target.content, caret.offset);
    const out = note.slice();
    out[caret.index] = { ...target, content: normalizeInlines([...a, { type: 'text', text: line }, ...b]) };
    return { note: out, selected: collapsed({ index: caret.index, offset: caret.offset + line.length }) };
  }
  if (target && target.type !== 'paragraph') return null;
  // Spaces starting a line have no stored form: they would show until the line is read again.
  const pastedLines = text.replace(/\r\n?/g, '\n').split('\n');
  const pieces = textParagraphs(pastedLines.map((line, i) => (i > 0 || caret.offset === 0 ? line.replace(/^[ \t]+/, '') : line)).join('\n'));
  if (!pieces.length) return null;
  const [a, b] = target ? splitInlines(target.content, caret.offset) : [[], []];
  const lines = pieces.slice();
  lines[0] = [...a, ...lines[0]];
  const caretLine = lines.length - 1;
  const caretOffset = lines[caretLine].reduce((sum, node) => sum + unitsOf(node), 0);
  lines[caretLine] = [...lines[caretLine], ...b];
  const blocks = tidy(lines.map(paragraph));
  const index = target ? caret.index : note.length;
  const out = [...note.slice(0, index), ...blocks, ...note.slice(index + (target ? 1 : 0))];
  return { note: out, selected: collapsed({ index: index + Math.min(caretLine, blocks.length - 1), offset: caretOffset }) };
}

/** The lines of a paragraph's inlines, cut at its breaks (a mark across a break cut in two). */
function linesOf(content: Inline[]): Inline[][] {
  const breaks: number[] = [];
  const find = (nodes: Inline[], at: number): number => {
    for (const node of nodes) {
      if (node.type === 'break') breaks.push(at);
      else if (node.type === 'mark' && node.mark.type !== 'link') find(node.content, at);
      at += unitsOf(node);
    }
    return at;
  };
  find(content, 0);
  const lines: Inline[][] = [];
  let rest = content;
  let cut = 0;
  for (const at of breaks) {
    const [line, after] = splitInlines(rest, at - cut);
    lines.push(normalizeInlines(line));
    rest = splitInlines(after, 1)[1];
    cut = at + 1;
  }
  lines.push(normalizeInlines(rest));
  return lines;
}

/** The line of a paragraph an offset is in. */
function lineAt(lines: Inline[][], offset: number): number {
  let start = 0;
  for (let i = 0; i < lines.length; i++) {
    start += unitsOfRun(lines[i]);
    if (offset <= start) return i;
    start += 1;
  }
  return lines.length - 1;
}

const joinLines = (lines: Inline[][]): Inline[] => normalizeInlines(lines.flatMap((line, i) => [...(i ? [BREAK] : []), ...line]));

/**
 * The bullet or numbered list over the lines from `start` to `end`: a paragraph's lines (parted by
 * its breaks) are lines as the member sees them, so only those the places touch become items, each
 * one of its own, the paragraph's other lines staying a paragraph before or after the list. A
 * place in a block is counted on into the blocks after it, so a place kept across the change stays
 * on its character.
 */
export function toggleListLines(note: Note, start: Place, end: Place, ordered: boolean): Note {
  const from = Math.min(start.index, note.length - 1);
  const to = Math.min(Math.max(end.index, from), note.length - 1);
  const before: Block[] = [];
  const after: Block[] = [];
  const touched: Block[] = [];
  for (let i = from; i <= to; i++) {
    const block = note[i];
    const lines = block.type === 'paragraph' ? linesOf(block.content) : [];
    if (lines.length < 2) {
      touched.push(block);
      continue;
    }
    const first = i === from ? lineAt(lines, start.offset) : 0;
    const last = i === to ? lineAt(lines, end.index === to ? end.offset : Number.MAX_SAFE_INTEGER) : lines.length - 1;
    if (first > 0) before.push(paragraph(joinLines(lines.slice(0, first))));
    touched.push(...lines.slice(first, last + 1).map(paragraph));
    if (last < lines.length - 1) after.push(paragraph(joinLines(lines.slice(last + 1))));
  }
  return [...note.slice(0, from), ...before, ...toggleList(touched, 0, touched.length - 1, ordered), ...after, ...note.slice(to + 1)];
}

/**
 * The bullet or numbered list over the top-level blocks `from` to `to`: lists of that kind already
 * are taken apart into their items' blocks; otherwise paragraphs and headings become items and the
 * lists among them join, each other block standing between the lists it parts.
 */
export function toggleList(note: Note, from: number, to: number, ordered: boolean): Note {
  const touched = note.slice(from, to + 1);
  const unmake = touched.every((block) => block.type === 'list' && block.ordered === ordered);
  const out: Block[] = [];
  if (unmake) {
    for (const block of touched) {
      if (block.type !== 'list') continue;
      for (const item of block.items) out.push(...(item.blocks.length ? item.blocks : [paragraph([])]));
    }
  } else {
    let items: ListItem[] = [];
    const close = () => {
      if (items.length) out.push({ type: 'list', ordered, start: 1, loose: false, items });
      items = [];
    };
    for (const block of touched) {
      if (block.type === 'paragraph' || block.type === 'heading') items.push({ task: false, checked: false, blocks: block.content.length ? [paragraph(block.content)] : [] });
      else if (block.type === 'list') items.push(...block.items);
      else {
        close();
        out.push(block);
      }
    }
    close();
  }
  return [...note.slice(0, from), ...out, ...note.slice(to + 1)];
}
