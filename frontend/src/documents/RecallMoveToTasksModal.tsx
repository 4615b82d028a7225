// Picks the product whose task board receives a recall.
import { useRef } from 'react';
import { useDialogLayer } from '../shell';
import type { ProductRecord } from '../workspace';

export function ProductDot({ product }: { product: ProductRecord }) {
  const colour = typeof product.card_color === 'string' && product.card_color.trim() ? product.card_color : null;
  return colour ? <span className="recall-product-dot" aria-hidden="true" style={{ background: colour }} /> : null;
}

export interface RecallMoveToTasksModalProps {
  products: ProductRecord[];
  onPick: (product: ProductRecord) => void;
  onClose: () => void;
}

export function RecallMoveToTasksModal({ products, onPick, onClose }: RecallMoveToTasksModalProps) {
  const dialogRef = useRef<HTMLDivElement>(null);
  useDialogLayer(true, onClose, dialogRef);
  return (
    <div className="recall-modal-backdrop">
      <div ref={dialogRef} className="recall-modal" role="dialog" aria-modal="true" aria-label="Move to Tasks">
        <h3>Move to Tasks</h3>
        <ul className="recall-modal__products">
          {products.map((product) => (
            <li key={product.id}>
              <button type="button" onClick={() => onPick(product)}>
                <ProductDot product={product} />
                {product.name}
              </button>
            </li>
          ))}
        </ul>
        <button type="button" className="btn btn--ghost" onClick={onClose}>
          Cancel
        </button>
      </div>
    </div>
  );
}
