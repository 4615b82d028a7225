// The tag input of a document: the typing form on every keystroke (a phrase keeps its spaces; the
// owner trims when it stores), suggestions as chips.
import { RECALL_TAG_MAX, tagWhileTyping } from './recallStore';
import { TAG_HINT } from './RecallCapture';

export interface AppTagFieldProps {
  value: string;
  onChange: (tag: string) => void;
  suggestions: string[];
}

export function AppTagField({ value, onChange, suggestions }: AppTagFieldProps) {
  return (
    <div className="app-tag-field">
      <label className="recall-capture__tag">
        <span>TAG (optional)</span>
        <input
          type="text"
          placeholder="One word or phrase"
          maxLength={RECALL_TAG_MAX}
          value={value}
          autoFocus
          onChange={(event) => onChange(tagWhileTyping(event.target.value))}
        />
      </label>
      {suggestions.length > 0 && (
        <div className="app-tag-field__suggested">
          <span className="app-tag-field__label">Suggested tags</span>
          <div className="recall-capture__chips">
            {suggestions.map((tag) => (
              <button key={tag} type="button" className="recall-tag-chip" onClick={() => onChange(tag)}>
                {tag}
              </button>
            ))}
          </div>
        </div>
      )}
      <p className="recall-capture__hint">{TAG_HINT}</p>
    </div>
  );
}
