// What the toolbar does to the surface: the engine's own commands, markup put in at the caret, and
// the styled spans of font size, colour, highlight and strikethrough.
import { useCallback, type RefObject } from 'react';
import { ruleHtml, RULE_COLOR } from '../documentFormat';
import {
  currentFontSize,
  fontSizeDeclarations,
  insertOwnBlock,
  rangeInside,
  removeStrikethrough,
  resetHighlight,
  strikeDeclarations,
  wrapInStyledSpan,
} from '../editorDom';
import { largerFontStep, smallerFontStep } from '../editorSettings';
import { applyStoredStyles } from '../storedStyles';
import type { KeptSelection } from './useKeptSelection';

export interface SurfaceCommands {
  insertHtml: (html: string) => void;
  /** Markup at the caret as a block of its own, the line there split around it. */
  insertBlock: (html: string) => void;
  /** One of the engine's editing commands on the kept selection. */
  command: (name: string) => void;
  stepFont: (direction: -1 | 1) => void;
  applyColor: (color: string) => void;
  applyHighlight: (color: string) => void;
  applyStrike: (color: string) => void;
  removeStrike: () => void;
  resetHighlight: () => void;
  insertRule: () => void;
}

export function useSurfaceCommands(
  surfaceRef: RefObject<HTMLDivElement>,
  selection: KeptSelection,
  edited: () => void,
  afterCommand: () => void,
): SurfaceCommands {
  const { restoreRange, savedRange, setFontSize } = selection;

  const insertHtml = useCallback(
    (html: string) => {
      const surface = surfaceRef.current;
      if (!surface) return;
      const range = restoreRange();
      let done = false;
      try {
        surface.focus();
        done = document.execCommand('insertHTML', false, html);
      } catch {
        done = false;
      }
      if (!done) {
        const target =
          range ??
          (() => {
            const end = document.createRange();
            end.selectNodeContents(surface);
            end.collapse(false);
            return end;
          })();
        target.deleteContents();
        const fragment = target.createContextualFragment(html);
        const last = fragment.lastChild;
        target.insertNode(fragment);
        if (last) {
          target.setStartAfter(last);
          target.collapse(true);
        }
      }
      // Style attributes arriving in markup are refused by the page's policy; copy them into the style object.
      applyStoredStyles(surface);
      edited();
    },
    [surfaceRef, restoreRange, edited],
  );

  const insertBlock = useCallback(
    (html: string) => {
      const surface = surfaceRef.current;
      if (!surface) return;
      surface.focus();
      let range = restoreRange();
      if (!range) {
        range = document.createRange();
        range.selectNodeContents(surface);
        range.collapse(false);
      }
      insertOwnBlock(surface, range, html);
      applyStoredStyles(surface);
      edited();
    },
    [surfaceRef, restoreRange, edited],
  );

  const command = (name: string) => {
    restoreRange();
    try {
      document.execCommand(name, false);
    } catch {
      // An engine without the command leaves the text as it is.
    }
    afterCommand();
    edited();
  };

  const styled = (declarations: Record<string, string>) => {
    const range = restoreRange();
    if (!range) return;
    const span = wrapInStyledSpan(range, declarations);
    if (span) {
      savedRange.current = rangeInside(surfaceRef.current!)?.cloneRange() ?? null;
      edited();
    }
  };

  const stepFont = (direction: -1 | 1) => {
    const surface = surfaceRef.current;
    if (!surface) return;
    const range = restoreRange();
    const size = currentFontSize(surface, range);
    const next = direction < 0 ? smallerFontStep(size) : largerFontStep(size);
    if (range && !range.collapsed) {
      styled(fontSizeDeclarations(next));
      setFontSize(next);
    }
  };

  const onRange = (change: (surface: HTMLElement, range: Range) => void) => () => {
    const range = restoreRange();
    if (range && surfaceRef.current) {
      change(surfaceRef.current, range);
      edited();
    }
  };

  return {
    insertHtml,
    insertBlock,
    command,
    stepFont,
    applyColor: (color) => styled({ color }),
    applyHighlight: (color) => styled({ 'background-color': color }),
    applyStrike: (color) => styled(strikeDeclarations(color)),
    removeStrike: onRange(removeStrikethrough),
    resetHighlight: onRange(resetHighlight),
    insertRule: () => insertHtml(ruleHtml(RULE_COLOR)),
  };
}
