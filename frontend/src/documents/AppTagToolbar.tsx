// The tag control in a document's header.
import { useEffect, useRef, useState } from 'react';
import { AppTagField } from './AppTagField';
import { useDismissableLayer } from '../shell';
import { getDocumentTag, SCOPE_EVENT, setDocumentTag, suggestedTags, TAGS_CHANGED_EVENT, tagOrNull } from './recallStore';

export interface AppTagToolbarProps {
  productId: string;
  noteRelativePath: string | null | undefined;
}

export function AppTagToolbar({ productId, noteRelativePath }: AppTagToolbarProps) {
  const path = noteRelativePath ?? '';
  const [tag, setTag] = useState<string | null>(() => (path ? getDocumentTag(productId, path) : null));
  const [editing, setEditing] = useState(false);
  const [draft, setDraft] = useState('');
  const rootRef = useRef<HTMLDivElement>(null);
  useDismissableLayer(editing, () => setEditing(false), { parts: [rootRef] });

  useEffect(() => {
    const reload = () => setTag(path ? getDocumentTag(productId, path) : null);
    reload();
    window.addEventListener(TAGS_CHANGED_EVENT, reload);
    window.addEventListener(SCOPE_EVENT, reload);
    return () => {
      window.removeEventListener(TAGS_CHANGED_EVENT, reload);
      window.removeEventListener(SCOPE_EVENT, reload);
    };
  }, [productId, path]);

  if (!path) return null;

  const save = () => {
    setDocumentTag(productId, path, tagOrNull(draft));
    setEditing(false);
  };

  return (
    <div className="app-tag-toolbar" ref={rootRef}>
      <button
        type="button"
        className="app-tag-toolbar__button"
        title={tag ? `Tag: ${tag}` : 'Add tag (optional)'}
        aria-label={tag ? `Tag: ${tag}` : 'Add tag'}
        onClick={() => {
          setDraft(tag ?? '');
          setEditing((open) => !open);
        }}
      >
        {tag ?? 'Add tag'}
      </button>
      {editing && (
        <div className="app-tag-toolbar__dialog" role="dialog" aria-label="Edit tag">
          <AppTagField value={draft} onChange={setDraft} suggestions={suggestedTags(12)} />
          <div className="recall-item__buttons">
            <button type="button" className="btn btn--ghost" onClick={() => setEditing(false)}>
              Cancel
            </button>
            <button type="button" className="btn" onClick={save}>
              Save
            </button>
          </div>
        </div>
      )}
    </div>
  );
}
