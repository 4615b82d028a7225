// A recall's picture at full size over the whole window.
import { useEffect } from 'react';
import { createPortal } from 'react-dom';

export function RecallImageOverlay({ src, onClose }: { src: string; onClose: () => void }) {
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      event.preventDefault();
      event.stopPropagation();
      onClose();
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [onClose]);
  return createPortal(
    <div className="recall-fullsize-image-overlay" role="dialog" aria-label="Recall image" onClick={onClose}>
      <button type="button" className="recall-fullsize-image-overlay__close" title="Close" aria-label="Close" onClick={onClose}>
        ×
      </button>
      <img src={src} alt="" onClick={(event) => event.stopPropagation()} />
    </div>,
    document.body,
  );
}
