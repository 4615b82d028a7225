// One recall in the list: collapsed, expanded or being edited.
import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { useDismissableLayer, useEscapeLayer } from '../shell';
import { RecallImageOverlay } from './RecallImageOverlay';
import { formatRecallAge, RECALL_MAX_CHARS, RECALL_TAG_MAX, tagOrNull, tagWhileTyping, type RecallItem as Recall } from './recallStore';

export const RECALL_LEAVE_MS = 200;

export function recallPreview(item: Pick<Recall, 'text' | 'imageDataUrl'>): string {
  const text = item.text.trim();
  if (!text) return item.imageDataUrl ? 'Image' : '';
  return text.length > 60 ? `${text.slice(0, 60)}…` : text;
}

export interface RecallItemProps {
  item: Recall;
  expanded: boolean;
  editing: boolean;
  now: number;
  onToggle: () => void;
  onStartEdit: () => void;
  onEndEdit: () => void;
  onSave: (text: string, tag: string | null) => void;
  onDelete: () => void;
  onMoveToTasks: () => void;
}

function EditForm({ item, now, onCancel, onSave }: { item: Recall; now: number; onCancel: () => void; onSave: (text: string, tag: string | null) => void }) {
  const [text, setText] = useState(item.text);
  const [tag, setTag] = useState(item.tag ?? '');
  const saveRef = useRef<HTMLButtonElement>(null);
  const save = () => {
    const trimmed = text.trim().slice(0, RECALL_MAX_CHARS);
    if (!trimmed && !item.imageDataUrl) return;
    onSave(trimmed, tagOrNull(tag));
  };
  useEscapeLayer(true, onCancel);
  const onTextKey = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key === 'Enter' && !event.shiftKey) {
      event.preventDefault();
      save();
    }
  };
  return (
    <div className="recall-item__edit">
      <textarea
        aria-label="Recall text"
        rows={3}
        maxLength={RECALL_MAX_CHARS}
        value={text}
        autoFocus
        onChange={(event) => setText(event.target.value.slice(0, RECALL_MAX_CHARS))}
        onKeyDown={onTextKey}
      />
      <span className="recall-capture__counter">
        {text.length}/{RECALL_MAX_CHARS}
      </span>
      <label className="recall-capture__tag">
        <span>TAG (optional)</span>
        <input
          type="text"
          placeholder="One word or phrase"
          maxLength={RECALL_TAG_MAX}
          value={tag}
          onChange={(event) => setTag(tagWhileTyping(event.target.value))}
          onKeyDown={(event) => {
            if (event.key === 'Enter') {
              event.preventDefault();
              saveRef.current?.focus();
            }
          }}
        />
      </label>
      <p className="recall-capture__hint recall-capture__hint--compact">One tag only — commas are removed.</p>
      <span className="recall-item__age">· {formatRecallAge(item.timestamp, now)}</span>
      <div className="recall-item__buttons">
        <button type="button" className="btn btn--ghost" onClick={onCancel}>
          Cancel
        </button>
        <button type="button" className="btn" ref={saveRef} onClick={save}>
          Save
        </button>
      </div>
    </div>
  );
}

export function RecallItem(props: RecallItemProps) {
  const { item, expanded, editing, now } = props;
  const [menuOpen, setMenuOpen] = useState(false);
  const [leaving, setLeaving] = useState(false);
  const [viewing, setViewing] = useState(false);
  const menuRef = useRef<HTMLDivElement>(null);
  const leaveTimer = useRef<ReturnType<typeof setTimeout>>();

  useEffect(() => () => clearTimeout(leaveTimer.current), []);
  useDismissableLayer(menuOpen, () => setMenuOpen(false), { parts: [menuRef] });

  const remove = () => {
    setMenuOpen(false);
    if (leaving) return;
    setLeaving(true);
    leaveTimer.current = setTimeout(props.onDelete, RECALL_LEAVE_MS);
  };
  const actions = (
    <>
      <button type="button" onClick={() => (setMenuOpen(false), props.onStartEdit())}>
        Edit
      </button>
      {!item.movedToTask && (
        <button type="button" onClick={() => (setMenuOpen(false), props.onMoveToTasks())}>
          Move to Tasks
        </button>
      )}
      <button type="button" onClick={remove}>
        Delete
      </button>
    </>
  );
  const age = `· ${formatRecallAge(item.timestamp, now)}`;
  const moved = item.movedToTask ? <span className="recall-item__moved">Moved to: {item.movedToTask.productName}.</span> : null;
  const classes = ['recall-item', expanded ? 'recall-item--expanded' : '', leaving ? 'recall-item--leaving' : ''].filter(Boolean).join(' ');

  if (editing) {
    return (
      <li className={classes}>
        <EditForm
          item={item}
          now={now}
          onCancel={props.onEndEdit}
          onSave={(text, tag) => {
            props.onSave(text, tag);
            props.onEndEdit();
          }}
        />
      </li>
    );
  }

  return (
    <li className={classes}>
      <div className="recall-item__row">
        <button type="button" className="recall-item__toggle" aria-expanded={expanded} onClick={props.onToggle}>
          {item.tag && <span className="recall-item__tag">{item.tag}</span>}
          {!expanded && <span className="recall-item__preview">{recallPreview(item)}</span>}
          {!expanded && <span className="recall-item__age">{age}</span>}
          {!expanded && moved}
        </button>
        {!expanded && item.imageDataUrl && (
          <button type="button" className="recall-item__thumb" aria-label="View full size" onClick={() => setViewing(true)}>
            <img src={item.imageDataUrl} alt="" />
          </button>
        )}
        <div className="recall-item__menu" ref={menuRef}>
          <button type="button" className="recall-item__menu-button" title={menuOpen ? undefined : 'More actions'} aria-label="More actions" aria-expanded={menuOpen} onClick={() => setMenuOpen((open) => !open)}>
            ⋮
          </button>
          {menuOpen && (
            <div className="recall-item__menu-list" role="menu">
              {actions}
            </div>
          )}
        </div>
      </div>
      {expanded && (
        <div className="recall-item__body">
          {moved}
          {item.text && <p className="recall-item__text">{item.text}</p>}
          {item.imageDataUrl && (
            <button type="button" className="recall-item__picture" aria-label="View full size" onClick={() => setViewing(true)}>
              <img src={item.imageDataUrl} alt="" />
            </button>
          )}
          <span className="recall-item__age">{age}</span>
          <div className="recall-item__buttons">{actions}</div>
        </div>
      )}
      {viewing && item.imageDataUrl && <RecallImageOverlay src={item.imageDataUrl} onClose={() => setViewing(false)} />}
    </li>
  );
}
