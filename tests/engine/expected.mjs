// What a member's keys ask of a note, worked out from the keys alone: a small model of the editor
// that the property (property.mjs) runs beside the real panel. It knows a note as text blocks (a
// paragraph, a heading, each list item, each paragraph of a quote, a code block) and rules, each
// character with its marks, the caret, and the marks the next typed letter takes. It follows only
// what it can tell exactly: typed text at the caret, Ctrl+B/I/U at a caret (what follows takes
// the mark until the next press) and on a selection, Enter (a paragraph or heading split, a new
// list item, out of a list from an empty item, a new paragraph of a quote), Backspace and Delete
// inside a line and where two lines join, the caret moved by clicks and arrows, Ctrl+Z right
// after a typing run, the toolbar's marks, lists and rule. At any other step it says so (`lose`),
// and the note is then judged by what was shown and stored alone.

const KINDS_WITH_MARKS = new Set(['p', 'h1', 'h2', 'h3', 'ul', 'ol', 'quote']);
const LISTS = new Set(['ul', 'ol']);

const copyBlocks = (blocks) => blocks.map((block) => ({ kind: block.kind, cells: block.cells.map((cell) => ({ ...cell })) }));
/** A space or tab: at a line's edge it has no stored form. */
const isSpace = (cell) => cell.c === ' ' || cell.c === '\t';
const toggled = (marks, letter) => (marks.includes(letter) ? marks.replace(letter, '') : [...marks, letter].sort().join(''));

/**
 * A start note from its plain description: blocks `{ k: 'p' | 'h' | 'ul' | 'ol' | 'quote' |
 * 'code' | 'rule', words?, level?, items?, lines? }`. Answers its Markdown and the model's blocks.
 */
export function startNote(specs) {
  const parts = [];
  const blocks = [];
  const cells = (text) => Array.from(text, (c) => ({ c, m: '' }));
  for (let i = 0; i < specs.length; i++) {
    const spec = specs[i];
    switch (spec.k) {
      case 'p':
        parts.push(spec.words);
        blocks.push({ kind: 'p', cells: cells(spec.words) });
        break;
      case 'h':
        parts.push(`${'#'.repeat(spec.level)} ${spec.words}`);
        blocks.push({ kind: `h${spec.level}`, cells: cells(spec.words) });
        break;
      case 'ul':
      case 'ol': {
        // Items of one list: lists of one kind side by side would read as one loose list.
        const items = [...spec.items];
        while (specs[i + 1]?.k === spec.k) items.push(...specs[++i].items);
        parts.push(items.map((item, n) => `${spec.k === 'ul' ? '-' : `${n + 1}.`} ${item}`).join('\n'));
        for (const item of items) blocks.push({ kind: spec.k, cells: cells(item) });
        break;
      }
      case 'quote':
        parts.push(`> ${spec.words}`);
        blocks.push({ kind: 'quote', cells: cells(spec.words) });
        break;
      case 'code':
        parts.push(['```', ...spec.lines, '```'].join('\n'));
        blocks.push({ kind: 'code', cells: cells(spec.lines.join('\n')) });
        break;
      case 'rule':
        parts.push('---');
        blocks.push({ kind: 'rule', cells: [] });
        break;
    }
  }
  // An empty note shows one empty paragraph to type in.
  if (!blocks.length) blocks.push({ kind: 'p', cells: [] });
  return { markdown: parts.join('\n\n'), blocks };
}

export class Expected {
  constructor(blocks) {
    this.blocks = copyBlocks(blocks);
    this.known = true;
    this.why = '';
    /** The caret: a block's place in `blocks` and a code point offset; null before the first click. */
    this.caret = null;
    /** The marks the next typed letter takes ('?': not known, its marks are not judged). */
    this.marks = '';
    /** A selection inside the caret's block: its anchor offset (the caret is its focus), or null. */
    this.anchor = null;
    /** After Ctrl+End on a note ending with a rule: the caret after the rule. */
    this.afterRule = false;
    /** The typing run Ctrl+Z takes back: the note and caret before it, and where it ended. */
    this.run = null;
    this.edited = false;
  }

  lose(why) {
    if (this.known) {
      this.known = false;
      this.why = why;
    }
  }

