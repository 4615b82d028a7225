// The message a closing window shows when documents stay unsaved. It is drawn without React: the
// page may be on any screen, and it only has to stand until the window goes.

export interface UnsavedDocument {
  /** The document's name as the member knows it. */
  name: string;
  /** Whether its text is kept on this device until the document is opened again. */
  kept: boolean;
  draftKey: string;
}

export const UNSAVED_HEADING = 'Not saved to your account';
export const UNSAVED_LEAD = 'These docs could not be saved before closing:';
export const UNSAVED_KEPT = 'kept on this device; it is saved when you open it again.';
export const UNSAVED_LOST = 'could not be kept on this device either.';
export const CLOSE_NOW = 'Close now';

/** Shows the list until the member presses "Close now" or `ms` have passed. */
export function showUnsavedNotice(documents: UnsavedDocument[], ms: number): Promise<void> {
  const backdrop = document.createElement('div');
  backdrop.className = 'document-modal-backdrop document-modal-backdrop--closing';
  backdrop.setAttribute('data-zorva-drag-region', 'false');
  const dialog = document.createElement('div');
  dialog.className = 'document-modal';
  dialog.setAttribute('role', 'alertdialog');
  dialog.setAttribute('aria-modal', 'true');
  dialog.setAttribute('aria-labelledby', 'unsaved-notice-heading');
  const heading = document.createElement('h2');
  heading.id = 'unsaved-notice-heading';
  heading.textContent = UNSAVED_HEADING;
  const lead = document.createElement('p');
  lead.textContent = UNSAVED_LEAD;
  const list = document.createElement('ul');
  list.className = 'document-modal__list';
  for (const item of documents) {
    const entry = document.createElement('li');
    const name = document.createElement('strong');
    name.textContent = item.name;
    entry.append(name, `: ${item.kept ? UNSAVED_KEPT : UNSAVED_LOST}`);
    list.append(entry);
  }
  const actions = document.createElement('div');
  actions.className = 'document-modal__actions';
  const close = document.createElement('button');
  close.type = 'button';
  close.className = 'btn btn--primary';
  close.textContent = CLOSE_NOW;
  actions.append(close);
  dialog.append(heading, lead, list, actions);
  backdrop.append(dialog);
  document.body.append(backdrop);
  close.focus();
  return new Promise<void>((resolve) => {
    const done = () => {
      clearTimeout(timer);
      backdrop.remove();
      resolve();
    };
    const timer = setTimeout(done, Math.max(0, ms));
    close.addEventListener('click', done, { once: true });
  });
}
