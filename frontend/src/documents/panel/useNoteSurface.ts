// The note model behind the surface, and the keys and inputs the panel takes from the engine:
// undo and redo walk the model's steps; bold, italic and underline are the panel's own commands;
// formatting the engine would do on its own is refused, since the model has no form for it.
import { useEffect, useRef, type KeyboardEvent as ReactKeyboardEvent, type MutableRefObject, type RefObject } from 'react';
import { NoteSurface, type StepKind } from './noteSurface';
import type { MarkName, MarkSet } from './typingMarks';

// The engine's own inputs that add, remove or move text: read back after it made them. A character
// with no key of its own (an emoji) comes from the input method as insertFromComposition: typing too.
const TYPING = new Set(['insertText', 'insertReplacementText', 'insertCompositionText', 'insertFromComposition', 'deleteContentBackward', 'deleteContentForward', 'deleteWordBackward', 'deleteWordForward']);
const MARK_INPUTS: Record<string, MarkName> = { formatBold: 'bold', formatItalic: 'italic', formatUnderline: 'underline' };
const MARK_KEYS: Record<string, MarkName> = { b: 'bold', i: 'italic', u: 'underline' };
// The engine's inputs the panel can make again at the caret, as the engine's own commands.
const AGAIN: Record<string, (data: string | null) => [string, string?] | null> = {
  insertText: (data) => (data ? ['insertText', data] : null),
  insertParagraph: () => ['insertParagraph'],
  insertLineBreak: () => ['insertLineBreak'],
  deleteContentBackward: () => ['delete'],
  deleteContentForward: () => ['forwardDelete'],
};

export interface NoteSurfaceHooks {
  noteRef: MutableRefObject<NoteSurface | null>;
  /** Picture addresses by path, as the surface shows them. */
  pictureAddresses: Map<string, string>;
  /** The panel's keys; true when the key was taken. */
  onKeyDown: (event: ReactKeyboardEvent<HTMLDivElement>) => boolean;
}

export function useNoteSurface(
  surfaceRef: RefObject<HTMLDivElement>,
  resolvePicture: (path: string) => Promise<string>,
  onChange: (read: boolean) => void,
  toggleMark: MutableRefObject<(name: MarkName) => void>,
): NoteSurfaceHooks {
  const noteRef = useRef<NoteSurface | null>(null);
  const addresses = useRef(new Map<string, string>());
  const changeRef = useRef(onChange);
  changeRef.current = onChange;
  const resolveRef = useRef(resolvePicture);
  resolveRef.current = resolvePicture;

  useEffect(() => {
    const surface = surfaceRef.current;
    if (!surface) return;
    // Paths being resolved, and those that could not be: each is asked once while its address is not known.
    const asked = new Set<string>();
    const model = new NoteSurface(surface, {
      pictureAddress: (path) => addresses.current.get(path) ?? null,
      resolvePicture: (path) => {
        if (asked.has(path)) return;
        asked.add(path);
        resolveRef.current(path).then(
          (address) => {
            asked.delete(path);
            addresses.current.set(path, address);
            model.showPicture(path, address);
          },
          () => undefined,
        );
      },
      onChange: (read) => changeRef.current(read),
    });
    noteRef.current = model;
    // An input the panel makes again itself is the engine's to make.
    let again = false;
    // Marks toggled at the caret before an Enter, for the caret on the new line once the engine made it.
    let carried: MarkSet | null = null;
    const beforeInput = (event: InputEvent) => {
      if (again) return;
      const type = event.inputType;
      carried = type === 'insertParagraph' ? model.typingMarksHere() : null;
      if (type === 'historyUndo' || type === 'historyRedo') {
        event.preventDefault();
        if (type === 'historyUndo') model.undo();
        else model.redo();
        return;
      }
      if (MARK_INPUTS[type]) {
        event.preventDefault();
        toggleMark.current(MARK_INPUTS[type]);
        return;
      }
      // Colours, sizes, alignment, indents the engine would write have no form in the model.
      if (type.startsWith('format')) {
        event.preventDefault();
        return;
      }
      // Marks toggled at the caret take what the input method puts in (an emoji) as they take letters.
      if ((type === 'insertText' || type === 'insertFromComposition') && event.data && model.typeText(event.data)) {
        event.preventDefault();
        return;
      }
      if (type === 'insertLineBreak' && model.lineBreak()) {
        event.preventDefault();
        return;
      }
      const kind: StepKind = TYPING.has(type) ? 'typing' : 'edit';
      // Enter in a code block is a new line of the code, as the engine's line break makes it (its
      // own Enter there splits the block in two).
      const inCode = type === 'insertParagraph' && model.caretInCodeBlock();
      const command = inCode ? (['insertLineBreak'] as [string]) : (AGAIN[type]?.(event.data) ?? null);
      if ((model.beforeInput(kind, command !== null) && !inCode) || !command) return;
      // What was pending was drawn again under the engine's edit: it is made anew where the caret is now.
      event.preventDefault();
      again = true;
      try {
        document.execCommand(command[0], false, command[1]);
      } finally {
        again = false;
      }
    };
    const input = (event: Event) => {
      if (!carried || (event as InputEvent).inputType !== 'insertParagraph') return;
      model.keepTypingMarks(carried);
      carried = null;
    };
    const compositionStart = () => model.compositionStart();
    const compositionEnd = () => model.compositionEnd();
    surface.addEventListener('beforeinput', beforeInput);
    surface.addEventListener('input', input);
    surface.addEventListener('compositionstart', compositionStart);
    surface.addEventListener('compositionend', compositionEnd);
    return () => {
      surface.removeEventListener('beforeinput', beforeInput);
      surface.removeEventListener('input', input);
      surface.removeEventListener('compositionstart', compositionStart);
      surface.removeEventListener('compositionend', compositionEnd);
      // The saves still write on the way out: the model stays, in step with what was typed last.
      model.flush();
      model.dispose();
    };
  }, [surfaceRef, toggleMark]);

  const onKeyDown = (event: ReactKeyboardEvent<HTMLDivElement>): boolean => {
    const model = noteRef.current;
    if (!model?.enabled || !(event.ctrlKey || event.metaKey) || event.altKey) return false;
    const key = event.key.toLowerCase();
    if (key === 'z' || key === 'y') {
      event.preventDefault();
      if (key === 'y' || event.shiftKey) model.redo();
      else model.undo();
      return true;
    }
    const mark = !event.shiftKey && MARK_KEYS[key];
    if (mark) {
      event.preventDefault();
      toggleMark.current(mark);
      return true;
    }
    return false;
  };

  return { noteRef, pictureAddresses: addresses.current, onKeyDown };
}
