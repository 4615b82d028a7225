export interface EditDeleteButtonsProps {
  busy: boolean;
  onEdit: () => void;
  onDelete: () => void;
}

/** The author's Edit and Delete links on a post or comment; both wait while an operation runs. */
export function EditDeleteButtons({ busy, onEdit, onDelete }: EditDeleteButtonsProps) {
  return (
    <>
      <button type="button" className="fu-link-button" disabled={busy} onClick={onEdit}>
        Edit
      </button>
      <button type="button" className="fu-link-button fu-link-button--danger" disabled={busy} onClick={onDelete}>
        Delete
      </button>
    </>
  );
}
