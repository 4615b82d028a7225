// The offer of text kept on this device from an earlier open of a note that has changed since.
import { draftOfferText } from '../documentPageText';
import type { NoteDraft } from '../noteDrafts';

export function DraftOffer({ draft, onRestore, onDiscard }: { draft: NoteDraft; onRestore: () => void; onDiscard: () => void }) {
  return (
    <div className="file-preview-draft" role="status">
      <span>{draftOfferText(draft.at)}</span>
      <button type="button" onClick={onRestore}>
        Restore it
      </button>
      <button type="button" onClick={onDiscard}>
        Discard
      </button>
    </div>
  );
}
