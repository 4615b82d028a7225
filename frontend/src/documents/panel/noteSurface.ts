// The surface as the drawing of the note model. Each top-level block of the model is drawn as one
// top-level element; what the engine changes itself (typing, Enter, Backspace, its own drops) is
// read back block by block once a frame and drawn again from the model, the caret kept by its
// offset in the block. The panel's commands change the model (or a draft of the blocks they touch,
// read back at once) and draw what they touched. Undo and redo walk the model's steps.
import { FIND_CLASS, fromSurface, type Block, type Note } from '../format';
import { applyStoredStyles, storedStyleText } from '../storedStyles';
import { NoteHistory, type StepKind } from './noteHistory';
import { SurfaceDrawing } from './surfaceDrawing';
import { FIRST_PART, LaterDrawing, takePart, type Part } from './laterDrawing';
import { emptyQuoteLinesBefore, leadingSpacesBefore, offsetFrom, pointIn } from './surfaceOffsets';
import { samePlace, selectIn, selectedIn, topOf, type Place, type Selected } from './surfacePlaces';
import { insertMarked, lineOf, marksAt, type MarkName, type MarkSet } from './typingMarks';

export type { Place, Selected, StepKind };

const LINE_TAGS = new Set(['p', 'div', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6']);
const BLOCK_TAGS = new Set([...LINE_TAGS, 'ul', 'ol', 'li', 'pre', 'blockquote', 'table', 'hr', 'section', 'article', 'figure', 'aside', 'nav', 'dl', 'header', 'footer', 'address']);

const isBlockNode = (node: Node) => node.nodeType === Node.ELEMENT_NODE && BLOCK_TAGS.has((node as Element).localName);

export interface NoteSurfaceOptions {
  /** The display address of a product picture's path, when known. */
  pictureAddress: (path: string) => string | null;
  /** A picture whose address is not known yet: resolve it, then call `showPicture`. */
  resolvePicture: (path: string) => void;
  /**
   * The model changed: `read` after the engine's own input was read in (its input event already
   * counted as the edit), else a command, undo or redo.
   */
  onChange: (read: boolean) => void;
}

export class NoteSurface {
  note: Note = [];
  /** Off while the note is not shown for editing. */
  enabled = false;
  private drawing: SurfaceDrawing;
  private dirty = new Set<Node>();
  /** A line shown with the spaces typed at its end, which the stored text has not, while the caret is after them. */
  private spaced: Node | null = null;
  private spacedAt: { node: Node; offset: number } | null = null;
  /** Top-level nodes went away since the last pass. */
  private reshaped = false;
  /** Whether the note has empty lines, and whether the next pass looks for those the caret left. */
  private emptyLines = false;
  private tidy = false;
  private observer: MutationObserver;
  private frame: number | null = null;
  private composing = false;
  private passKind: StepKind = 'typing';
  private selectedBefore: Selected | null = null;
  /** While a command runs, its passes make no steps of their own. */
  private inStep = false;
  private history = new NoteHistory();
  /** A pass took away or drew again a node of the surface (where the engine may be about to edit). */
  private redrew = false;
  /** Marks toggled at a caret: what is typed next at that place takes them; dropped once the caret moves. */
  private typing: { place: Place; marks: MarkSet } | null = null;
  /** The blocks of a long note not drawn yet, drawn after its first screens. */
  private later = new LaterDrawing((part) => this.drawLater(part));

  constructor(
    readonly surface: HTMLElement,
    private options: NoteSurfaceOptions,
  ) {
    this.drawing = new SurfaceDrawing(surface, options);
    this.observer = new MutationObserver((records) => {
      this.noteRecords(records);
      this.schedule();
    });
    this.observer.observe(surface, { childList: true, subtree: true, characterData: true, attributes: true });
    surface.ownerDocument.addEventListener('selectionchange', this.onSelection);
    surface.addEventListener('keydown', this.onKeyDown, true);
    surface.addEventListener('blur', this.onFocusOut);
    surface.addEventListener('mouseup', this.onPress);
  }

  /** A click puts the caret anew, even where it was: marks toggled there go with the place. */
  private onPress = () => {
    this.typing = null;
  };

  /**
   * While the end of a note is still to be drawn, a chord (select all, go to the end, undo) or a
   * page key first draws it, before the engine acts on the drawing.
   */
  private onKeyDown = (event: KeyboardEvent) => {
    if (this.later.drawing && (event.ctrlKey || event.metaKey || event.altKey || event.key === 'PageDown' || event.key === 'PageUp')) this.later.finish();
  };

  /** Whatever takes the focus (find, a menu) may look at the whole drawing. */
  private onFocusOut = () => this.later.finish();

  /** The caret left an empty line: the line goes, as the stored text has none. */
  private onSelection = () => {
    // A selection reaching the last block drawn so far goes on into the rest: it is drawn now.
    if (this.later.drawing && this.reachesDrawnEnd()) this.later.finish();
    if (this.typing && !this.typingMarksHere()) this.typing = null;
    if (this.spaced && this.frame === null && !this.caretAfterSpaces(this.spaced) && !this.caretAtKept()) {
      // Read again: the spaces go once the caret is not after them.
      this.dirty.add(this.spaced);
      this.schedule();
    }
    // A pass already waiting for a frame tidies too: it may have nothing else to read.
    if (!this.emptyLines) return;
    this.tidy = true;
    this.schedule();
  };

  private caretAfterSpaces(element: Node): boolean {
    const selection = this.surface.ownerDocument.getSelection();
    const node = selection?.isCollapsed ? selection.focusNode : null;
    return !!node && node.nodeType === Node.TEXT_NODE && element.contains(node) && selection!.focusOffset === (node as Text).data.length && /[ \t]$/.test((node as Text).data);
  }

  /**
   * A command's text ending in spaces at the caret's line end (a paste of "  ") is drawn with them;
   * they have no stored form, so, as typed ones, they stay only while the caret is after them.
   */
  private keepSpacesAtCaret(): void {
    const selection = this.surface.ownerDocument.getSelection();
    const node = selection?.isCollapsed ? selection.focusNode : null;
    if (!node || node.nodeType !== Node.TEXT_NODE || !this.surface.contains(node) || !this.caretAfterSpaces(node)) return;
    let top: Node = node;
    while (top.parentNode && top.parentNode !== this.surface) top = top.parentNode;
    if (top.parentNode !== this.surface) return;
    this.spaced = top;
    this.spacedAt = { node, offset: selection!.focusOffset };
  }

  private reachesDrawnEnd(): boolean {
    const selection = this.surface.ownerDocument.getSelection();
    const last = this.surface.lastChild;
    if (!selection || !selection.rangeCount || !last) return false;
    return [selection.anchorNode, selection.focusNode].some((node) => node === this.surface || (node !== null && (node === last || last.contains(node))));
  }

  /** Whether the caret still stands where the line was kept in the engine's shape. */
  private caretAtKept(): boolean {
    const selection = this.surface.ownerDocument.getSelection();
    return !!this.spacedAt && !!selection?.isCollapsed && selection.focusNode === this.spacedAt.node && selection.focusOffset === this.spacedAt.offset;
  }

  dispose(): void {
    this.later.cancel();
    this.surface.removeEventListener('keydown', this.onKeyDown, true);
    this.surface.removeEventListener('blur', this.onFocusOut);
    this.surface.ownerDocument.removeEventListener('selectionchange', this.onSelection);
    this.surface.removeEventListener('mouseup', this.onPress);
    this.observer.disconnect();
    if (this.frame !== null) cancelAnimationFrame(this.frame);
    this.frame = null;
  }

  // -------------------------------------------------------------------------------------------
  // Drawing

  /** The element of one block, drawn from the model. */
  draw(block: Block): Element {
    return this.drawing.draw(block);
  }

  /** A picture's address arrived: every picture of that path shows it. */
  showPicture(path: string, address: string): void {
    this.quietly(() => this.drawing.showPicture(path, address));
  }

  /** A new note, the history forgotten: its first screens drawn now, the rest in tasks after the first frame. */
  load(note: Note): void {
    this.cancelPass();
    this.typing = null;
    this.note = note;
    const first = takePart(note, 0, FIRST_PART);
    this.surface.replaceChildren(...this.drawing.drawAll(first.blocks, first.html));
    this.later.start(note.slice(first.blocks.length));
    this.observer.takeRecords();
    this.dirty.clear();
    this.reshaped = false;
    this.history.clear();
    this.enabled = true;
  }

  /** Resolves once the surface shows every block of the loaded note. */
  whenDrawn(): Promise<void> {
    return this.later.whenDrawn();
  }

  /** The next part of the note's end, after the last block drawn (and after whatever the engine put there). */
  private drawLater(part: Part): void {
    const waiting = this.observer.takeRecords();
    if (waiting.length) {
      this.noteRecords(waiting);
      this.schedule();
    }
    this.surface.append(...this.drawing.drawAll(part.blocks, part.html));
    this.observer.takeRecords();
  }

  /** Puts the surface in line with `note`, keeping the elements of blocks it already shows. */
  private show(note: Note): void {
    this.later.finish();
    this.typing = null;
    const used = new Set<Element>();
    let cursor: ChildNode | null = this.surface.firstChild;
    for (const block of note) {
      let element = this.drawing.elementOf.get(block);
      if (!element || used.has(element) || this.drawing.blockOf.get(element) !== block) element = this.drawing.draw(block);
      used.add(element);
      if (cursor === element) cursor = cursor.nextSibling;
      else this.surface.insertBefore(element, cursor);
    }
    while (cursor) {
      const next: ChildNode | null = cursor.nextSibling;
      cursor.remove();
      cursor = next;
    }
    this.note = note;
    this.emptyLines = note.some((block) => block.type === 'paragraph' && !block.content.length);
    this.observer.takeRecords();
    this.dirty.clear();
    this.reshaped = false;
  }

  // -------------------------------------------------------------------------------------------
  // Places

  private topOf(node: Node | null): Node | null {
    return topOf(this.surface, node);
  }

  /** The selection as places, when it is inside the surface. */
  selected(): Selected | null {
    return selectedIn(this.surface);
  }

  /** The selection when it is a caret inside the surface. */
  private selectedCaret(): Selected | null {
    const now = this.selected();
    return now && samePlace(now.anchor, now.focus) ? now : null;
  }

  select(selected: Selected | null): void {
    selectIn(this.surface, selected);
  }

  // -------------------------------------------------------------------------------------------
  // Reading what the engine did

  private noteRecords(records: MutationRecord[]): void {
    for (const record of records) {
      if (record.target === this.surface) {
        record.addedNodes.forEach((node) => this.dirty.add(node));
        if (record.removedNodes.length) this.reshaped = true;
        // A line the engine took away is no drawing of its block any more: what it did to it on the
        // way out (the text it moved into the line before) is not seen, so undo draws it again.
        record.removedNodes.forEach((node) => this.drawing.forget(node));
        continue;
      }
      // The current match moving on is no edit.
      if (record.type === 'attributes' && (record.target as Element).classList?.contains(FIND_CLASS)) continue;
      const top = this.topOf(record.target);
      if (top) this.dirty.add(top);
    }
  }

  /**
   * Before the engine's own edit: where a step starts. Keys can come faster than frames: where an
   * edit meets typing, what is pending is read first, so that each is a step of its own whatever
   * the frame timing; `again` then makes the engine's edit anew at the caret, and false is
   * answered, when that reading drew a node again: the engine has already chosen where its edit
   * goes, and an edit made in a node taken out of the surface is lost. Without `again` what is
   * pending is read with the edit, as one step.
   */
  beforeInput(kind: StepKind, again = true): boolean {
    if (!this.enabled) return true;
    let intact = true;
    if (again && (this.frame !== null || this.dirty.size) && (kind === 'edit' || this.passKind === 'edit')) {
      this.redrew = false;
      this.flush();
      intact = !this.redrew;
    }
    if (this.frame === null && !this.dirty.size) this.selectedBefore = this.selected();
    if (kind === 'edit') this.passKind = 'edit';
    return intact;
  }

  /** A mark toggled at the caret, for what is typed next there. */
  toggleTypingMark(name: MarkName): void {
    if (!this.enabled) return;
    this.flush();
    const caret = this.selectedCaret();
    const selection = this.surface.ownerDocument.getSelection();
    const point = caret && selection?.focusNode ? { node: selection.focusNode, offset: selection.focusOffset } : null;
    const line = point && point.node !== this.surface ? lineOf(point, this.surface) : null;
    if (!caret || !point || (!line && point.node !== this.surface)) return;
    const marks =
      this.typing && samePlace(this.typing.place, caret.focus) ? this.typing.marks : line ? marksAt(point, line) : { bold: false, italic: false, underline: false };
    this.typing = { place: caret.focus, marks: { ...marks, [name]: !marks[name] } };
  }

  /**
   * The line text typed at `point` goes into: the one holding it, or for a caret in no line (an
   * empty note shows none) a new line put in there, which the pass then reads as a paragraph.
   */
  private typingLine(point: { node: Node; offset: number }): { point: { node: Node; offset: number }; line: Element } | null {
    if (point.node !== this.surface) {
      const line = lineOf(point, this.surface);
      return line ? { point, line } : null;
    }
    const line = this.surface.ownerDocument.createElement('p');
    this.surface.insertBefore(line, this.surface.childNodes[point.offset] ?? null);
    return { point: { node: line, offset: 0 }, line };
  }

  /** Whether the selection's focus is in a code block of the surface. */
  caretInCodeBlock(): boolean {
    const focus = this.surface.ownerDocument.getSelection()?.focusNode ?? null;
    const element = focus && (focus.nodeType === Node.ELEMENT_NODE ? (focus as Element) : focus.parentElement);
    const block = element?.closest('pre');
    return !!block && this.surface.contains(block);
  }

  /** The marks toggled at the caret, while they stand there. */
  typingMarksHere(): MarkSet | null {
    return this.typing && samePlace(this.selectedCaret()?.focus, this.typing.place) ? this.typing.marks : null;
  }

  /** After an Enter: marks toggled at the caret before it go on to the caret on the new line. */
  keepTypingMarks(marks: MarkSet): void {
    const caret = this.selectedCaret();
    this.typing = caret ? { place: caret.focus, marks } : null;
  }

  /**
   * Text typed at the caret while marks toggled there stand: put in by the panel with those marks
   * and read in at once, as typing. False when there are none for this place (the engine types it).
   */
  typeText(text: string): boolean {
    if (!this.enabled || this.composing || !this.typing || !text) return false;
    const { marks } = this.typing;
    this.flush();
    const caret = this.selectedCaret();
    const selection = this.surface.ownerDocument.getSelection();
    const point = selection?.focusNode ? { node: selection.focusNode, offset: selection.focusOffset } : null;
    const at = caret && point && samePlace(caret.focus, this.typing.place) ? this.typingLine(point) : null;
    if (!caret || !at) {
      this.typing = null;
      return false;
    }
    this.selectedBefore = caret;
    this.passKind = 'typing';
    const typed = insertMarked(at.point, text, marks, at.line);
    selection!.collapse(typed, typed.data.length);
    this.pass();
    // The drawing may put the caret on either side of a mark's edge: the marks stay with the place.
    const after = this.selectedCaret();
    this.typing = after ? { place: after.focus, marks } : null;
    // The engine's input event, which counts an edit, does not come for an input the panel made.
    this.options.onChange(false);
    return true;
  }

  /**
   * Shift+Enter in a line: a break element at the caret, put in by the panel and read in at once.
   * The engine's own, in the editable's pre-wrap, is a newline in the text, which reads as layout
   * or a space. False where the engine's is right (code) or there is no line.
   */
  lineBreak(): boolean {
    if (!this.enabled || this.composing) return false;
    this.flush();
    const selection = this.surface.ownerDocument.getSelection();
    let line = selection?.rangeCount && selection.focusNode ? lineOf({ node: selection.focusNode, offset: selection.focusOffset }, this.surface) : null;
    // In a code span of a line (not a code block) the break is the line's, beside the span.
    const focus = selection?.focusNode ?? null;
    const span = !line && focus ? (focus.nodeType === Node.ELEMENT_NODE ? (focus as Element) : focus.parentElement)?.closest('code') : null;
    if (span && !span.closest('pre, [contenteditable="false"]') && this.surface.contains(span) && span.parentNode)
      line = lineOf({ node: span.parentNode, offset: Array.prototype.indexOf.call(span.parentNode.childNodes, span) as number }, this.surface);
    if (!line || !line.contains(selection!.anchorNode)) return false;
    this.selectedBefore = this.selected();
    this.passKind = 'edit';
    const document = this.surface.ownerDocument;
    const range = selection!.getRangeAt(0);
    range.deleteContents();
    // A code span holds no break: it is split at the caret and the break goes between its halves.
    const start = range.startContainer;
    const code = (start.nodeType === Node.ELEMENT_NODE ? (start as Element) : start.parentElement)?.closest('code');
    if (code && line.contains(code) && !code.closest('pre')) {
      const tail = document.createRange();
      tail.setStart(range.startContainer, range.startOffset);
      tail.setEnd(code, code.childNodes.length);
      const moved = tail.extractContents();
      if (moved.textContent) {
        const second = code.cloneNode(false) as Element;
        second.append(moved);
        code.after(second);
      }
      range.setStartAfter(code);
      range.collapse(true);
      if (!code.textContent) code.remove();
    }
    const br = document.createElement('br');
    range.insertNode(br);
    // The text split at the caret leaves no empty half behind the break.
    if (br.nextSibling?.nodeType === Node.TEXT_NODE && !(br.nextSibling as Text).data) br.nextSibling.remove();
    // A break ending a line shows a new line only with another after it.
    const rest = document.createRange();
    rest.setStartAfter(br);
    rest.setEnd(line, line.childNodes.length);
    const after = rest.cloneContents();
    if (!after.textContent && !after.querySelector('br, img, hr')) br.after(document.createElement('br'));
    selection!.collapse(br.parentNode!, Array.prototype.indexOf.call(br.parentNode!.childNodes, br) + 1);
    this.pass();
    // No input event comes for an input the panel made.
    this.options.onChange(false);
    return true;
  }

  compositionStart(): void {
    this.composing = true;
  }

  compositionEnd(): void {
    this.composing = false;
    this.schedule();
  }

  private schedule(): void {
    if (!this.enabled || this.composing || this.frame !== null || this.inStep) return;
    this.frame = requestAnimationFrame(() => {
      this.frame = null;
      this.pass();
    });
  }

  private cancelPass(): void {
    if (this.frame !== null) cancelAnimationFrame(this.frame);
    this.frame = null;
  }

  /** Runs the pending pass now (before a save, a command, undo). */
  flush(): boolean {
    this.cancelPass();
    return !this.composing && this.pass();
  }

  private isClean(node: Node): boolean {
    return node.nodeType === Node.ELEMENT_NODE && this.drawing.blockOf.has(node) && !this.dirty.has(node);
  }

  /**
   * The note's blocks when every top-level node is the settled drawing of its block, in order
   * (nothing the engine did is waiting to be read); else null.
   */
  settled(): Note | null {
    return this.enabled && !this.composing && this.frame === null && !this.dirty.size && !this.reshaped ? this.note : null;
  }

  /** The block a top-level node is the unchanged drawing of, if it is one. */
  settledBlock(node: Node): Block | undefined {
    return this.isClean(node) ? this.drawing.blockOf.get(node) : undefined;
  }

  /** The blocks a run of top-level nodes shows. */
  private read(nodes: Node[]): Block[] {
    const holder = this.surface.ownerDocument.createElement('div');
    const originals = new Map<Node, Node>();
    const copy = (node: Node): Node => {
      const clone = node.cloneNode(false);
      originals.set(clone, node);
      for (let child = node.firstChild; child; child = child.nextSibling) clone.appendChild(copy(child));
      return clone;
    };
    for (const node of nodes) holder.appendChild(copy(node));
    const blocks = fromSurface(holder, (element) => storedStyleText((originals.get(element) as Element | undefined) ?? element));
    if (blocks.length || nodes.length !== 1 || nodes[0].nodeType !== Node.ELEMENT_NODE) return blocks;
    // An empty line stays a line while it is edited; the stored text has no empty paragraphs.
    const tag = (nodes[0] as Element).localName;
    if (/^h[1-6]$/.test(tag)) return [{ type: 'heading', level: Number(tag[1]), content: [] }];
    return LINE_TAGS.has(tag) ? [{ type: 'paragraph', content: [] }] : [];
  }

  /** Reads the touched blocks into the model and draws them again. Whether the model changed. */
  private pass(): boolean {
    this.noteRecords(this.observer.takeRecords());
    if (!this.enabled || (!this.dirty.size && !this.reshaped && !this.tidy)) {
      this.reshaped = false;
      this.passKind = 'typing';
      return false;
    }
    // Marks toggled at the caret stay with it while the pass draws lines again or takes empty ones away.
    const typingMarks = this.typingMarksHere();
    const selection = this.surface.ownerDocument.getSelection();
    const ends =
      selection && selection.rangeCount && this.surface.contains(selection.anchorNode)
        ? [
            { node: selection.anchorNode!, offset: selection.anchorOffset },
            { node: selection.focusNode!, offset: selection.focusOffset },
          ]
        : [];
    const moved: ({ nodes: Node[]; offset: number } | null)[] = ends.map(() => null);
    const before = this.note;
    let next: Block[] = [];
    const inPlace = this.touchedInPlace(before);
    if (inPlace) {
      // Only blocks changed inside themselves: the others are not looked at.
      next = before.slice();
      for (const [index, node] of inPlace) next.splice(index, 1, ...this.readSegment([node], ends, moved));
    } else {
      const children = Array.from(this.surface.childNodes);
      for (let i = 0; i < children.length; ) {
        if (this.isClean(children[i])) {
          next.push(this.drawing.blockOf.get(children[i])!);
          i++;
          continue;
        }
        // A block element alone, or a run of inline nodes (the engine's bare lines).
        const segment = [children[i++]];
        if (!isBlockNode(segment[0])) while (i < children.length && !this.isClean(children[i]) && !isBlockNode(children[i])) segment.push(children[i++]);
        next.push(...this.readSegment(segment, ends, moved));
      }
      next.push(...this.later.pending);
    }
    ends.forEach((end, i) => {
      const m = moved[i];
      if (!m) return;
      const point = m.nodes.length ? pointIn(m.nodes, m.offset) : null;
      if (point) end.node = point.node, (end.offset = point.offset);
    });
    const caret = ends[1]?.node ?? null;
    this.dropEmptyLines(next, caret && caret.isConnected ? caret : null);
    if (moved.some(Boolean) && selection && ends.length) {
      const [anchor, focus] = ends;
      if (anchor.node.isConnected && focus.node.isConnected) selection.setBaseAndExtent(anchor.node, anchor.offset, focus.node, focus.offset);
      else this.placeCaretNear(next.length ? Math.min(next.length - 1, this.surface.childNodes.length - 1) : 0);
    }
    if (typingMarks) this.keepTypingMarks(typingMarks);
    this.observer.takeRecords();
    this.dirty.clear();
    this.reshaped = false;
    this.tidy = false;
    if (this.spaced && !this.spaced.isConnected) this.spaced = null;
    const kind = this.passKind;
    this.passKind = 'typing';
    const changed = next.length !== before.length || next.some((block, i) => block !== before[i]);
    this.note = changed ? next : before;
    if (changed && !this.inStep) this.record(before, this.selectedBefore, kind);
    this.selectedBefore = null;
    if (changed && !this.inStep) this.options.onChange(true);
    return changed;
  }

  /**
   * When the engine changed only the insides of blocks it drew (none added, moved or removed): each
   * touched block's place in `before` and its element, last place first. Else null.
   */
  private touchedInPlace(before: Note): [number, Node][] | null {
    if (this.reshaped || this.tidy) return null;
    const touched: [number, Node][] = [];
    for (const node of this.dirty) {
      const block = this.drawing.blockOf.get(node);
      if (!block || node.parentNode !== this.surface || !isBlockNode(node) || this.drawing.elementOf.get(block) !== node) return null;
      const index = before.indexOf(block);
      // A block shown twice has no one place.
      if (index < 0 || before.lastIndexOf(block) !== index) return null;
      touched.push([index, node]);
    }
    return touched.sort((a, b) => b[0] - a[0]);
  }

  /** Reads a run of top-level nodes into blocks and puts their drawing in its place (the engine's own shape when it is the drawing). */
  private readSegment(segment: Node[], ends: { node: Node; offset: number }[], moved: ({ nodes: Node[]; offset: number } | null)[]): Block[] {
    const blocks = this.read(segment);
    if (this.spaced === segment[0]) this.spaced = null;
    if (segment.length === 1 && blocks.length === 1 && segment[0].nodeType === Node.ELEMENT_NODE) {
      const fresh = this.drawing.draw(blocks[0]);
      if (fresh.isEqualNode(segment[0]) || this.spacesAtCaret(segment[0] as Element, fresh, ends)) {
        // The engine's shape is already the drawing: keep it, and the caret with it. A style the
        // engine wrote itself (an element it made again around typed text) is an attribute the
        // page's policy leaves unapplied: it is applied as a drawing's is.
        applyStoredStyles(segment[0] as Element);
        this.drawing.blockOf.set(segment[0], blocks[0]);
        this.drawing.elementOf.set(blocks[0], segment[0] as Element);
        return blocks;
      }
      this.replaceSegment(segment, [fresh], ends, moved);
    } else this.replaceSegment(segment, blocks.map((block) => this.drawing.draw(block)), ends, moved);
    return blocks;
  }

  /**
   * Whether `element` is the drawing `fresh` but for what the member is typing on after at the
   * caret that the stored text has not: spaces at a line's end, line breaks at a line's end (a
   * Shift+Enter there), an empty line in a quote (its Enter). They stay until the caret leaves
   * (as an empty line does).
   */
  private spacesAtCaret(element: Element, fresh: Element, ends: { node: Node; offset: number }[]): boolean {
    const caret = ends[1];
    if (!caret || !element.contains(caret.node) || ends[0].node !== caret.node || ends[0].offset !== caret.offset) return false;
    const path: number[] = [];
    for (let at: Node = caret.node; at !== element; at = at.parentNode!) path.unshift(Array.prototype.indexOf.call(at.parentNode!.childNodes, at) as number);
    const copy = element.cloneNode(true) as Element;
    let twin: Node = copy;
    for (const index of path) twin = twin.childNodes[index];
    if (!trimAtCaret(copy, twin, caret.offset)) return false;
    const same = copy.isEqualNode(fresh) || (this.drawing.finish(copy), copy.isEqualNode(fresh));
    if (same) {
      this.spaced = element;
      this.spacedAt = { node: caret.node, offset: caret.offset };
    }
    return same;
  }

  /**
   * An empty line stays only while the caret is in it: it has no stored form, so the member sees it
   * go as the stored text would. (Enter on a line of its own starts a new one, which stays.)
   */
  private dropEmptyLines(next: Block[], caret: Node | null): void {
    this.emptyLines = false;
    for (let i = next.length - 1; i >= 0; i--) {
      const block = next[i];
      if (block.type !== 'paragraph' || block.content.length) continue;
      const element = this.drawing.elementOf.get(block);
      if (element && caret && (element === caret || element.contains(caret))) {
        this.emptyLines = true;
        continue;
      }
      next.splice(i, 1);
      if (element?.parentNode === this.surface) {
        element.remove();
        this.redrew = true;
      }
    }
  }

  private placeCaretNear(index: number): void {
    const element = this.surface.childNodes[index];
    if (!element) return;
    const point = pointIn([element], Number.MAX_SAFE_INTEGER);
    if (point) this.surface.ownerDocument.getSelection()?.collapse(point.node, point.offset);
  }

  /** Replaces a run of nodes by fresh drawings; an end of the selection inside it moves with it. */
  private replaceSegment(
    segment: Node[],
    fresh: Element[],
    ends: { node: Node; offset: number }[],
    moved: ({ nodes: Node[]; offset: number } | null)[],
  ): void {
    ends.forEach((end, i) => {
      if (segment.some((node) => node === end.node || node.contains(end.node)))
        moved[i] = { nodes: fresh, offset: offsetFrom(segment[0], end.node, end.offset) - leadingSpacesBefore(segment[0], end.node, end.offset) - emptyQuoteLinesBefore(segment[0], end.node, end.offset) };
    });
    this.redrew = true;
    const anchorAfter = segment[segment.length - 1].nextSibling;
    for (const node of segment) {
      this.drawing.forget(node);
      node.parentNode?.removeChild(node);
    }
    for (const element of fresh) this.surface.insertBefore(element, anchorAfter);
    ends.forEach((end, i) => {
      // A selection end inside a run read to nothing goes to where the run was.
      if (moved[i] && !fresh.length) {
        const previous = anchorAfter?.previousSibling ?? null;
        moved[i] = previous ? { nodes: [previous], offset: Number.MAX_SAFE_INTEGER } : anchorAfter ? { nodes: [anchorAfter], offset: 0 } : null;
        if (!moved[i]) {
          end.node = this.surface;
          end.offset = 0;
        }
      }
    });
  }

  // -------------------------------------------------------------------------------------------
  // Steps

  private record(before: Note, selectedBefore: Selected | null, kind: StepKind): void {
    this.history.record({ before, after: this.note, selectedBefore, selectedAfter: this.selected(), kind });
  }

  /** A command as one step: `change` edits the drawing (read back after it) or returns a new model. */
  step(change: () => { note: Note; selected?: Selected | null } | void, keepPlaces = false): void {
    if (!this.enabled) return;
    this.later.finish();
    this.flush();
    this.typing = null;
    const before = this.note;
    const selectedBefore = this.selected();
    this.inStep = true;
    try {
      const result = change();
      this.pass();
      if (result) {
        this.show(result.note);
        this.select(result.selected ?? null);
        this.keepSpacesAtCaret();
      } else if (keepPlaces && this.note !== before) {
        // A change of the drawing keeps the text where it was: the selection keeps its places.
        this.select(selectedBefore);
      }
    } finally {
      this.inStep = false;
    }
    if (this.note !== before) {
      this.record(before, selectedBefore, 'edit');
      this.options.onChange(false);
    }
  }

  /** Edits the drawing in `change`, then reads what it touched back at once as one step. */
  editDrawing(change: () => void): void {
    this.step(() => {
      change();
    }, true);
  }

  undo(): void {
    this.flush();
    const step = this.history.undo();
    if (!step) return;
    this.show(step.before);
    this.select(step.selectedBefore);
    this.options.onChange(false);
  }

  redo(): void {
    this.flush();
    const step = this.history.redo();
    if (!step) return;
    this.show(step.after);
    this.select(step.selectedAfter);
    this.options.onChange(false);
  }

  /** Marks a change made outside the engine's editing (a picture resized) as touching its block. */
  touched(node: Node): void {
    const top = this.topOf(node);
    if (top) this.dirty.add(top);
  }

  /** Runs a change of the drawing that is not an edit (find marks), leaving the blocks as they are. */
  quietly<T>(change: () => T): T {
    this.later.finish();
    // What the engine did meanwhile is still read: its records are noted before the change's own go.
    this.noteRecords(this.observer.takeRecords());
    const result = change();
    this.observer.takeRecords();
    if (this.dirty.size) this.schedule();
    return result;
  }
}

const isBreak = (node: Node | null | undefined) => node?.nodeType === Node.ELEMENT_NODE && (node as Element).localName === 'br';
const isEmptyText = (node: Node) => node.nodeType === Node.TEXT_NODE && !(node as Text).data;

/**
 * Takes out of `copy` (a line's element) what the stored text has not at the caret, at `offset` in
 * `twin`: spaces ending the text before it, the breaks before it with only a line's closing break
 * after it, or the empty line of a quote it stands in. Whether there was any.
 */
function trimAtCaret(copy: Element, twin: Node, offset: number): boolean {
  if (twin.nodeType === Node.TEXT_NODE) {
    const text = twin as Text;
    if (offset !== text.data.length || !/[ \t]$/.test(text.data)) return false;
    text.data = text.data.replace(/[ \t]+$/, '');
    // A mark holding only those spaces goes with them.
    let place: { line: Node; offset: number } | null = null;
    for (let empty: Node | null = text; empty && empty !== copy && !empty.textContent && !empty.childNodes.length; ) {
      const parent: Node | null = empty.parentNode;
      if (parent) place = { line: parent, offset: Array.prototype.indexOf.call(parent.childNodes, empty) as number };
      parent?.removeChild(empty);
      empty = parent;
    }
    // Spaces typed after a line's closing break (Shift+Enter at its end): the break goes too, as
    // the stored text has neither until something is typed after them.
    if (place) trimBreaksBefore(place.line as Element, place.offset);
    return true;
  }
  if (twin.nodeType !== Node.ELEMENT_NODE) return false;
  // The engine puts a caret before a line's closing break in the break.
  if (isBreak(twin) && twin.parentNode) {
    offset = Array.prototype.indexOf.call(twin.parentNode.childNodes, twin) as number;
    twin = twin.parentNode;
  }
  const line = twin as Element;
  const children = Array.from(line.childNodes);
  if (line !== copy && line.parentElement?.localName === 'blockquote' && LINE_TAGS.has(line.localName) && children.every((child) => isBreak(child) || isEmptyText(child))) {
    line.remove();
    return true;
  }
  return trimBreaksBefore(line, offset);
}

/** Takes away the breaks right before `offset` in `line` when at most a closing break follows it. Whether any went. */
function trimBreaksBefore(line: Element, offset: number): boolean {
  const children = Array.from(line.childNodes);
  const after = children.slice(offset).filter((child) => !isEmptyText(child));
  if (after.length > 1 || (after.length === 1 && !isBreak(after[0]))) return false;
  let removed = false;
  let at = offset - 1;
  for (; at >= 0 && (isBreak(children[at]) || isEmptyText(children[at])); at--) {
    removed ||= isBreak(children[at]);
    children[at].remove();
  }
  if (!removed) return false;
  children.slice(offset).forEach((child) => child.remove());
  // Spaces the line's text ended in before the break have no stored form either: they go with it.
  let last: Node | null = at >= 0 ? children[at] : null;
  while (last && last.nodeType === Node.ELEMENT_NODE && !isBreak(last) && (last as Element).getAttribute('contenteditable') !== 'false') last = last.lastChild;
  if (last?.nodeType === Node.TEXT_NODE) (last as Text).data = (last as Text).data.replace(/[ \t]+$/, '');
  return true;
}
