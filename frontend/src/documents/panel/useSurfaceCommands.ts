// What the toolbar and the panel's keys do. Each command takes one of two paths, named at each:
// - it changes the model (noteEdits.ts) and the changed blocks are drawn again: pictures, rules and
//   pasted text put in, lists made and taken apart;
// - or it edits the drawing of the blocks it touches (surfaceEdits.ts), which is read back into the
//   model at once as one step: marks, colours, sizes and strikes on selected text, text pasted into
//   a list, a quote or a table.
// No command asks the engine to change the surface.
import { useCallback, type RefObject } from 'react';
import { RULE_COLOR, type Block, type Picture } from '../format';
import {
  currentFontSize,
  fontSizeDeclarations,
  rangeInside,
  removeStrikethrough,
  resetHighlight,
  strikeDeclarations,
} from '../editorDom';
import { largerFontStep, smallerFontStep } from '../editorSettings';
import { insertBlocks, insertText, toggleList, toggleListLines } from './noteEdits';
import type { NoteSurface } from './noteSurface';
import { allMarked, selectedTexts, styledSpan, unwrapTexts, wrapTexts } from './surfaceEdits';
import { offsetFrom } from './surfaceOffsets';
import { MARK_TAGS, type MarkName } from './typingMarks';
import type { KeptSelection } from './useKeptSelection';

export type { MarkName };

export interface SurfaceCommands {
  /** A picture at the caret, on a line of its own. */
  insertPicture: (src: string, path: string, alt: string) => void;
  /** A plain text at the caret (paste, drop). */
  insertPlainText: (text: string) => void;
  /** One of the toolbar's named commands (marks, alignment, lists) on the kept selection. */
  command: (name: string) => void;
  toggleMark: (name: MarkName) => void;
  stepFont: (direction: -1 | 1) => void;
  applyColor: (color: string) => void;
  applyHighlight: (color: string) => void;
  applyStrike: (color: string) => void;
  removeStrike: () => void;
  resetHighlight: () => void;
  insertRule: () => void;
}

