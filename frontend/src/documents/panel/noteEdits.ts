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

/**
 * Blocks put in at the caret, as blocks of their own: a paragraph there is cut in two around them
 * (halves left empty go); beside any other block they go after it (before it from its start).
 * The caret ends at the start of what follows, or after the last block put in.
 */
export function insertBlocks(note: Note, caret: Place, blocks: Block[]): Edited {
  const index = Math.min(caret.index, note.length);
  const target = note[index];
  if (!target) {
    const out = [...note, ...blocks];
    return { note: out, selected: collapsed({ index: out.length - 1, offset: Number.MAX_SAFE_INTEGER }) };
  }
  let replaced: Block[];
  let after: Place;
  if (target.type === 'paragraph') {
    const [a, b] = splitInlines(target.content, caret.offset);
    const head = a.length ? tidy([paragraph(a)]) : [];
    const tail = b.length ? tidy([paragraph(b)]) : [];
    replaced = [...head, ...blocks, ...tail];
    after = tail.length ? { index: index + head.length + blocks.length, offset: 0 } : { index: index + head.length + blocks.length - 1, offset: Number.MAX_SAFE_INTEGER };
  } else if (caret.offset === 0) {
    replaced = [...blocks, target];
    after = { index: index + blocks.length, offset: 0 };
  } else {
    replaced = [target, ...blocks];
    after = { index: index + blocks.length, offset: Number.MAX_SAFE_INTEGER };
  }
  return { note: [...note.slice(0, index), ...replaced, ...note.slice(index + 1)], selected: collapsed(after) };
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
    const line = text.replace(/\r\n?/g, '\n').replace(/\s*\n\s*/g, ' ');
    const [a, b] = splitInlines(target.content, caret.offset);
    const out = note.slice();
    out[caret.index] = { ...target, content: normalizeInlines([...a, { type: 'text', text: line }, ...b]) };
    return { note: out, selected: collapsed({ index: caret.index, offset: caret.offset + line.length }) };
  }
  if (target && target.type !== 'paragraph') return null;
  const pieces = textParagraphs(text);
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
