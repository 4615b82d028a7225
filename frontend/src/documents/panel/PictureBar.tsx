// The bar over a clicked picture: its width as a share of the text's, or the picture shown whole.
import type { RefObject } from 'react';

const WIDTHS: [number, string][] = [
  [25, 'Small'],
  [50, 'Medium'],
  [75, 'Large'],
  [100, 'Full'],
];

export interface PictureBarProps {
  barRef: RefObject<HTMLDivElement>;
  left: number;
  top: number;
  onResize: (width: number) => void;
  onViewFull: () => void;
}

export function PictureBar({ barRef, left, top, onResize, onViewFull }: PictureBarProps) {
  return (
    <div
      ref={barRef}
      className="file-preview-image-resize-toolbar"
      style={{ position: 'fixed', left, top, zIndex: 1000 }}
      onClick={(event) => event.stopPropagation()}
    >
      {WIDTHS.map(([width, label]) => (
        <button key={width} type="button" onClick={() => onResize(width)}>
          {label}
        </button>
      ))}
      <button type="button" onClick={onViewFull}>
        View full
      </button>
    </div>
  );
}
