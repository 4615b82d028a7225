// Stand-in until the document pane lands with the editor: shows the chosen document's text.
import { useEffect, useState } from 'react';
import type { ProductRecord } from '../workspace/plainFileStorage';
import { workspaceStore } from '../workspace/workspaceStore';

export interface NotePreviewPanelProps {
  productId: string;
  relativePath: string;
  products: ProductRecord[];
  onNotePathChange: (newPath: string) => void;
  onNotesRefresh: () => void;
  onNoteMovedAway: () => void;
  title?: string;
  onClose?: () => void;
  splitViewActive?: boolean;
  onSplitViewToggle?: () => void;
}

export function NotePreviewPanel({ productId, relativePath, title }: NotePreviewPanelProps) {
  const [state, setState] = useState<{ status: 'loading' } | { status: 'ready'; text: string } | { status: 'failed'; error: string }>({
    status: 'loading',
  });
  useEffect(() => {
    let current = true;
    setState({ status: 'loading' });
    workspaceStore.readProductFile(productId, relativePath).then(
      (text) => current && setState({ status: 'ready', text }),
      (error: unknown) => current && setState({ status: 'failed', error: error instanceof Error ? error.message : String(error) || 'Failed to load doc' }),
    );
    return () => {
      current = false;
    };
  }, [productId, relativePath]);
  const name = title || relativePath.split('/').pop()?.replace(/\.md$/i, '') || 'Doc';
  return (
    <div className="note-preview-panel">
      <h3>{name}</h3>
      {state.status === 'loading' && <p>Loading…</p>}
      {state.status === 'failed' && <p role="alert">{state.error}</p>}
      {state.status === 'ready' && <pre style={{ whiteSpace: 'pre-wrap' }}>{state.text}</pre>}
    </div>
  );
}