  get textIndexes() {
    return this.blocks.flatMap((block, i) => (block.kind === 'rule' ? [] : [i]));
  }

  block() {
    return this.blocks[this.caret.b];
  }

  /** The marks typing takes at a place: those of the letter before, at a line's start those of the one after. */
  marksAt(b, o) {
    const block = this.blocks[b];
    if (!KINDS_WITH_MARKS.has(block.kind)) return '';
    const before = o > 0 ? block.cells[o - 1].m : null;
    const after = o < block.cells.length ? block.cells[o].m : null;
    if (before === null && after === null) return '';
    // Where marks begin or end, or at a line's start before marked text, the engine's place (inside
    // the mark or outside) is its own choice.
    if (before === null) return after === '' ? '' : '?';
    if (after === null || after === before) return before;
    return '?';
  }

  snapshot() {
    return { blocks: copyBlocks(this.blocks), caret: { ...this.caret } };
  }

  /** The caret moves to a place; an empty paragraph it leaves goes, as the panel drops it. */
  moveTo(b, o) {
    const from = this.caret;
    if (from && from.b !== b) {
      const left = this.blocks[from.b];
      if (left.kind === 'p' && !left.cells.length && this.blocks.length > 1) {
        this.blocks.splice(from.b, 1);
        if (b > from.b) b -= 1;
      } else if (left.kind === 'quote' && !left.cells.length) this.lose('the caret left an empty line of a quote');
    }
    this.caret = { b, o };
    this.marks = this.marksAt(b, o);
    this.anchor = null;
    this.afterRule = false;
  }

  /**
   * Where a click at text block `j` (modulo their count), at `where` ('start', 'end' or thousandths
   * of its length), puts the caret: the text block and offset to click at, as the surface counts
   * them now. Clicks that would land where marks begin or end go to the line's end instead.
   */
  clickTarget(j, where) {
    const texts = this.textIndexes;
    if (!texts.length) return null;
    const b = texts[j % texts.length];
    const cells = this.blocks[b].cells;
    // In code a line's end is a character of its text; elsewhere a break, which the page does not count.
    const breaks = this.blocks[b].kind !== 'code';
    // The end a click can reach is right of the last character: before any breaks ending the block.
    let end = cells.length;
    while (breaks && end > 0 && cells[end - 1].c === '\n') end--;
    let o = where === 'start' ? 0 : where === 'end' ? end : Math.floor((where / 1000) * cells.length);
    if (o > 0 && o < cells.length && cells[o - 1].m !== cells[o].m) o = end;
    // Beside a break the click's line is the screen's choice (the end of one line is the start of the next).
    if (breaks && o < end && (cells[o].c === '\n' || cells[o - 1]?.c === '\n')) o = end;
    if (o > end) o = end;
    // The page counts the characters of a block's texts: breaks are no characters there.
    const onPage = breaks ? cells.slice(0, o).filter((cell) => cell.c !== '\n').length : o;
    return { block: texts.indexOf(b), offset: o, onPage, b };
  }

  click(target) {
    if (!this.known) return;
    this.moveTo(target.b, target.offset);
    // A click at the place the last typing run ended lets the run go on.
  }

  noteTyped() {
    const place = { ...this.caret };
    if (!this.run || this.run.closed || this.run.end.b !== place.b || this.run.end.o !== place.o) this.run = { before: this.snapshot(), end: place, valid: true };
    this.edited = true;
  }

  endTypingRun() {
    this.edited = true;
    if (this.run) this.run.closed = true;
  }

  deleteSelection() {
    const lo = Math.min(this.anchor, this.caret.o);
    const hi = Math.max(this.anchor, this.caret.o);
    this.block().cells.splice(lo, hi - lo);
    this.caret.o = lo;
    this.anchor = null;
  }

  type(text) {
    if (!this.known) return;
    if (this.afterRule) {
      this.blocks.push({ kind: 'p', cells: [] });
      this.moveTo(this.blocks.length - 1, 0);
    }
    if (!this.caret) return this.lose('typing before any click');
    this.noteTyped();
    if (this.anchor !== null) {
      this.deleteSelection();
      // What replaces a selection takes the marks of what it replaced, or of what is before it.
      this.marks = '?';
      this.run.valid = false;
    }
    const block = this.block();
    for (const c of text) {
      block.cells.splice(this.caret.o, 0, { c, m: block.kind === 'code' ? '' : this.marks });
      this.caret.o += 1;
    }
    this.run.end = { ...this.caret };
  }

