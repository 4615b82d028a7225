// The editing surface, as the engine leaves it after edits, to the note model: `b`/`strong`,
// `i`/`em`, `s`/`strike`/`del`, `rgb()` colours, `div` and `p` lines, `br`, nested spans.
import { ATTACHMENT, LINK, PICTURE, RAW, RAW_CLASS, RULE, SPAN, isLoneFormatTag, markOfElement } from './forms';
import { normalizeBlocks, normalizeInlines, type Alignment, type Block, type Inline, type ListItem, type Mark, type Note } from './model';

/** The element's declarations as stored (the engine rewrites the style attribute it applies). */
export type StyleOf = (element: Element) => string;

const TEXT = 3;
const ELEMENT = 1;

const BLOCK_TAGS = new Set([
  'p', 'div', 'ul', 'ol', 'li', 'pre', 'blockquote', 'table', 'thead', 'tbody', 'tfoot', 'tr', 'h1', 'h2', 'h3', 'h4', 'h5',
  'h6', 'hr', 'section', 'article', 'header', 'footer', 'address', 'figure', 'figcaption', 'aside', 'nav', 'dl', 'dd', 'dt',
]);
const SKIPPED = new Set(['script', 'style', 'template', 'input', 'head', 'title', 'meta', 'link']);

const tagOf = (node: Node) => (node.nodeType === ELEMENT ? (node as Element).localName : '');
const isBlockElement = (node: Node | null) => !!node && BLOCK_TAGS.has(tagOf(node));

/** A file link or raw HTML: shown as one piece, never edited inside. */
const isChip = (element: Element) => ATTACHMENT.isElement(element) || RAW.isElement(element);

/**
 * Whitespace with a newline beside blocks comes from the HTML's layout, not from typing. A no-break
 * space is never layout: it is what the engine types for a space that must show.
 */
function isLayoutWhitespace(node: Node): boolean {
  const text = node.textContent ?? '';
  if (!/^[ \t\n\r\f]*$/.test(text)) return false;
  if (!text.includes('\n')) return !node.previousSibling || !node.nextSibling || isBlockElement(node.previousSibling) || isBlockElement(node.nextSibling);
  return true;
}

/**
 * A code block's text as it shows: the engine's Enter and Backspace leave its lines as `div`/`p`
 * lines and breaks inside it. A block starts a line; a break ends one, except the last thing in
 * a line of its own, which only holds the empty line open.
 */
function codeText(pre: Element): string {
  const lines = [''];
  let lineEnded = false;
  const walk = (parent: Node) => {
    for (let child = parent.firstChild; child; child = child.nextSibling) {
      if (child.nodeType === TEXT) {
        const pieces = (child as Text).data.split('\n');
        if (lineEnded && (child as Text).data) {
          lines.push('');
          lineEnded = false;
        }
        lines[lines.length - 1] += pieces[0];
        for (const piece of pieces.slice(1)) lines.push(piece);
        continue;
      }
      if (child.nodeType !== ELEMENT) continue;
      const tag = tagOf(child);
      if (tag === 'br') {
        if (lineEnded) lines.push('');
        lineEnded = false;
        const closesLine = !child.nextSibling && parent !== pre && isBlockElement(parent);
        if (!closesLine) lines.push('');
        else lineEnded = true;
        continue;
      }
      if (isBlockElement(child)) {
        if (lineEnded || lines[lines.length - 1] !== '') lines.push('');
        lineEnded = false;
        walk(child);
        lineEnded = true;
        continue;
      }
      walk(child);
    }
  };
  walk(pre);
  return lines.join('\n');
}

const BLOCK_SELECTOR = [...BLOCK_TAGS].join(',');
const CHIP_SELECTOR = `.file-attachment-block, .${RAW_CLASS}`;

/** Whether an inline element holds lines of its own (blocks the engine put inside it; chips are not lines). */
const holdsBlocks = (element: Element) =>
  !isChip(element) && Array.from(element.querySelectorAll(BLOCK_SELECTOR)).some((block) => !isChip(block) && !block.closest(CHIP_SELECTOR));

