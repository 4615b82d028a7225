// Moves a document to another product: a hosted one is reassigned, a file is copied and removed.
import { useRef, useState } from 'react';
import type { ProductRecord } from '../workspace';
import { errorText, useDocumentServices } from './documentServices';
import { useDialogLayer } from '../shell';

export interface MoveNoteProductModalProps {
  productId: string;
  relativePath: string;
  documentId: string | null;
  products: ProductRecord[];
  onClose: () => void;
  onMoved: () => void;
}

export function MoveNoteProductModal(props: MoveNoteProductModalProps) {
  const services = useDocumentServices();
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const dialogRef = useRef<HTMLDivElement>(null);
  useDialogLayer(true, () => !busy && props.onClose(), dialogRef);
  const hosted = Boolean(props.documentId?.trim());
  const others = props.products.filter((product) => product.id !== props.productId);

  const choose = async (target: ProductRecord) => {
    setBusy(true);
    setError(null);
    try {
      if (hosted) await services.moveDocumentToProduct(props.documentId!, target.id);
      else await services.moveProductFileToProduct(props.productId, props.relativePath, target.id); // refuses a name the target holds
      setBusy(false);
      props.onClose();
      props.onMoved();
    } catch (failure) {
      setBusy(false);
      setError(errorText(failure, 'Move failed'));
    }
  };

  return (
    <div className="document-modal-backdrop" data-zorva-drag-region="false">
      <div ref={dialogRef} className="document-modal" role="dialog" aria-modal="true" aria-labelledby="move-note-heading">
        <h2 id="move-note-heading">Move doc to app</h2>
        <p>{hosted ? 'The doc is reassigned in the cloud to the other app.' : "The file is copied to the other app's docs folder and removed here."}</p>
        {others.length > 0 && (
          <ul className="move-note-product-list">
            {others.map((product) => (
              <li key={product.id}>
                <button type="button" disabled={busy} onClick={() => void choose(product)}>
                  {typeof product.card_color === 'string' && product.card_color && (
                    <span className="move-note-product-dot" style={{ backgroundColor: product.card_color }} />
                  )}
                  {product.name}
                </button>
              </li>
            ))}
          </ul>
        )}
        {error && <p className="document-modal__error">{error}</p>}
        <div className="document-modal__actions">
          <button type="button" className="btn" disabled={busy} onClick={props.onClose}>
            Cancel
          </button>
        </div>
      </div>
    </div>
  );
}
