// The note model to stored text. Text is escaped against the characters actually written around
// it; each top-level block is then read back alone (storedNote.ts), and where it does not read as
// the same tree it is written again in a stricter form: every punctuation character escaped and
// emphasis in its tag form, then also raw HTML kept from opening a block at a line's start.
import { ATTACHMENT, PICTURE, RULE, markMarkdown } from './forms';
import type { Block, Inline, ListItem, Mark } from './model';
import { writeStoredNote } from './storedNote';

/** 0: the plain form; 1: punctuation escaped, emphasis as tags; 2: also no raw HTML opening a line. */
export type Strictness = 0 | 1 | 2;

const ASCII_PUNCTUATION = /[!-/:-@[-`{-~]/;
const WORD_CHAR = /[\p{L}\p{N}]/u;
const ENTITY = /^&(?:#\d+|#x[0-9a-f]+|[a-z][a-z0-9]*);/i;

interface Segment {
  text: string;
  /** Typed text, escaped when joined; markup otherwise. */
  typed: boolean;
  inLink?: boolean;
  /** A link's opening bracket, when the link may stand as its bare address: the address. */
  bare?: string;
}

// A web address the reader takes as a link where it stands alone: no emphasis or reference characters,
// no parentheses to balance, no punctuation at its end.
const BARE_ADDRESS = /^https?:\/\/[A-Za-z0-9][A-Za-z0-9\-.:/?#@!$+,;=%]*[A-Za-z0-9/#=%+-]$/;

function longestRun(text: string, char: string): number {
  let longest = 0;
  let run = 0;
  for (const c of text) {
    run = c === char ? run + 1 : 0;
    longest = Math.max(longest, run);
  }
  return longest;
}

/** One typed text at its place: what follows and precedes it as written, and whether a line starts there. */
function escapeText(text: string, before: string, after: string, lineStart: boolean, strict: Strictness, cell: boolean, inLink: boolean): string {
  let out = '';
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    const next = i + 1 < text.length ? text[i + 1] : after;
    const previous = i > 0 ? text[i - 1] : before;
    if (c === '\n') out += '&#10;';
    // A no-break space at a text's edge stands at a line's edge or beside markup, where it would be
    // dropped or would keep a marker from opening or closing: its reference holds there.
    else if (c === '\u00a0' && (i === 0 || i === text.length - 1)) out += '&nbsp;';
    // The reader takes escaped brackets in a link's text as brackets before reading it, so an
    // escaped `[a](b)` there would be a link inside the link: references hold.
    else if (inLink && (c === '[' || c === ']')) out += c === '[' ? '&#91;' : '&#93;';
    else if (strict && ASCII_PUNCTUATION.test(c)) out += `\\${c}`;
    else if (c === '\\') out += WORD_CHAR.test(next) ? c : '\\\\';
    else if (c === '*' || c === '`' || c === '~' || c === '[' || c === ']') out += `\\${c}`;
    else if (c === '_') out += WORD_CHAR.test(previous) && WORD_CHAR.test(next) ? c : '\\_';
    else if (c === '<') out += /[a-z/!?]/i.test(next) ? '&lt;' : c;
    else if (c === '&') out += ENTITY.test(text.slice(i, i + 40) + after) ? '&amp;' : c;
    else if (c === '!' && next === '[') out += '\\!';
    // Addresses typed as text would be read as links.
    else if (c === '@' && WORD_CHAR.test(previous) && WORD_CHAR.test(next)) out += '\\@';
    else if (c === ':' && next === '/' && /(?:https?|ftp)$/i.test(text.slice(Math.max(0, i - 5), i))) out += '\\:';
    else if (c === '.' && /(?:^|[^\p{L}\p{N}])www$/iu.test(text.slice(Math.max(0, i - 4), i))) out += '\\.';
    else if (c === '|' && cell) out += '\\|';
    else out += c;
  }
  if (!lineStart || strict) return strict && lineStart ? out.replace(/^(\d{1,9})([.)])/, '$1\\$2') : out;
  if (/^[|:=\-][|:=\- \t]*$/.test(out) && /[=-]/.test(out)) return `\\${out}`; // rule, underline, table row
  return out
    .replace(/^(#{1,6}|[-+])(?=[ \t]|$)/, '\\$1')
    .replace(/^>/, '\\>')
    .replace(/^(\d{1,9})([.)])(?=[ \t]|$)/, '$1\\$2');
}

