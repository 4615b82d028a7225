// Mount points of the workspace tools (document page, split view, terminal, recall).
import { Placeholder } from '../design/Placeholder';
import type { ProductRecord } from '../workspace/plainFileStorage';
import { SplitPaneLayout } from './SplitPaneLayout';
import { useSplitView, WorkspaceSplitRight } from './WorkspaceSplitRight';

export { TerminalPanel } from './TerminalPanel';
export { SplitPaneLayout, clampSplitPct, readSplitPct, storeSplitPct, splitPctKey } from './SplitPaneLayout';
export { WorkspaceSplitRight, useSplitView, flushBeforeSplitChange, type SplitRightContent } from './WorkspaceSplitRight';
export { terminalStore } from './terminalStore';
export { RecallSidePanel } from './RecallSidePanel';
export { AppendToDocModal } from './AppendToDocModal';
export { AppTagToolbar } from './AppTagToolbar';
export { AppTagField } from './AppTagField';
export { RecallCapture } from './RecallCapture';

export interface DocumentPageProps {
  path?: string;
  documentId?: string;
  onBack: () => void;
  tabId?: string;
  product?: ProductRecord | null;
  products?: ProductRecord[];
}

// Stand-in for the notes editor page until it lands; it already hosts the split view.
export function DocumentPage({ path, onBack, tabId = 'dashboard', product = null, products = [] }: DocumentPageProps) {
  const split = useSplitView(tabId);
  const doc = <Placeholder title="Document">{path}</Placeholder>;
  return (
    <div className="home-launcher notes-editor">
      <div className="overlay-view__head">
        <button type="button" className="btn" onClick={onBack}>
          Back
        </button>
        {product && (
          <button type="button" className="btn" aria-pressed={split.on} onClick={() => void split.toggle()}>
            Split View
          </button>
        )}
      </div>
      {split.on && product ? (
        <SplitPaneLayout
          leftPct={split.leftPct}
          onLeftPctChange={split.setLeftPct}
          onLeftPctCommit={split.commitLeftPct}
          left={doc}
          right={
            <WorkspaceSplitRight
              product={product}
              products={products}
              content={split.content}
              setContent={split.setContent}
              excludeNotePath={path}
              onCancelSplit={() => void split.off()}
              onNoteMovedAway={() => undefined}
              onNotesRefresh={() => undefined}
            />
          }
        />
      ) : (
        doc
      )}
    </div>
  );
}

