// A toolbar button with its drop-down list of entries.
import type { ReactNode, Ref } from 'react';

export type ToolbarMenuName = 'insert' | 'format' | 'colors' | 'layout' | 'width';

export interface ToolbarMenuProps {
  open: boolean;
  tooltip: string;
  /** The accessible name of a button whose face is no word; it stays while the tooltip is hidden. */
  label?: string;
  popup?: boolean;
  onToggle: () => void;
  face: ReactNode;
  containerRef?: Ref<HTMLDivElement>;
  children: ReactNode;
}

export function ToolbarMenu({ open, tooltip, label, popup, onToggle, face, containerRef, children }: ToolbarMenuProps) {
  return (
    <div className="file-preview-menu" ref={containerRef}>
      {/* No tooltip while the menu is open: it would sit over the entries. */}
      <button
        type="button"
        title={open ? undefined : tooltip}
        aria-label={label}
        aria-haspopup={popup ? 'menu' : undefined}
        aria-expanded={open}
        onClick={onToggle}
      >
        {face}
      </button>
      {open && (
        <div className="file-preview-menu__list" role="menu">
          {children}
        </div>
      )}
    </div>
  );
}

/** Entries that each run one of the engine's editing commands: the command, then the label. */
export function CommandItems({ items, onCommand }: { items: [string, string][]; onCommand: (name: string) => void }) {
  return (
    <>
      {items.map(([name, label]) => (
        <button key={name} type="button" role="menuitem" onClick={() => onCommand(name)}>
          {label}
        </button>
      ))}
    </>
  );
}