// Raw HTML that would open a block where a line starts.
const BLOCK_START = /^<(?:!--|\?|![a-z]|!\[CDATA\[|\/?[a-z][a-z0-9-]*(?:[\s/>]|$))/i;

class InlineWriter {
  segments: Segment[] = [];
  private linkDepth = 0;
  constructor(
    private strict: Strictness,
    /** Breaks as the break form in one-line places: headings, table cells. */
    private oneLine: false | 'heading' | 'cell',
  ) {}

  markup(text: string) {
    // A cell's pipes are escaped before anything else reads the cell, code and addresses too.
    if (text) this.segments.push({ text: this.oneLine === 'cell' ? text.replace(/\|/g, '\\|') : text, typed: false });
  }

  typed(text: string) {
    if (text) this.segments.push({ text, typed: true, inLink: this.linkDepth > 0 });
  }

  private atLineStart(): boolean {
    const last = this.segments[this.segments.length - 1];
    return !last || (!last.typed && last.text.endsWith('\n'));
  }

  write(nodes: Inline[]) {
    for (const [index, node] of nodes.entries()) {
      switch (node.type) {
        case 'text':
          this.typed(node.text);
          break;
        case 'mark':
          this.mark(node.mark, node.content);
          break;
        case 'code': {
          const fence = '`'.repeat(longestRun(node.text, '`') + 1);
          const padded = /^`|`$/.test(node.text) || (/^ /.test(node.text) && / $/.test(node.text) && /[^ ]/.test(node.text));
          const pad = padded ? ' ' : '';
          this.markup(fence + pad + node.text + pad + fence);
          break;
        }
        case 'break': {
          // A break opening a line (a second one in a row) is written as the break form: a blank
          // line would end the paragraph. So is one before raw HTML that would open a block there.
          // (and one after raw HTML, which a line of its own would make a block).
          const next = nodes[index + 1];
          const previous = nodes[index - 1];
          const opensBlock = this.strict === 2 && ((next?.type === 'html' && BLOCK_START.test(next.source)) || previous?.type === 'html');
          this.markup(this.oneLine || opensBlock || this.atLineStart() ? '<br>' : '\n');
          break;
        }
        case 'html':
          this.markup(node.source);
          break;
        case 'picture':
          this.markup(PICTURE.markdown(node));
          break;
        case 'attachment':
          this.markup(ATTACHMENT.markdown(node));
          break;
      }
    }
  }

  private mark(mark: Mark, content: Inline[]) {
    // Emphasis in its tag form in the stricter writings.
    const [open, close] = markMarkdown(mark, !!this.strict);
    // A link showing its own address, as the reader makes of a bare one, stays bare where it can.
    const only = content.length === 1 ? content[0] : null;
    const bare =
      mark.type === 'link' && !this.strict && !mark.title && only?.type === 'text' && only.text === mark.href && BARE_ADDRESS.test(mark.href);
    if (bare) this.segments.push({ text: open, typed: false, bare: mark.href });
    else this.markup(open);
    if (mark.type === 'link') this.linkDepth++;
    this.write(content);
    if (mark.type === 'link') this.linkDepth--;
    this.markup(close);
  }

  /** The segments joined, each typed text escaped against its written neighbours. */
  finished(): string {
    const parts = this.segments;
    let out = '';
    for (let i = 0; i < parts.length; i++) {
      const part = parts[i];
      if (part.bare !== undefined) {
        // Bare only between spaces or line edges, where nothing joins the address or keeps it from being one.
        const after = parts[i + 3]?.text[0] ?? '';
        if (/^\s?$/.test(out.slice(-1)) && /^\s?$/.test(after)) {
          out += part.bare;
          i += 2;
          continue;
        }
      }
      if (!part.typed) {
        out += part.text;
        continue;
      }
      const before = out.slice(-1);
      const after = parts[i + 1]?.text[0] ?? '';
      out += escapeText(part.text, before, after, !out || out.endsWith('\n'), this.strict, this.oneLine === 'cell', !!part.inLink);
    }
    return out;
  }
}

function inlineText(nodes: Inline[], strict: Strictness, oneLine: false | 'heading' | 'cell' = false): string {
  const writer = new InlineWriter(strict, oneLine);
  writer.write(nodes);
  return writer.finished();
}

const indent = (text: string, pad: string) =>
  text
    .split('\n')
    .map((line, index) => (index === 0 || !line ? line : pad + line))
    .join('\n');

/** Whether a list follows an odd number of lists of its kind: its marker differs, or they would join. */
export function alternates(blocks: Block[], index: number): boolean {
  const list = blocks[index];
  if (list.type !== 'list') return false;
  let count = 0;
  for (let i = index - 1; i >= 0; i--) {
    const previous = blocks[i];
    if (previous.type !== 'list' || previous.ordered !== list.ordered) break;
    count++;
  }
  return count % 2 === 1;
}

function itemText(item: ListItem, marker: string, loose: boolean, strict: Strictness, interrupts: boolean): string {
  const box = item.task ? (item.checked ? '[x] ' : '[ ] ') : '';
  // An empty item shows nothing, yet a bare marker right under a line of text is read as that
  // line's heading underline or as more of its text, and a bare box as text: a break, which shows
  // nothing at an item's edge, keeps it an item.
  if (!item.blocks.length && (interrupts || item.task || strict)) return `${marker}${box}<br>`;
  const separator = loose ? '\n\n' : '\n';
  // A task box is read only before a paragraph's text: before any other block it stands on a line
  // of its own, held by a break.
  const boxLine = item.task && item.blocks[0].type !== 'paragraph' ? `<br>${separator}` : '';
  const body = boxLine + blocksText(item.blocks, strict, separator);
  return indent(`${marker}${box}${body}`, ' '.repeat(marker.length)).replace(/[ \t]+$/, '');
}

// HTML blocks that end only at a line holding their end (Markdown's raw-text elements, a comment, a
// processing instruction, a declaration, a CDATA section), else at the end of the note or of their
// container: the start of the source, and whether it holds its end.
const OPEN_HTML: [RegExp, (source: string, start: RegExpExecArray) => boolean, (start: RegExpExecArray) => string][] = [
  [/^ {0,3}<(script|pre|style|textarea)(?=[\s>]|$)/i, (source) => /<\/(script|pre|style|textarea)>/i.test(source), (start) => `</${start[1]}>`],
  [/^ {0,3}<!--/, (source, start) => source.slice(start[0].length - 2).includes('-->'), () => '-->'],
  [/^ {0,3}<\?/, (source, start) => source.slice(start[0].length).includes('?>'), () => '?>'],
  [/^ {0,3}<!\[CDATA\[/, (source, start) => source.slice(start[0].length).includes(']]>'), () => ']]>'],
  [/^ {0,3}<![a-z]/i, (source, start) => source.slice(start[0].length).includes('>'), () => '>'],
];

/** The end an HTML block's source lacks, which would take in every block after it; null when it has its end. */
export function openHtmlEnd(source: string): string | null {
  for (const [start, closed, end] of OPEN_HTML) {
    const found = start.exec(source);
    if (found) return closed(source, found) ? null : end(found);
  }
  return null;
}

/**
 * `interrupts`: the block follows a line of text with no blank line between (in a tight item).
 * `followed`: a block is written after it in its container (an HTML block left open is closed
 * then, so that what follows stays a block of its own).
 */
export function blockText(block: Block, strict: Strictness, alternate: boolean, interrupts = false, followed = false): string {
  switch (block.type) {
    case 'paragraph': {
      const text = inlineText(block.content, strict);
      // Raw HTML opening a paragraph's line would open an HTML block there, which runs over the
      // rest of the line (and, for a lone tag, the lines after it). A break first keeps it a
      // paragraph: no block opens with a break, and one at a paragraph's edge shows nothing.
      return strict === 2 && block.content[0]?.type === 'html' && BLOCK_START.test(text) ? `<br>${text}` : text;
    }
    case 'heading': {
      const text = inlineText(block.content, strict, 'heading').replace(/(^|[ \t])(#+)$/, '$1\\$2');
      return `${'#'.repeat(block.level)}${text ? ' ' + text : ''}`;
    }
    case 'quote':
      return blocksText(block.blocks, strict)
        .split('\n')
        .map((line) => (line ? `> ${line}` : '>'))
        .join('\n');
    case 'list':
      return block.items
        .map((item, index) => {
          let marker = alternate ? '* ' : '- ';
          if (block.ordered) {
            const delimiter = alternate ? ')' : '.';
            marker = index === 0 && block.start !== 1 ? `${block.start}${delimiter} ` : `1${delimiter} `;
          }
          return itemText(item, marker, block.loose, strict, interrupts && index === 0);
        })
        .join(block.loose ? '\n\n' : '\n');
    case 'code': {
      // A backtick fence's info string may hold no backtick.
      const char = block.info.includes('`') ? '~' : block.fence;
      const fence = char.repeat(Math.max(3, longestRun(block.text, char) + 1));
      return `${fence}${block.info}\n${block.text ? block.text + '\n' : ''}${fence}`;
    }
    case 'table': {
      const columns = Math.max(block.header.length, ...block.rows.map((row) => row.length));
      if (!columns) return '';
      const cell = (content: Inline[] | undefined) => (content ? inlineText(content, strict, 'cell') : '');
      const line = (row: Inline[][]) => `| ${Array.from({ length: columns }, (_, i) => cell(row[i])).join(' | ')} |`;
      const delimiters = Array.from({ length: columns }, (_, i) => {
        const align = block.align[i] ?? null;
        return align === 'center' ? ':---:' : align === 'right' ? '---:' : align === 'left' ? ':---' : '---';
      });
      return [line(block.header), `| ${delimiters.join(' | ')} |`, ...block.rows.map(line)].join('\n');
    }
    case 'rule':
      return RULE.html(block.color);
    case 'html': {
      const end = followed ? openHtmlEnd(block.source) : null;
      return end === null ? block.source : `${block.source.replace(/\n$/, '')}\n${end}`;
    }
    case 'attachment':
      return inlineText([block], strict);
  }
}

function blocksText(blocks: Block[], strict: Strictness, separator = '\n\n'): string {
  return blocks
    .map((block, index) =>
      blockText(block, strict, alternates(blocks, index), separator === '\n' && blocks[index - 1]?.type === 'paragraph', index < blocks.length - 1),
    )
    .filter((text) => text !== '')
    .join(separator);
}

/** A note as stored text; `doc` reads each block back (character references). */
export function toMarkdown(note: Block[], doc: Document): string {
  return writeStoredNote(null, note, doc).text;
}
