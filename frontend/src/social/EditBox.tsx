import { BODY_LIMIT } from './shared';
import type { EditText } from './useEditText';

export interface EditBoxProps {
  className: string;
  rows: number;
  /** The text box's accessible name. */
  label: string;
  edit: EditText;
  busy: boolean;
  saveDisabled: boolean;
  /** What Save reads while the save runs. */
  busyText: string;
  onSave: () => void;
}

/** The box a post or comment is edited in, with its length counter, Save and Cancel. */
export function EditBox(props: EditBoxProps) {
  const { edit } = props;
  return (
    <div className={props.className}>
      <textarea
        className="fu-textarea"
        rows={props.rows}
        aria-label={props.label}
        value={edit.text}
        onChange={(event) => edit.setText(event.target.value.slice(0, BODY_LIMIT))}
      />
      <div className="fu-row">
        <span className="fu-counter mono">
          {edit.text.length} / {BODY_LIMIT}
        </span>
        <button type="button" className="btn btn--primary" disabled={props.saveDisabled} onClick={props.onSave}>
          {props.busy ? props.busyText : 'Save'}
        </button>
        <button type="button" className="btn" onClick={edit.cancel}>
          Cancel
        </button>
      </div>
    </div>
  );
}