/** A block with its lines' content under a mark. */
function underMark(block: Block, mark: Mark): Block {
  switch (block.type) {
    case 'paragraph':
    case 'heading':
      return { ...block, content: block.content.length ? [{ type: 'mark', mark, content: block.content }] : [] };
    case 'quote':
      return { ...block, blocks: block.blocks.map((b) => underMark(b, mark)) };
    case 'list':
      return { ...block, items: block.items.map((item) => ({ ...item, blocks: item.blocks.map((b) => underMark(b, mark)) })) };
    default:
      return block;
  }
}

/** A code span's text, cut where the engine put a line break or a line inside it: code cannot hold one. */
function codeSpans(code: Element): Inline[] {
  const out: Inline[] = [];
  let text = '';
  const cut = () => {
    if (text) out.push({ type: 'code', text });
    text = '';
    out.push({ type: 'break' });
  };
  const walk = (parent: Node) => {
    for (let child = parent.firstChild; child; child = child.nextSibling) {
      if (child.nodeType === TEXT) text += (child as Text).data;
      else if (tagOf(child) === 'br') cut();
      else if (isBlockElement(child)) {
        if (text || out.length) cut();
        walk(child);
      } else walk(child);
    }
  };
  walk(code);
  if (text) out.push({ type: 'code', text });
  return out;
}

class Reader {
  /** The text colours of the spans around the element being read, innermost last. */
  private colors: string[] = [];

  constructor(private styleOf: StyleOf) {}

  /** Inline content; blocks met inside an inline context become line breaks between their lines. */
  inlines(parent: Node): Inline[] {
    const out: Inline[] = [];
    for (let child = parent.firstChild; child; child = child.nextSibling) {
      if (child.nodeType === TEXT) {
        const text = (child as Text).data;
        if (text && !(isLayoutWhitespace(child) && text.includes('\n'))) out.push({ type: 'text', text });
        continue;
      }
      if (child.nodeType !== ELEMENT) continue;
      const element = child as Element;
      const tag = tagOf(element);
      if (SKIPPED.has(tag)) continue;
      if (BLOCK_TAGS.has(tag) && !isChip(element)) {
        if (out.length && out[out.length - 1].type !== 'break') out.push({ type: 'break' });
        out.push(...this.inlines(element));
        if (element.nextSibling) out.push({ type: 'break' });
        continue;
      }
      const inline = this.inline(element, tag);
      if (inline) out.push(...inline);
    }
    return out;
  }

  /**
   * The content of a one-line place (a heading, a cell). A break alone in it is no content: it is
   * what holds the empty line open, the engine's or the drawing's own.
   */
  line(element: Element): Inline[] {
    const content = normalizeInlines(this.inlines(element));
    return content.length === 1 && content[0].type === 'break' ? [] : content;
  }

  inline(element: Element, tag: string): Inline[] | null {
    if (ATTACHMENT.isElement(element)) return [ATTACHMENT.fromElement(element)];
    if (isChip(element)) {
      const source = element.textContent ?? '';
            // A lone tag of the format's own shown as a chip is text: kept escaped, no later edit can pair it.
      return [isLoneFormatTag(source) ? { type: 'text', text: source } : { type: 'html', source }];
    }
    if (tag === 'br') return [{ type: 'break' }];
    if (tag === 'img') {
      const picture = PICTURE.fromElement(element);
      return picture ? [picture] : null;
    }
    if (tag === 'code') return codeSpans(element);
    const mark = markOfElement(element);
    if (mark) return [{ type: 'mark', mark, content: this.inlines(element) }];
    if (tag === 'span' || tag === 'font') {
      // A highlight inside coloured text keeps the colour it shows.
      const span = SPAN.fromElement(element, this.styleOf(element), this.colors[this.colors.length - 1]);
      if (span?.type !== 'span') return this.inlines(element);
      this.colors.push(/^color:([^;]*)/.exec(span.style)?.[1] ?? this.colors[this.colors.length - 1] ?? '');
      const content = this.inlines(element);
      this.colors.pop();
      return [{ type: 'mark', mark: span, content }];
    }
    if (tag === 'a') {
      const link = LINK.fromElement(element);
      if (link) return [{ type: 'mark', mark: link, content: this.inlines(element) }];
    }
    return this.inlines(element);
  }