  enter() {
    if (!this.known) return;
    if (this.afterRule) {
      this.blocks.push({ kind: 'p', cells: [] });
      this.moveTo(this.blocks.length - 1, 0);
      this.endTypingRun();
      return;
    }
    if (this.anchor !== null) return this.lose('Enter over a selection');
    const { b, o } = this.caret;
    const block = this.block();
    const kind = block.kind;
    const length = block.cells.length;
    const split = (nextKind) => {
      const tail = block.cells.splice(o);
      this.blocks.splice(b + 1, 0, { kind: nextKind, cells: tail });
      this.caret = { b: b + 1, o: 0 };
    };
    // Marks carried over a new line are the engine's own choice.
    const carried = this.marks === '' ? '' : '?';
    // At a paragraph's start the line Enter makes above is an empty one the caret has left: it goes
    // at once, and the text stays as it was.
    if (kind === 'p' && o === 0) return this.endTypingRun();
    if (kind === 'p') split('p');
    else if (/^h\d$/.test(kind)) {
      if (o === length) split('p');
      else if (o > 0) split(kind);
      else return this.lose('Enter at the start of a heading');
    } else if (LISTS.has(kind)) {
      if (length === 0) block.kind = 'p';
      else split(kind);
    } else if (kind === 'quote') {
      if (o === 0) return this.lose('Enter at the start of a line of a quote');
      split('quote');
    } else return this.lose(`Enter in a ${kind} block`);
    this.marks = carried;
    this.anchor = null;
    this.endTypingRun();
  }

  lineBreak() {
    if (!this.known) return;
    if (this.afterRule || this.anchor !== null) return this.lose('Shift+Enter after a rule or over a selection');
    const block = this.block();
    if (!['p', 'ul', 'ol', 'quote'].includes(block.kind)) return this.lose(`Shift+Enter in a ${block.kind} block`);
    // A break at a block's start (nothing but spaces and breaks before it) has no stored form: the
    // editor drops it when it reads the line and the caret stays at the line's start, so it is
    // never a place of its own (Backspace after it joins the block with the one before).
    if (block.cells.slice(0, this.caret.o).some((cell) => !['\n', ' ', '\t'].includes(cell.c))) {
      block.cells.splice(this.caret.o, 0, { c: '\n', m: '' });
      this.caret.o += 1;
    }
    this.endTypingRun();
  }

  /** Backspace (`back`) or Delete. */
  remove(back) {
    if (!this.known) return;
    if (this.afterRule) return this.lose('Backspace or Delete after a rule');
    if (this.anchor !== null) {
      this.noteTyped();
      this.deleteSelection();
      this.run.valid = false;
      this.marks = this.marksAt(this.caret.b, this.caret.o);
      return;
    }
    const { b, o } = this.caret;
    const block = this.block();
    const length = block.cells.length;
    if (back ? o > 0 : o < length) {
      this.noteTyped();
      block.cells.splice(back ? o - 1 : o, 1);
      if (back) this.caret.o -= 1;
      this.run.end = { ...this.caret };
      this.marks = this.marksAt(this.caret.b, this.caret.o);
      return;
    }
    // At a line's edge: the line joins the one before (Backspace) or after (Delete).
    const [first, second] = back ? [b - 1, b] : [b, b + 1];
    if (first < 0 || second >= this.blocks.length) {
      if (block.kind === 'p') return;
      return this.lose(`${back ? 'Backspace at the start' : 'Delete at the end'} of the note in a ${block.kind} block`);
    }
    const a = this.blocks[first];
    const c = this.blocks[second];
    const joins = c.kind === 'p' ? KINDS_WITH_MARKS.has(a.kind) : LISTS.has(c.kind) && c.kind === a.kind;
    if (!joins) return this.lose(`${back ? 'Backspace' : 'Delete'} joining a ${c.kind} to a ${a.kind}`);
    const at = a.cells.length;
    a.cells.push(...c.cells);
    this.blocks.splice(second, 1);
    this.caret = { b: first, o: at };
    this.marks = this.marksAt(first, at);
    this.edited = true;
    // The panel may take the join back in one undo step with the deletes and letters that follow
    // it, as typing: an undo after them is not followed here.
    this.run = { closed: false, valid: false, end: { ...this.caret } };
  }

