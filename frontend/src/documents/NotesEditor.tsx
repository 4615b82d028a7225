// The document page of the home tab.
import { useEffect, useRef, type ReactNode } from 'react';
import type { ProductRecord } from '../workspace';
import { FilePreviewPanel, type FilePreviewPanelHandle } from './FilePreviewPanel';
import { NoteSettingsPage } from './NoteSettingsPage';
import { ScrollArrowsOverlay } from './ScrollArrowsOverlay';
import { useDocumentPage } from './documentPage';
import { DOC_NOT_FOUND } from './documentPageText';
import { useDismissableLayer } from '../shell';

export interface NotesEditorProps {
  tabId: string;
  product: ProductRecord;
  relativePath: string;
  documentId: string | null;
  products: ProductRecord[];
  onBack: () => void;
  onPathChange?: (path: string) => void;
  onDocumentTitleChange?: (title: string) => void;
  onDeleted: () => void;
  /** The split view's layout, when the host offers one: it gets the editor, on or off, and places the
   * pane while the split is on; the editor keeps its place in it so it is never rebuilt. `shown` is
   * the document the editor holds, as loaded (an id-opened one has no path until then). */
  renderSplit?: (editor: ReactNode, shown: { path: string; id: string | null }) => ReactNode;
  splitViewActive?: boolean;
  onSplitViewToggle?: () => void;
}

export const isInsideTerminal = (target: EventTarget | null) =>
  target instanceof Element && target.closest('[data-terminal-panel]') !== null;

export function NotesEditor(props: NotesEditorProps) {
  const editor = useRef<FilePreviewPanelHandle>(null);
  const rootRef = useRef<HTMLDivElement>(null);
  const documentId = props.documentId?.trim() || null;
  const page = useDocumentPage({
    product: props.product,
    products: props.products,
    editor,
    loadKey: documentId ? `id:${documentId}` : `path:${props.relativePath}`,
    async load(services) {
      if (documentId) {
        const row = await services.fetchDocumentById(documentId);
        if (!row) throw new Error(DOC_NOT_FOUND);
        return { id: row.id, path: row.relative_path, title: row.title.trim() || 'Untitled', content: row.content, version: row.version || null };
      }
      const { content, version } = await services.readProductNote(props.product.id, props.relativePath);
      return { id: null, path: props.relativePath, title: '', content, version };
    },
    onPathChange: props.onPathChange,
    onTitleChange: props.onDocumentTitleChange,
    onDeleted: props.onDeleted,
    onMoved: props.onBack,
  });

  const back = async () => {
    await page.flush().catch(() => undefined);
    props.onBack();
  };
  const backRef = useRef(back);
  backRef.current = back;
  const pageRef = useRef(page);
  pageRef.current = page;

  // Escape closes the newest menu, rename, pop-over or dialog of the page or its split pane, and
  // only with none open goes back.
  useDismissableLayer(true, () => void backRef.current(), { underneath: true });

  // Ctrl+S anywhere but the terminal.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (!(event.ctrlKey || event.metaKey) || event.key.toLowerCase() !== 's') return;
      if (isInsideTerminal(event.target)) return;
      event.preventDefault();
      void pageRef.current.flush();
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, []);

  const surface = () => rootRef.current?.querySelector<HTMLElement>('.file-preview-surface') ?? null;

  let body: ReactNode;
  if (page.state.status === 'loading') body = <p className="notes-editor__loading">Loading…</p>;
  else if (page.state.status === 'failed') body = <p className="notes-editor-error-msg">{page.state.message}</p>;
  else if (page.editorProps && page.document) {
    const editorColumn = (
      <div className="notes-editor__column" data-note-margin={page.margin}>
        <FilePreviewPanel
          key={page.document.id ?? page.document.path}
          ref={editor}
          {...page.editorProps}
          splitViewActive={props.splitViewActive}
          onSplitViewToggle={props.onSplitViewToggle}
        />
        <ScrollArrowsOverlay target={surface} />
        {page.statusBar}
      </div>
    );
    body = (
      <>
        <div hidden={page.settingsOpen} className="notes-editor__body">
          {page.titleRow}
          {props.renderSplit ? props.renderSplit(editorColumn, { path: page.document.path, id: page.document.id }) : editorColumn}
        </div>
        {page.settingsOpen && <NoteSettingsPage onBack={page.closeSettings} />}
        {page.dialogs}
      </>
    );
  }

  return (
    <div className="notes-editor" id={`notes-tab-${props.tabId}`} ref={rootRef}>
      <div className="notes-editor__top">
        <button type="button" className="btn" onClick={() => void back()}>
          Back
        </button>
      </div>
      {body}
    </div>
  );
}
