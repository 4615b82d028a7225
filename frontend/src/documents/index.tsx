// Mount points of the workspace tools (document page, recall panel).
import { Placeholder } from '../design/Placeholder';

export function DocumentPage({ path, onBack }: { path?: string; documentId?: string; onBack: () => void }) {
  return (
    <div className="home-launcher">
      <div className="overlay-view__head">
        <button type="button" className="btn" onClick={onBack}>
          Back
        </button>
      </div>
      <Placeholder title="Document">{path}</Placeholder>
    </div>
  );
}

export function RecallPanel() {
  return (
    <aside className="recall-panel" aria-label="Recall">
      <Placeholder title="Recall" />
    </aside>
  );
}
