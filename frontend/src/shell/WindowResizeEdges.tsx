import type { MouseEvent } from 'react';
import type { ResizeDirection } from './shell';
import { useShell } from './ShellContext';

const EDGES: ResizeDirection[] = ['NorthWest', 'North', 'NorthEast', 'West', 'East', 'SouthWest', 'South', 'SouthEast'];

/** Eight strips along the frameless window's edges that start the native resize. */
export function WindowResizeEdges() {
  const shell = useShell();
  const start = (direction: ResizeDirection) => (event: MouseEvent) => {
    if (event.button !== 0) return;
    event.preventDefault();
    if (!shell.isInShell()) return;
    shell.window.startResizeDragging(direction).catch(() => undefined);
  };
  return (
    <>
      {EDGES.map((direction) => (
        <div
          key={direction}
          className={`resize-edge resize-edge--${direction.toLowerCase()}`}
          data-resize-edge={direction}
          data-zorva-drag-region="false"
          onMouseDown={start(direction)}
        />
      ))}
    </>
  );
}