  /** Block content: runs of inline nodes between blocks are paragraphs. */
  blocks(parent: Node): Block[] {
    const out: Block[] = [];
    let run: Inline[] = [];
    // What follows a paragraph element on its own continues it on the next line.
    let afterParagraph = false;
    const flush = () => {
      const last = out[out.length - 1];
      if (run.length && afterParagraph && last?.type === 'paragraph') {
        out[out.length - 1] = { type: 'paragraph', content: [...last.content, { type: 'break' }, ...run] };
      } else if (run.length) out.push({ type: 'paragraph', content: run });
      run = [];
    };
    for (let child = parent.firstChild; child; child = child.nextSibling) {
      if (child.nodeType === TEXT) {
        if (isLayoutWhitespace(child) && (!run.length || (child.textContent ?? '').includes('\n'))) continue;
        // A line starting after a block drops its layout newline, as the surface shows it.
        const text = isBlockElement(child.previousSibling) ? (child as Text).data.replace(/^[ \t]*\n\s*/, '') : (child as Text).data;
        run.push({ type: 'text', text });
        continue;
      }
      if (child.nodeType !== ELEMENT) continue;
      const element = child as Element;
      const tag = tagOf(element);
      if (SKIPPED.has(tag)) continue;
      const block = this.block(element, tag);
      if (block) {
        flush();
        out.push(...block);
        afterParagraph = tag === 'p' || (tag === 'div' && !isChip(element));
      } else if (holdsBlocks(element)) {
        // A mark the engine wrapped around whole lines (a colour over a range holding paragraphs)
        // marks each line's content; the lines stay lines of their own.
        flush();
        out.push(...this.markedBlocks(element, tag));
        afterParagraph = true;
      } else {
        const inline = this.inline(element, tag);
        if (inline) run.push(...inline);
      }
    }
    flush();
    return out;
  }

  /** The blocks inside an inline element, each line's content under the element's mark. */
  markedBlocks(element: Element, tag: string): Block[] {
    let mark = markOfElement(element) ?? (tag === 'a' ? LINK.fromElement(element) : null);
    let colored = false;
    if (!mark && (tag === 'span' || tag === 'font')) {
      mark = SPAN.fromElement(element, this.styleOf(element), this.colors[this.colors.length - 1]);
      if (mark?.type === 'span') {
        this.colors.push(/^color:([^;]*)/.exec(mark.style)?.[1] ?? this.colors[this.colors.length - 1] ?? '');
        colored = true;
      }
    }
    const blocks = this.blocks(element);
    if (colored) this.colors.pop();
    return mark ? blocks.map((block) => underMark(block, mark!)) : blocks;
  }

  block(element: Element, tag: string): Block[] | null {
    if (ATTACHMENT.isElement(element)) return [ATTACHMENT.fromElement(element)];
    if (isChip(element)) {
      if (tag !== 'div') return null;
      return [{ type: 'html', source: element.textContent ?? '' }];
    }
    switch (tag) {
      case 'p':
      case 'div':
      case 'section':
      case 'article':
      case 'header':
      case 'footer':
      case 'address':
      case 'figure':
      case 'figcaption':
      case 'aside':
      case 'nav':
      case 'dl':
      case 'dd':
      case 'dt':
      case 'li':
      case 'thead':
      case 'tbody':
      case 'tfoot':
      case 'tr': {
        const blocks = this.blocks(element);
        // An empty line still ends the paragraph before it.
        return blocks.length ? blocks : [{ type: 'paragraph', content: [] }];
      }
      case 'h1':
      case 'h2':
      case 'h3':
      case 'h4':
      case 'h5':
      case 'h6':
        return [{ type: 'heading', level: Number(tag[1]), content: this.line(element) }];
      case 'blockquote':
        return [{ type: 'quote', blocks: this.blocks(element) }];
      case 'ul':
      case 'ol':
        return [this.list(element, tag === 'ol')];
      case 'pre': {
        const code = element.querySelector('code');
        const language = /(?:^|\s)language-(\S+)/.exec(code?.getAttribute('class') ?? '')?.[1] ?? '';
        const info = element.getAttribute('data-info') ?? language;
        // The whole block, also what the engine left beside its code element.
        return [{ type: 'code', fence: '`', info, text: codeText(element) }];
      }
      case 'table':
        return this.table(element);
      case 'hr':
        return [{ type: 'rule', color: RULE.fromStyle(this.styleOf(element)) }];
      default:
        return null;
    }
  }

