// The document page as a tab mounts it: the editor with its split view, kept per tab.
import { NotesEditor, type NotesEditorProps } from './NotesEditor';
import { SplitPaneLayout } from './SplitPaneLayout';
import { useSplitView, WorkspaceSplitRight } from './WorkspaceSplitRight';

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
      renderSplit={(editor, shown) => (
        <SplitPaneLayout
          leftPct={split.leftPct}
          onLeftPctChange={split.setLeftPct}
          onLeftPctCommit={split.commitLeftPct}
          left={editor}
          right={
            split.on ? (
              <WorkspaceSplitRight
                product={props.product}
                products={props.products}
                content={split.content}
                setContent={split.setContent}
                excludeNotePath={shown.path}
                excludeDocumentId={shown.id}
                onCancelSplit={() => void split.off()}
                onNoteMovedAway={() => undefined}
                onNotesRefresh={() => undefined}
              />
            ) : null
          }
        />
      )}
    />
  );
}
