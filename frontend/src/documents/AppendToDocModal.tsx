// "Add to existing doc": puts a captured text on top of a chosen document.
import { useEffect, useMemo, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { isNoteChangedElsewhere, isProductDocFileName, type ProductRecord, workspaceStore, type ProductFileEntry } from '../workspace';
import { useDialogLayer } from '../shell';
import { composeAppend } from './recallStore';
import './RecallSidePanel.css';

export interface AppendToDocModalProps {
  productId: string | null;
  products: ProductRecord[];
  content: string;
  onClose: () => void;
  onAppended?: () => void;
}

const byName = (a: string, b: string) => a.localeCompare(b, undefined, { sensitivity: 'base' });

export function AppendToDocModal({ productId, products, content, onClose, onAppended }: AppendToDocModalProps) {
  const dialogRef = useRef<HTMLDivElement>(null);
  useDialogLayer(true, onClose, dialogRef);
  const sorted = useMemo(() => [...products].sort((a, b) => byName(a.name, b.name)), [products]);
  const [chosenProduct, setChosenProduct] = useState<string>(productId ?? sorted[0]?.id ?? '');
  const [docs, setDocs] = useState<ProductFileEntry[] | null>(null);
  const [chosenDoc, setChosenDoc] = useState('');
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    let current = true;
    setDocs(null);
    if (!chosenProduct) {
      setDocs([]);
      return;
    }
    workspaceStore.listProductFiles(chosenProduct).then(
      (entries) => {
        if (!current) return;
        const notes = entries.filter((entry) => isProductDocFileName(entry.relative_path.split('/').pop() ?? ''));
        setDocs(notes.sort((a, b) => byName(a.filename, b.filename)));
      },
      (error: unknown) => {
        console.error('[AppendToDocModal] listing docs failed:', error);
        if (current) setDocs([]);
      },
    );
    return () => {
      current = false;
    };
  }, [chosenProduct]);

  const append = async () => {
    if (!chosenDoc || busy) return;
    setBusy(true);
    try {
      // Written over the version read only, so that a save landing in between is never lost: the
      // text is then put on top of the newer one.
      for (let tries = 1; ; tries += 1) {
        const existing = await workspaceStore.readProductNote(chosenProduct, chosenDoc);
        try {
          await workspaceStore.writeProductFile(chosenProduct, chosenDoc, composeAppend(content, existing.content), existing.version);
          break;
        } catch (error) {
          if (!isNoteChangedElsewhere(error) || tries === 3) throw error;
        }
      }
      onAppended?.();
      onClose();
    } catch (error) {
      console.error('Append failed:', error);
      setBusy(false);
    }
  };

  return createPortal(
    <div className="recall-modal-backdrop recall-modal-backdrop--page">
      <div ref={dialogRef} className="recall-modal append-to-doc-modal" role="dialog" aria-modal="true" aria-label="Add to existing doc">
        <h3>Add to existing doc</h3>
        <p className="append-to-doc-modal__lead">New content is added at the top of the file.</p>
        <label className="append-to-doc-modal__field">
          <span>App</span>
          <select
            value={chosenProduct}
            onChange={(event) => {
              setChosenProduct(event.target.value);
              setChosenDoc('');
            }}
          >
            {sorted.length === 0 ? (
              <option value="">Current app</option>
            ) : (
              sorted.map((product) => (
                <option key={product.id} value={product.id}>
                  {product.name}
                </option>
              ))
            )}
          </select>
        </label>
        <label className="append-to-doc-modal__field">
          <span>Doc</span>
          {docs !== null && docs.length === 0 ? (
            <p className="append-to-doc-modal__none">No docs in this app yet. Save a new doc first.</p>
          ) : (
            <select value={chosenDoc} onChange={(event) => setChosenDoc(event.target.value)}>
              <option value="">Select a doc…</option>
              {(docs ?? []).map((doc) => (
                <option key={doc.relative_path} value={doc.relative_path}>
                  {doc.filename}
                </option>
              ))}
            </select>
          )}
        </label>
        <div className="recall-item__buttons">
          <button type="button" className="btn btn--ghost" onClick={onClose}>
            Cancel
          </button>
          <button type="button" className="btn" disabled={!chosenDoc || busy} onClick={() => void append()}>
            {busy ? 'Adding…' : 'Add to doc'}
          </button>
        </div>
      </div>
    </div>,
    document.body,
  );
}
