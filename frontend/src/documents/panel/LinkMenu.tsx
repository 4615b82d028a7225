// The small menu a right click on a web link shows at the pointer.
import type { RefObject } from 'react';

export function LinkMenu({ menuRef, x, y, onOpen }: { menuRef: RefObject<HTMLDivElement>; x: number; y: number; onOpen: () => void }) {
  return (
    <div ref={menuRef} className="file-preview-link-menu" role="menu" style={{ position: 'fixed', left: x, top: y }}>
      <button type="button" role="menuitem" onClick={onOpen}>
        Open Link
      </button>
    </div>
  );
}