  /** An arrow (Left, Right), Home or End, `n` times; with Shift it selects. */
  move(key, n, select) {
    if (!this.known) return;
    if (this.afterRule) return this.lose('a move after a rule');
    if (select) {
      if (key !== 'Left' && key !== 'Right') return this.lose(`Shift+${key}`);
      const block = this.block();
      const to = this.caret.o + (key === 'Left' ? -n : n);
      if (to < 0 || to > block.cells.length) return this.lose('a selection over a line\'s edge');
      if (this.anchor === null) this.anchor = this.caret.o;
      this.caret.o = to;
      if (this.anchor === to) this.anchor = null;
      this.marks = '?';
      return;
    }
    if (this.anchor !== null) {
      // An arrow ends a selection at its start (Left) or its end (Right).
      if (key !== 'Left' && key !== 'Right') return this.lose(`${key} over a selection`);
      const o = key === 'Left' ? Math.min(this.anchor, this.caret.o) : Math.max(this.anchor, this.caret.o);
      this.moveTo(this.caret.b, o);
      n -= 1;
    }
    for (let i = 0; i < n && this.known; i++) {
      const { b, o } = this.caret;
      const block = this.block();
      if (key === 'Home' || key === 'End') {
        // The visual line's edge: the block's only while it is one short line.
        if (block.cells.length > 30 || block.cells.some((cell) => cell.c === '\n')) return this.lose(`${key} in a long line`);
        this.moveTo(b, key === 'Home' ? 0 : block.cells.length);
      } else if (key === 'Left') {
        if (o > 0) this.moveTo(b, o - 1);
        else if (b > 0) {
          if (this.blocks[b - 1].kind === 'rule' || block.kind === 'code' || this.blocks[b - 1].kind === 'code') return this.lose('Left over a rule or into code');
          this.moveTo(b - 1, this.blocks[b - 1].cells.length);
        }
      } else if (key === 'Right') {
        if (o < block.cells.length) this.moveTo(b, o + 1);
        else if (b < this.blocks.length - 1) {
          if (this.blocks[b + 1].kind === 'rule' || block.kind === 'code' || this.blocks[b + 1].kind === 'code') return this.lose('Right over a rule or into code');
          this.moveTo(b + 1, 0);
        }
      } else return this.lose(`the ${key} key`);
    }
  }

  /** Ctrl+Home or Ctrl+End. */
  edge(end) {
    if (!this.known) return;
    const b = end ? this.blocks.length - 1 : 0;
    if (this.blocks[b].kind === 'rule') {
      if (!end) return this.lose('Ctrl+Home before a rule');
      // An empty paragraph the caret leaves goes.
      const from = this.caret && this.blocks[this.caret.b];
      if (from && from.kind === 'p' && !from.cells.length) this.blocks.splice(this.caret.b, 1);
      this.anchor = null;
      this.marks = '';
      this.afterRule = true;
      return;
    }
    this.moveTo(b, end ? this.blocks[b].cells.length : 0);
  }

  /** Ctrl+B, Ctrl+I, Ctrl+U or the format menu's entry: b, i or u. */
  mark(letter) {
    if (!this.known) return;
    if (this.afterRule) return this.lose('a mark after a rule');
    if (this.anchor === null) {
      if (this.marks !== '?') this.marks = toggled(this.marks, letter);
      return;
    }
    const block = this.block();
    if (!KINDS_WITH_MARKS.has(block.kind)) return this.lose(`a mark on a selection in a ${block.kind} block`);
    const cells = block.cells.slice(Math.min(this.anchor, this.caret.o), Math.max(this.anchor, this.caret.o));
    if (cells.some((cell) => cell.m === '?' || cell.c === '\n')) return this.lose('a mark on a selection whose marks are not known');
    const all = cells.every((cell) => cell.m.includes(letter));
    for (const cell of cells) if (all === cell.m.includes(letter)) cell.m = toggled(cell.m, letter);
    this.endTypingRun();
    this.run = null;
  }

