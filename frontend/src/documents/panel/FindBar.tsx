// The find and replace bar above the surface.
import type { RefObject } from 'react';
import type { FindReplace } from './useFindReplace';

export function FindBar({ find, barRef }: { find: FindReplace; barRef: RefObject<HTMLDivElement> }) {
  const { findText, replaceText, match } = find;
  return (
    <div className="file-preview-find" ref={barRef}>
      <input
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
        onChange={(event) => find.setReplaceText(event.target.value)}
        onKeyDown={(event) => {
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
