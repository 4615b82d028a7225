// The split view's document pane.
import { useRef, type KeyboardEvent } from 'react';
import type { ProductRecord } from '../workspace';
import { FilePreviewPanel, type FilePreviewPanelHandle } from './FilePreviewPanel';
import { NoteSettingsPage } from './NoteSettingsPage';
import { useDocumentPage } from './documentPage';
import { isInsideTerminal } from './NotesEditor';

export interface NotePreviewPanelProps {
  productId: string;
  relativePath: string;
  products: ProductRecord[];
  onNotePathChange?: (path: string) => void;
  onNotesRefresh?: () => void;
  onNoteMovedAway?: () => void;
  title?: string;
  onClose?: () => void;
  splitViewActive?: boolean;
  onSplitViewToggle?: () => void;
}

export function NotePreviewPanel(props: NotePreviewPanelProps) {
  const editor = useRef<FilePreviewPanelHandle>(null);
  const path = props.relativePath.replace(/\\/g, '/');
  const product: ProductRecord = props.products.find((p) => p.id === props.productId) ?? ({
    id: props.productId,
    name: props.productId,
  } as ProductRecord);
  const page = useDocumentPage({
    product,
    products: props.products,
    editor,
    loadKey: `${props.productId}:${path}`,
    async load(services) {
      if (/^(docs|saved)\//i.test(path)) {
        const row = await services.fetchDocumentByPath(props.productId, path);
        if (row) return { id: row.id, path: row.relative_path, title: row.title.trim(), content: row.content, version: row.version || null };
      }
      const { content, version } = await services.readProductNote(props.productId, path);
      return { id: null, path, title: props.title ?? '', content, version };
    },
    onPathChange: props.onNotePathChange,
    onHostedRenamed: props.onNotesRefresh,
    onDeleted: () => props.onClose?.(),
    onMoved: () => props.onNoteMovedAway?.(),
  });

  // Ctrl+S saves only when it comes from inside this pane and not from the terminal.
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (!(event.ctrlKey || event.metaKey) || event.key.toLowerCase() !== 's') return;
    if (isInsideTerminal(event.target)) return;
    event.preventDefault();
    event.stopPropagation();
    void page.flush();
  };

  let body;
  if (page.state.status === 'loading') body = <p>Loading…</p>;
  else if (page.state.status === 'failed') body = <p className="notes-editor-error-msg">{page.state.message}</p>;
  else if (page.editorProps && page.document) {
    body = (
      <>
        <div hidden={page.settingsOpen} className="note-preview-panel__body" data-note-margin={page.margin}>
          <FilePreviewPanel
            key={page.document.id ?? page.document.path}
            ref={editor}
            {...page.editorProps}
            toolbarLeading={page.titleRow}
            onClose={props.onClose}
          />
          {page.statusBar}
        </div>
        {page.settingsOpen && <NoteSettingsPage onBack={page.closeSettings} />}
        {page.dialogs}
      </>
    );
  }

  return (
    <div className="note-preview-panel" onKeyDown={onKeyDown}>
      {body}
    </div>
  );
}