  undo() {
    if (!this.known) return;
    if (!this.edited) return;
    if (!this.run || this.run.closed || !this.run.valid) return this.lose('Ctrl+Z after what is not a typing run');
    const { blocks, caret } = this.run.before;
    this.blocks = copyBlocks(blocks);
    this.caret = { ...caret };
    this.marks = this.marksAt(caret.b, caret.o);
    this.anchor = null;
    this.afterRule = false;
    // What it takes back next is another step: not followed here.
    this.run = { closed: true };
  }

  /** A toolbar command that changes nothing at a caret (colours, strikethrough, alignment, font size). */
  noChange(name) {
    if (!this.known) return;
    if (this.anchor !== null || this.afterRule) this.lose(`${name} on a selection`);
  }

  list(kind) {
    if (!this.known) return;
    if (this.afterRule || this.anchor !== null) return this.lose('a list on a selection');
    const block = this.block();
    if (block.kind !== 'p') return this.lose(`a list made of a ${block.kind} block`);
    block.kind = kind;
    this.endTypingRun();
    this.run = null;
  }

  rule() {
    if (!this.known) return;
    if (this.afterRule || this.anchor !== null) return this.lose('a rule after a rule or on a selection');
    const { b, o } = this.caret;
    const block = this.block();
    if (block.kind !== 'p' || !block.cells.length) return this.lose(`a rule in a ${block.cells.length ? block.kind : 'empty'} block`);
    const last = b === this.blocks.length - 1;
    if (o === block.cells.length) {
      // After the last paragraph's text: the caret follows the rule.
      if (!last) return this.lose('a rule at the end of a paragraph with blocks after it');
      this.blocks.splice(b + 1, 0, { kind: 'rule', cells: [] });
      this.caret = { b: b + 1, o: 0 };
      this.afterRule = true;
      this.marks = '';
    } else {
      const tail = block.cells.splice(o);
      const pieces = [{ kind: 'rule', cells: [] }, { kind: 'p', cells: tail }];
      if (o === 0) this.blocks.splice(b, 1, ...pieces);
      else this.blocks.splice(b + 1, 0, ...pieces);
      const at = o === 0 ? b + 1 : b + 2;
      this.caret = { b: at, o: 0 };
      this.marks = this.marksAt(at, 0);
    }
    this.endTypingRun();
    this.run = null;
  }

  /**
   * Spaces and tabs at a line's edges have no stored form: the panel drops them as soon as it reads
   * the line, all but those right before the caret at the line's end, which stay while the member
   * types on (a space typed after a word). Every step ends so.
   */
  settleSpaces() {
    if (!this.known) return;
    this.blocks.forEach((block, b) => {
      if (!KINDS_WITH_MARKS.has(block.kind)) return;
      const here = this.caret && this.caret.b === b && !this.afterRule ? this.caret.o : -1;
      const cells = block.cells;
      const dropped = new Set();
      for (let start = 0, end = 0; end <= cells.length; end++) {
        if (end < cells.length && cells[end].c !== '\n') continue;
        let from = start;
        while (from < end && isSpace(cells[from])) from++;
        let to = end;
        while (to > from && isSpace(cells[to - 1])) to--;
        const atEnd = here === end;
        // A line of spaces alone is all leading spaces: they stay with the caret after them.
        if (!(atEnd && from === end)) for (let k = start; k < from; k++) dropped.add(k);
        if (!atEnd) for (let k = to; k < end; k++) dropped.add(k);
        start = end + 1;
      }
      // Nor have breaks at a block's edges: those at its start go at once, those at its end once
      // the caret is not after them.
      const kept = cells.map((cell, k) => (dropped.has(k) ? null : cell));
      for (let k = 0; k < cells.length && (kept[k] === null || kept[k].c === '\n'); k++) dropped.add(k);
      if (here !== cells.length) for (let k = cells.length - 1; k >= 0 && (kept[k] === null || kept[k].c === '\n'); k--) dropped.add(k);
      if (!dropped.size) return;
      if (here >= 0 && this.anchor !== null) return this.lose('spaces at a line\'s edge dropped under a selection');
      block.cells = cells.filter((_, k) => !dropped.has(k));
      if (here < 0) return;
      const o = here - [...dropped].filter((k) => k < here).length;
      if (this.run && !this.run.closed && this.run.end?.b === b && this.run.end.o === here) this.run.end = { b, o };
      this.caret = { b, o };
    });
  }