export function useSurfaceCommands(
  noteRef: RefObject<NoteSurface | null>,
  selection: KeptSelection,
  pictureAddresses: Map<string, string>,
  afterCommand: () => void,
): SurfaceCommands {
  const { restoreRange, savedRange, setFontSize } = selection;

  /** The kept selection, put back, with the model in step with the surface. */
  const selected = useCallback(() => {
    const model = noteRef.current;
    if (!model?.enabled) return null;
    // What the engine did last is read in first; a block drawn again moves the kept range with it.
    if (model.flush()) {
      const live = rangeInside(model.surface);
      if (live) savedRange.current = live.cloneRange();
    }
    return { model, range: restoreRange() };
  }, [noteRef, restoreRange, savedRange]);

  const keepRange = useCallback(() => {
    const surface = noteRef.current?.surface;
    savedRange.current = surface ? (rangeInside(surface)?.cloneRange() ?? null) : null;
  }, [noteRef, savedRange]);

  /** The model's path: blocks put in at the caret (after what was selected is taken out of the drawing). */
  const insertAtCaret = useCallback(
    (blocks: Block[]) => {
      const at = selected();
      if (!at) return;
      const { model, range } = at;
      model.step(() => {
        if (range && !range.collapsed) range.deleteContents();
        model.flush();
        const caret = model.selected()?.focus ?? { index: model.note.length, offset: 0 };
        return insertBlocks(model.note, caret, blocks);
      });
      keepRange();
    },
    [selected, keepRange],
  );

  const insertPicture = useCallback(
    (src: string, path: string, alt: string) => {
      pictureAddresses.set(path, src);
      const picture: Picture = { type: 'picture', path, alt, width: 100, title: '' };
      insertAtCaret([{ type: 'paragraph', content: [picture] }]);
    },
    [insertAtCaret, pictureAddresses],
  );

  const insertPlainText = useCallback(
    (text: string) => {
      const at = selected();
      if (!at || !text) return;
      const { model, range } = at;
      model.step(() => {
        if (range && !range.collapsed) range.deleteContents();
        model.flush();
        const caret = model.selected()?.focus ?? { index: model.note.length, offset: 0 };
        // The model's path where the caret is in a paragraph, a heading or code; else the drawing's.
        const edited = insertText(model.note, caret, text);
        if (edited) return edited;
        // Inside a list, a quote or a table the text goes in as lines of its line; never into a
        // chip, and in code as one line (a code span holds no breaks).
        const place = rangeInside(model.surface);
        if (!place) return;
        const container = place.startContainer instanceof Element ? place.startContainer : place.startContainer.parentElement;
        const chip = container?.closest('[contenteditable="false"]');
        if (chip && model.surface.contains(chip)) place.setStartAfter(chip);
        place.collapse(true);
        const inCode = !!container?.closest('code, pre');
        const doc = model.surface.ownerDocument;
        const fragment = doc.createDocumentFragment();
        const clean = text.replace(/\r\n?/g, '\n');
        (inCode ? [clean.replace(/\n/g, ' ')] : clean.split('\n')).forEach((line, i) => {
          if (i) fragment.append(doc.createElement('br'));
          if (line) fragment.append(doc.createTextNode(line));
        });
        const last = fragment.lastChild;
        place.insertNode(fragment);
        if (last) doc.getSelection()?.collapse(last.parentNode!, Array.prototype.indexOf.call(last.parentNode!.childNodes, last) + 1);
      });
      keepRange();
    },
    [selected, keepRange],
  );

  const toggleMark = useCallback(
    (name: MarkName) => {
      const at = selected();
      if (!at) return;
      const { model, range } = at;
      if (!range || range.collapsed) {
        // At a caret the mark is one of what is typed next there, kept by the model.
        model.toggleTypingMark(name);
        afterCommand();
        return;
      }
      const { tag, matches } = MARK_TAGS[name];
      // The drawing's path: each selected piece of text wrapped or lifted out.
      model.editDrawing(() => {
        const pieces = selectedTexts(model.surface, range);
        if (allMarked(pieces, matches, model.surface)) unwrapTexts(pieces, matches, model.surface);
        else wrapTexts(pieces, () => document.createElement(tag), matches, model.surface);
      });
      keepRange();
      afterCommand();
    },
    [selected, keepRange, afterCommand],
  );

  const list = (ordered: boolean) => {
    const at = selected();
    if (!at) return;
    const { model } = at;
    if (!model.note.length) {
      // An empty note has no line to make an item of: the list starts as one empty item, the caret in it.
      const caret = { index: 0, offset: 0 };
      model.step(() => ({ note: toggleList([{ type: 'paragraph', content: [] }], 0, 0, ordered), selected: { anchor: caret, focus: caret } }));
      keepRange();
      return;
    }
    const now = model.selected();
    if (!now) return;
    const from = Math.min(now.anchor.index, now.focus.index, model.note.length - 1);
    const live = document.getSelection()!;
    const first = model.surface.childNodes[from];
    const anchor = { index: from, offset: offsetFrom(first, live.anchorNode!, live.anchorOffset) };
    const focus = { index: from, offset: offsetFrom(first, live.focusNode!, live.focusOffset) };
    // The model's path.
    const { anchor: a, focus: b } = now;
    const [start, end] = a.index < b.index || (a.index === b.index && a.offset <= b.offset) ? [a, b] : [b, a];
    model.step(() => ({ note: toggleListLines(model.note, start, end, ordered), selected: { anchor, focus } }));
    keepRange();
  };

  const command = (name: string) => {
    if (name === 'bold' || name === 'italic' || name === 'underline') return toggleMark(name);
    if (name === 'insertUnorderedList' || name === 'insertOrderedList') list(name === 'insertOrderedList');
    // Alignment has no form in the stored text, so the surface shows none either.
    afterCommand();
  };

  /** The drawing's path: each selected piece of text wrapped in a span of the declarations. */
  const styled = (declarations: Record<string, string>) => {
    const at = selected();
    if (!at?.range || at.range.collapsed) return;
    const { model, range } = at;
    model.editDrawing(() => wrapTexts(selectedTexts(model.surface, range), () => styledSpan(document, declarations)));
    keepRange();
  };

  const stepFont = (direction: -1 | 1) => {
    const surface = noteRef.current?.surface;
    if (!surface) return;
    const range = restoreRange();
    const size = currentFontSize(surface, range);
    const next = direction < 0 ? smallerFontStep(size) : largerFontStep(size);
    if (range && !range.collapsed) {
      styled(fontSizeDeclarations(next));
      setFontSize(next);
    }
  };

  /** The drawing's path: `change` edits the selected range in place. */
  const onRange = (change: (surface: HTMLElement, range: Range) => void) => () => {
    const at = selected();
    if (!at?.range) return;
    const { model, range } = at;
    model.editDrawing(() => change(model.surface, range));
    keepRange();
  };

  return {
    insertPicture,
    insertPlainText,
    command,
    toggleMark,
    stepFont,
    applyColor: (color) => styled({ color }),
    applyHighlight: (color) => styled({ 'background-color': color }),
    applyStrike: (color) => {
      styled(strikeDeclarations(color));
      afterCommand();
    },
    // The text format menu closes on a strike chosen, as on a mark.
    removeStrike: () => {
      onRange(removeStrikethrough)();
      afterCommand();
    },
    resetHighlight: onRange(resetHighlight),
    insertRule: () => {
      insertAtCaret([{ type: 'rule', color: RULE_COLOR }]);
      afterCommand();
    },
  };
}
