// Confirmation before a document is deleted.
import { useRef } from 'react';
import { useDialogLayer } from '../shell';

export function DeleteFileModal({ message, onCancel, onConfirm }: { message: string; onCancel: () => void; onConfirm: () => void }) {
  const dialogRef = useRef<HTMLDivElement>(null);
  useDialogLayer(true, onCancel, dialogRef);
  return (
    <div className="document-modal-backdrop" data-zorva-drag-region="false">
      <div ref={dialogRef} className="document-modal" role="dialog" aria-modal="true" aria-labelledby="delete-file-heading">
        <h2 id="delete-file-heading">Delete File</h2>
        <p>{message}</p>
        <div className="document-modal__actions">
          <button type="button" className="btn" onClick={onCancel}>
            Cancel
          </button>
          <button type="button" className="btn btn--danger" onClick={onConfirm}>
            Delete
          </button>
        </div>
      </div>
    </div>
  );
}