  list(element: Element, ordered: boolean): Block {
    const items: ListItem[] = [];
    let loose = false;
    for (const child of Array.from(element.children)) {
      const tag = tagOf(child);
      if (tag === 'ul' || tag === 'ol') {
        // A list directly inside a list (the engine's indent) belongs to the item before it.
        const nested = this.list(child, tag === 'ol');
        if (items.length) items[items.length - 1].blocks.push(nested);
        else items.push({ task: false, checked: false, blocks: [nested] });
        continue;
      }
      if (tag !== 'li') continue;
      if (Array.from(child.children).some((c) => tagOf(c) === 'p')) loose = true;
      // A task item's box comes first, directly or inside its first paragraph.
      const holder = tagOf(child.firstElementChild ?? child) === 'p' ? child.firstElementChild! : child;
      const first = Array.from(holder.childNodes).find((n) => !(n.nodeType === TEXT && !(n.textContent ?? '').trim()));
      const box = first && tagOf(first) === 'input' && ((first as Element).getAttribute('type') ?? '').toLowerCase() === 'checkbox' ? (first as HTMLInputElement) : null;
      items.push({
        task: !!box,
        checked: !!box && (box.hasAttribute('checked') || box.checked),
        blocks: this.blocks(child),
      });
    }
    const start = ordered ? parseInt(element.getAttribute('start') ?? '', 10) : NaN;
    if (!loose) {
      // Lines of a tight item are one paragraph with breaks.
      for (const item of items) {
        const merged: Block[] = [];
        for (const block of item.blocks) {
          const last = merged[merged.length - 1];
          if (block.type === 'paragraph' && last?.type === 'paragraph') {
            merged[merged.length - 1] = { type: 'paragraph', content: [...last.content, { type: 'break' }, ...block.content] };
          } else merged.push(block);
        }
        item.blocks = merged;
      }
    }
    return { type: 'list', ordered, start: Number.isFinite(start) ? start : 1, loose, items };
  }

  table(table: Element): Block[] {
    const rows = Array.from(table.querySelectorAll('tr')).filter((tr) => tr.closest('table') === table);
    const cellsOf = (tr: Element) => Array.from(tr.children).filter((c) => /^t[hd]$/i.test(c.tagName));
    if (!rows.length) return [];
    const columns = Math.max(...rows.map((tr) => cellsOf(tr).length));
    if (!columns) return [];
    const line = (tr: Element) => {
      const cells = cellsOf(tr);
      return Array.from({ length: columns }, (_, i) => (cells[i] ? this.line(cells[i]) : []));
    };
    const header = cellsOf(rows[0]);
    const align = Array.from({ length: columns }, (_, i): Alignment => {
      const cell = header[i];
      const value = (cell?.getAttribute('align') ?? /text-align\s*:\s*(\w+)/i.exec(cell?.getAttribute('style') ?? '')?.[1] ?? '').toLowerCase();
      return value === 'left' || value === 'center' || value === 'right' ? value : null;
    });
    return [{ type: 'table', align, header: line(rows[0]), rows: rows.slice(1).map(line) }];
  }
}

/** The note a surface shows. `styleOf` gives an element's declarations as stored. */
export function fromSurface(root: ParentNode, styleOf: StyleOf): Note {
  return normalizeBlocks(new Reader(styleOf).blocks(root as Node));
}
