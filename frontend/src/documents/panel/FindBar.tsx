// The find and replace bar above the surface.
import { useRef, type KeyboardEvent, type MouseEvent, type RefObject } from 'react';
import type { FindReplace } from './useFindReplace';

/**
 * Keys typed into Find before a press on Replace belong to Find. The engine hands the page one
 * key at a time and a press on its own, so a press can come in while keys typed before it still
 * wait (while the page is held, a select-all in Find alone holds it 16–34 ms beside a long note):
 * each key's own time says when it was typed, and one typed before the press goes into Find.
 */
function useKeysBeforePress(find: FindReplace) {
  const findRef = useRef<HTMLInputElement>(null);
  /** The time of the press that took the focus from Find to Replace; null once a later key came. */
  const pressedAt = useRef<number | null>(null);
  const onReplacePress = (event: MouseEvent<HTMLInputElement>) => {
    pressedAt.current = document.activeElement === findRef.current && event.timeStamp > 0 ? event.timeStamp : null;
  };
  const onReplaceKey = (event: KeyboardEvent<HTMLInputElement>): boolean => {
    const at = pressedAt.current;
    const field = findRef.current;
    if (at === null || !field || !(event.timeStamp > 0) || event.timeStamp >= at) {
      pressedAt.current = null;
      return false;
    }
    const typed = event.key.length === 1 && !event.ctrlKey && !event.metaKey && !event.altKey;
    if (!typed && event.key !== 'Backspace') return false;
    event.preventDefault();
    const value = field.value;
    let start = field.selectionStart ?? value.length;
    const end = field.selectionEnd ?? value.length;
    if (!typed && start === end) start = Math.max(0, start - 1);
    const next = value.slice(0, start) + (typed ? event.key : '') + value.slice(end);
    const caret = start + (typed ? 1 : 0);
    find.setFindText(next);
    // The field's own value and caret now, so that the next late key goes on from here.
    field.value = next;
    field.setSelectionRange(caret, caret);
    return true;
  };
  return { findRef, onReplacePress, onReplaceKey };
}

export function FindBar({ find, barRef }: { find: FindReplace; barRef: RefObject<HTMLDivElement> }) {
  const { findText, replaceText, match } = find;
  const late = useKeysBeforePress(find);
  return (
    <div className="file-preview-find" ref={barRef}>
      <input
        ref={late.findRef}
        aria-label="Find"
        placeholder="Find..."
        value={findText}
        autoFocus
        onChange={(event) => find.setFindText(event.target.value)}
        onKeyDown={(event) => {
          if (event.key === 'Enter') {
            event.preventDefault();
            find.search(findText);
          }
        }}
      />
      <input
        aria-label="Replace"
        placeholder="Replace..."
        value={replaceText}
        onMouseDown={late.onReplacePress}
        onChange={(event) => find.setReplaceText(event.target.value)}
        onKeyDown={(event) => {
          if (late.onReplaceKey(event)) return;
          if (event.key === 'Enter') {
            event.preventDefault();
            find.replaceOne();
          }
        }}
      />
      <button type="button" title="Find previous" aria-label="Find previous" onClick={() => find.move(-1)}>
        ←
      </button>
      <button type="button" title="Find next" aria-label="Find next" onClick={() => find.move(1)}>
        →
      </button>
      <button type="button" onClick={find.replaceOne}>
        Replace
      </button>
      <button type="button" onClick={find.replaceAll}>
        Replace All
      </button>
      {match.count > 0 && (
        <span className="file-preview-find__count">
          {match.current + 1} of {match.count}
        </span>
      )}
      <button type="button" aria-label="Close find" onClick={find.closeFind}>
        ×
      </button>
    </div>
  );
}
