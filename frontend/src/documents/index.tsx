// Mount points of the workspace tools (document page, split view, terminal, recall).
import { NotesEditor, type NotesEditorProps } from './NotesEditor';
import { SplitPaneLayout } from './SplitPaneLayout';
import { useSplitView, WorkspaceSplitRight } from './WorkspaceSplitRight';

export { NotesEditor } from './NotesEditor';
export { NotePreviewPanel } from './NotePreviewPanel';
export { FilePreviewPanel } from './FilePreviewPanel';
export * as editCoordinator from './editCoordinator';
export { TerminalPanel } from './TerminalPanel';
export { SplitPaneLayout, clampSplitPct, readSplitPct, storeSplitPct, splitPctKey } from './SplitPaneLayout';
export { WorkspaceSplitRight, useSplitView, flushBeforeSplitChange, type SplitRightContent } from './WorkspaceSplitRight';
export { terminalStore } from './terminalStore';
export { RecallSidePanel } from './RecallSidePanel';
export { AppendToDocModal } from './AppendToDocModal';
export { AppTagToolbar } from './AppTagToolbar';
export { AppTagField } from './AppTagField';
export { RecallCapture } from './RecallCapture';

type DocumentPageProps = Omit<NotesEditorProps, 'renderSplit' | 'splitViewActive' | 'onSplitViewToggle'>;

export function DocumentPage(props: DocumentPageProps) {
  const split = useSplitView(props.tabId);
  // A different document gets a fresh editor and page; the split view stays with the tab.
  return (
    <NotesEditor
      key={props.documentId?.trim() || `${props.product.id}:${props.relativePath}`}
      {...props}
      splitViewActive={split.on}
      onSplitViewToggle={() => void split.toggle()}
      renderSplit={(editor) => (
        <SplitPaneLayout
          leftPct={split.leftPct}
          onLeftPctChange={split.setLeftPct}
          onLeftPctCommit={split.commitLeftPct}
          left={editor}
          right={
            <WorkspaceSplitRight
              product={props.product}
              products={props.products}
              content={split.content}
              setContent={split.setContent}
              excludeNotePath={props.relativePath}
              onCancelSplit={() => void split.off()}
              onNoteMovedAway={() => undefined}
              onNotesRefresh={() => undefined}
            />
          }
        />
      )}
    />
  );
}
