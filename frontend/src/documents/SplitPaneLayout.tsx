// Two panes side by side with a draggable divider; the left pane's share is a whole percentage
// between 30 and 70, kept per tab for the session. Without a right pane the left one fills the
// layout, so its content stays mounted while the second pane comes and goes.
import { useEffect, useRef, useState, type MouseEvent as ReactMouseEvent, type ReactNode } from 'react';
import './SplitPaneLayout.css';

export const SPLIT_PCT_MIN = 30;
export const SPLIT_PCT_MAX = 70;
export const SPLIT_PCT_DEFAULT = 50;

export const splitPctKey = (tabId: string) => `zorva-split-pct-notes-${tabId}`;

export function clampSplitPct(value: number): number {
  if (!Number.isFinite(value)) return SPLIT_PCT_DEFAULT;
  return Math.min(SPLIT_PCT_MAX, Math.max(SPLIT_PCT_MIN, Math.round(value)));
}

/** The stored share of a tab's left pane, or the default. */
export function readSplitPct(tabId: string): number {
  let raw: string | null = null;
  try {
    raw = window.sessionStorage.getItem(splitPctKey(tabId));
  } catch {
    return SPLIT_PCT_DEFAULT;
  }
  if (raw === null || !raw.trim()) return SPLIT_PCT_DEFAULT;
  return clampSplitPct(Number.parseFloat(raw));
}

export function storeSplitPct(tabId: string, pct: number): void {
  try {
    window.sessionStorage.setItem(splitPctKey(tabId), String(clampSplitPct(pct)));
  } catch {
    // A refused write only loses the remembered width.
  }
}

/** The share for a pointer at clientX over a container; null when the container is too narrow to tell. */
export function pctFromPointer(clientX: number, rect: { left: number; width: number }): number | null {
  if (rect.width < 32) return null;
  return clampSplitPct(((clientX - rect.left) / rect.width) * 100);
}

export interface SplitPaneLayoutProps {
  leftPct: number;
  onLeftPctChange: (pct: number) => void;
  onLeftPctCommit: (pct: number) => void;
  left: ReactNode;
  /** null: one pane only. */
  right: ReactNode | null;
  className?: string;
}

export function SplitPaneLayout({ leftPct, onLeftPctChange, onLeftPctCommit, left, right, className }: SplitPaneLayoutProps) {
  const containerRef = useRef<HTMLDivElement>(null);
  const [dragging, setDragging] = useState(false);
  const last = useRef(clampSplitPct(leftPct));
  const callbacks = useRef({ onLeftPctChange, onLeftPctCommit });
  callbacks.current = { onLeftPctChange, onLeftPctCommit };
  const pct = clampSplitPct(leftPct);

  const apply = (clientX: number) => {
    const container = containerRef.current;
    if (!container) return;
    const next = pctFromPointer(clientX, container.getBoundingClientRect());
    if (next === null) return;
    last.current = next;
    callbacks.current.onLeftPctChange(next);
  };

  useEffect(() => {
    if (!dragging) return;
    const onMove = (event: MouseEvent) => apply(event.clientX);
    const onUp = () => {
      setDragging(false);
      callbacks.current.onLeftPctCommit(last.current);
    };
    window.addEventListener('mousemove', onMove);
    window.addEventListener('mouseup', onUp);
    return () => {
      window.removeEventListener('mousemove', onMove);
      window.removeEventListener('mouseup', onUp);
    };
  }, [dragging]);

  const onDividerDown = (event: ReactMouseEvent<HTMLButtonElement>) => {
    if (event.button !== 0) return;
    event.preventDefault();
    last.current = pct;
    setDragging(true);
    apply(event.clientX);
  };

  const split = right !== null;
  const classes = ['split-pane-layout', dragging ? 'split-pane-layout--dragging' : '', className ?? ''].filter(Boolean).join(' ');
  return (
    <div className={classes} ref={containerRef}>
      <div
        className="split-pane-layout__pane split-pane-layout__pane--left"
        style={split ? { flex: `${pct} 1 0`, minWidth: '30%', maxWidth: '70%' } : { flex: '1 1 0', minWidth: 0 }}
      >
        {left}
      </div>
      {split && (
        <>
          <button type="button" className="split-pane-layout__divider" aria-label="Resize split" onMouseDown={onDividerDown} />
          <div className="split-pane-layout__pane split-pane-layout__pane--right" style={{ flex: `${100 - pct} 1 0`, minWidth: '30%', maxWidth: '70%' }}>
            {right}
          </div>
        </>
      )}
    </div>
  );
}