  /**
   * The note as it is stored: empty paragraphs gone (a quote's too), spaces and tabs at a line's edges gone,
   * line breaks at a block's edges gone (the note format keeps none of them).
   */
  expected() {
    const out = [];
    for (const block of this.blocks) {
      if (block.kind === 'rule' || block.kind === 'code') {
        out.push({ kind: block.kind, cells: block.cells.map((cell) => ({ ...cell })) });
        continue;
      }
      let cells = block.cells.map((cell) => ({ ...cell }));
      const lines = [[]];
      for (const cell of cells) {
        if (cell.c === '\n') lines.push([]);
        else lines.at(-1).push(cell);
      }
      const trimmed = lines.map((line) => {
        let from = 0;
        let to = line.length;
        while (from < to && isSpace(line[from])) from++;
        while (to > from && isSpace(line[to - 1])) to--;
        return line.slice(from, to);
      });
      while (trimmed.length > 1 && !trimmed[0].length) trimmed.shift();
      while (trimmed.length > 1 && !trimmed.at(-1).length) trimmed.pop();
      cells = trimmed.flatMap((line, i) => [...(i ? [{ c: '\n', m: '' }] : []), ...line]);
      // An empty paragraph has no stored form, in a quote or not.
      if ((block.kind === 'p' || block.kind === 'quote') && !cells.length) continue;
      out.push({ kind: block.kind, cells });
    }
    return out;
  }
}

/**
 * The first difference between the note expected and the one stored (`storedBlocks` of the page:
 * `{ kind, cells: [[c, marks]] }`), or null. Marks are judged where they are known, never on
 * spaces and line breaks for bold, italic and strikethrough (the format keeps those outside).
 */
export function compareNotes(expected, stored) {
  const length = Math.max(expected.length, stored.length);
  for (let i = 0; i < length; i++) {
    const want = expected[i];
    const got = stored[i];
    if (!want || !got || want.kind !== got.kind) return { block: i, what: 'kind' };
    const cells = Math.max(want.cells.length, got.cells.length);
    for (let k = 0; k < cells; k++) {
      const w = want.cells[k];
      const g = got.cells[k];
      if (!w || !g || w.c !== g[0]) return { block: i, at: k, what: 'text' };
      if (w.m === '?' || want.kind === 'code') continue;
      const plainSpace = /^[\s\u00a0]$/.test(w.c);
      const judged = (marks) => (plainSpace ? marks.replace(/[bis]/g, '') : marks);
      if (judged(w.m) !== judged(g[1])) return { block: i, at: k, what: 'marks' };
    }
  }
  return null;
}

/** A note of the model's or the page's as lines: its kind, then its text with marked runs as {bi:text}. */
export function showNote(blocks) {
  return blocks
    .map((block) => {
      const cells = block.cells.map((cell) => (Array.isArray(cell) ? { c: cell[0], m: cell[1] } : cell));
      let text = '';
      let open = '';
      for (const cell of cells) {
        const marks = block.kind === 'code' ? '' : cell.m;
        if (marks !== open) {
          if (open) text += '}';
          if (marks) text += `{${marks}:`;
          open = marks;
        }
        text += cell.c === '\n' ? '⏎' : cell.c === '\u00a0' ? '⍽' : cell.c;
      }
      if (open) text += '}';
      return `    ${block.kind}: ${JSON.stringify(text)}`;
    })
    .join('\n');
}

// Each step ends as the panel's reading of the lines it touched ends it.
for (const name of ['type', 'enter', 'lineBreak', 'remove', 'move', 'edge', 'mark', 'undo', 'list', 'rule', 'click']) {
  const step = Expected.prototype[name];
  Expected.prototype[name] = function (...args) {
    const result = step.apply(this, args);
    this.settleSpaces();
    return result;
  };
}
