// The stored text of the note the surface shows, and its counts: the one place where the panel
// reads and writes the stored form. Unchanged blocks keep their written text, so an edit writes
// only the blocks it made.
import { isLoneFormatTag, normalizeBlocks, readStoredNote, writeStoredNote, type Block, type Inline, type Note, type StoredNote } from '../format';

export { type StoredNote };

const LAYOUT = /^[ \t\n\r\f]*$/;

/** The inlines as the surface reads them back, or the same array when nothing differs. */
function shownInlines(inlines: Inline[]): Inline[] {
  let out: Inline[] | null = null;
  for (let i = 0; i < inlines.length; i++) {
    const node = inlines[i];
    let shown: Inline | null = node;
    // A lone tag of the format's own is shown as a chip that reads as text: kept escaped, no later edit can pair it.
    if (node.type === 'html' && isLoneFormatTag(node.source)) shown = { type: 'text', text: node.source };
    // Blank text holding a line end is the layout of the drawing's HTML, never read as text.
    else if (node.type === 'text' && LAYOUT.test(node.text) && node.text.includes('\n')) shown = null;
    else if (node.type === 'mark') {
      const content = shownInlines(node.content);
      if (content !== node.content) shown = { ...node, content };
    }
    if (shown !== node) out ??= inlines.slice(0, i);
    if (out && shown) out.push(shown);
  }
  return out ?? inlines;
}

/** The blocks as the surface reads them back, each changed one passed through `finish`; the same array when none changed. */
function shownBlocks(blocks: Block[], finish: (shown: Block) => Block = (shown) => shown): Block[] {
  let out: Block[] | null = null;
  blocks.forEach((block, i) => {
    const shown = shownBlock(block);
    if (shown !== block) (out ??= blocks.slice())[i] = finish(shown);
  });
  return out ?? blocks;
}

function shownBlock(block: Block): Block {
  switch (block.type) {
    case 'paragraph':
    case 'heading': {
      const content = shownInlines(block.content);
      return content === block.content ? block : { ...block, content };
    }
    case 'quote': {
      const blocks = shownBlocks(block.blocks);
      return blocks === block.blocks ? block : { ...block, blocks };
    }
    case 'list': {
      let changed = false;
      const items = block.items.map((item) => {
        const blocks = shownBlocks(item.blocks);
        if (blocks === item.blocks) return item;
        changed = true;
        return { ...item, blocks };
      });
      return changed ? { ...block, items } : block;
    }
    case 'table': {
      let changed = false;
      const cells = (row: Inline[][]) =>
        row.map((cell) => {
          const shown = shownInlines(cell);
          if (shown !== cell) changed = true;
          return shown;
        });
      const header = cells(block.header);
      const rows = block.rows.map(cells);
      return changed ? { ...block, header, rows } : block;
    }
    default:
      return block;
  }
}

/**
 * A stored text read as the surface shows it: the model its drawing reads back as, each block's
 * text ready (only a block the surface reads otherwise is written again).
 */
export function readShownNote(markdown: string): StoredNote {
  const stored = readStoredNote(markdown, document);
  const note: Note = shownBlocks(stored.note, (shown) => normalizeBlocks([shown])[0] ?? shown);
  return note !== stored.note ? writeStoredNote(stored, note, document) : stored;
}

/** The last stored text written for the panel's note, so that a save and the counts share it. */
export class NoteText {
  private last: StoredNote | null = null;

  of(note: Note): StoredNote {
    if (this.last?.note !== note) this.last = writeStoredNote(this.last, note, document);
    return this.last;
  }

  /** A note loaded: its text as read (null: nothing written for it yet). */
  reset(stored: StoredNote | null = null): void {
    this.last = stored;
  }
}
