// A recall's picture at full size over the whole window.
import { useRef } from 'react';
import { createPortal } from 'react-dom';
import { useDialogLayer } from '../shell';

export function RecallImageOverlay({ src, onClose }: { src: string; onClose: () => void }) {
  // The picture is the dialog's one part: a press anywhere around it, or on the close button, closes it.
  const picture = useRef<HTMLImageElement>(null);
  useDialogLayer(true, onClose, picture);
  return createPortal(
    <div className="recall-fullsize-image-overlay" role="dialog" aria-label="Recall image">
      <button type="button" className="recall-fullsize-image-overlay__close" title="Close" aria-label="Close" onClick={onClose}>
        ×
      </button>
      <img ref={picture} src={src} alt="" />
    </div>,
    document.body,
  );
}
