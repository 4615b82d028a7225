import { BODY_LIMIT } from './shared';

export interface EditBoxProps {
  className: string;
  rows: number;
  /** The text box's accessible name. */
  label: string;
  text: string;
  onText: (text: string) => void;
  busy: boolean;
  saveDisabled: boolean;
  /** What Save reads while the save runs. */
  busyText: string;
  onSave: () => void;
  onCancel: () => void;
}

/** The box a post or comment is edited in, with its length counter, Save and Cancel. */
export function EditBox(props: EditBoxProps) {
  return (
    <div className={props.className}>
      <textarea
        className="fu-textarea"
        rows={props.rows}
        aria-label={props.label}
        value={props.text}
        onChange={(event) => props.onText(event.target.value.slice(0, BODY_LIMIT))}
      />
      <div className="fu-row">
        <span className="fu-counter mono">
          {props.text.length} / {BODY_LIMIT}
        </span>
        <button type="button" className="btn btn--primary" disabled={props.saveDisabled} onClick={props.onSave}>
          {props.busy ? props.busyText : 'Save'}
        </button>
        <button type="button" className="btn" onClick={props.onCancel}>
          Cancel
        </button>
      </div>
    </div>
  );
}
