// "Doc width / margins": the four widths, the current one marked.
import type { RefObject } from 'react';
import { MoveHorizontal } from 'lucide-react';
import { NOTE_MARGINS, type NoteMargin } from '../editorSettings';
import { ToolbarMenu } from './ToolbarMenu';

export interface WidthMenuProps {
  open: boolean;
  onToggle: () => void;
  current: NoteMargin;
  onChoose: (value: NoteMargin) => void;
  containerRef: RefObject<HTMLDivElement>;
}

export function WidthMenu({ open, onToggle, current, onChoose, containerRef }: WidthMenuProps) {
  return (
    <ToolbarMenu open={open} tooltip="Doc width / margins" label="Doc width" onToggle={onToggle} face={<MoveHorizontal aria-hidden />} containerRef={containerRef}>
      {NOTE_MARGINS.map((m) => (
        <button key={m.value} type="button" role="menuitemradio" aria-checked={m.value === current} onClick={() => onChoose(m.value)}>
          {m.value === current ? '✓ ' : ''}
          {m.label}
        </button>
      ))}
    </ToolbarMenu>
  );
}
