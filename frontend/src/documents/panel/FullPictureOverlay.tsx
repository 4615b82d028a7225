// A picture shown whole over the window; a click anywhere but on the picture closes it.
export function FullPictureOverlay({ src, onClose }: { src: string; onClose: () => void }) {
  return (
    <div className="file-attachments-fullsize-overlay" role="dialog" aria-label="Picture" onClick={onClose}>
      <button type="button" className="file-attachments-fullsize-close" aria-label="Close" onClick={onClose}>
        ×
      </button>
      <img src={src} alt="" onClick={(event) => event.stopPropagation()} />
    </div>
  );
}
