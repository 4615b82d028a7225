// Mount points of the workspace tools (document page, recall panel).
import { Placeholder } from '../design/Placeholder';
import { NotesEditor, type NotesEditorProps } from './NotesEditor';

export { NotesEditor } from './NotesEditor';
export { NotePreviewPanel } from './NotePreviewPanel';
export { FilePreviewPanel } from './FilePreviewPanel';
export * as editCoordinator from './editCoordinator';

export function DocumentPage(props: NotesEditorProps) {
  // A different document gets a fresh editor and page.
  return <NotesEditor key={props.documentId?.trim() || `${props.product.id}:${props.relativePath}`} {...props} />;
}

export function RecallPanel() {
  return (
    <aside className="recall-panel" aria-label="Recall">
      <Placeholder title="Recall" />
    </aside>
  );
}
