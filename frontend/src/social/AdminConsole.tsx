import { useEffect, useState } from 'react';
import { useUser } from '../accounts';
import { LogOut, Shield, X } from '../design';
import { AdminUsersPanel } from './AdminUsersPanel';
import { CommandCenter } from './CommandCenter';
import { FounderPostComposer } from './FounderPostComposer';
import { isStaffUser } from './staff';

export const CONSOLE_SECTIONS = [
  { id: 'admin-command-center', label: 'Command Center' },
  { id: 'admin-founder-post', label: 'Admin Post' },
  { id: 'admin-users', label: 'Users' },
] as const;

type SectionId = (typeof CONSOLE_SECTIONS)[number]['id'];

export interface AdminConsoleProps {
  onLogout?: () => void | Promise<unknown>;
  onClose?: () => void;
  onToast?: (text: string) => void;
  targetItem?: string | null;
  onTargetConsumed?: () => void;
}

/** The staff console: command center, post composer and user directory. */
export function AdminConsole(props: AdminConsoleProps) {
  const { user } = useUser();
  const [section, setSection] = useState<SectionId>('admin-command-center');
  const toast = props.onToast ?? (() => undefined);

  useEffect(() => {
    const target = (props.targetItem ?? '').trim();
    if (!target) return;
    const known = CONSOLE_SECTIONS.find((s) => s.id === target);
    setSection(known ? known.id : 'admin-command-center');
    props.onTargetConsumed?.();
    // The target is consumed once; the callback may change identity on every render.
  }, [props.targetItem]);

  const closeButton = (name: string) =>
    props.onClose && (
      <button type="button" className="admin-console__close" aria-label={name} onClick={props.onClose}>
        <X size={16} aria-hidden="true" />
      </button>
    );

  if (!isStaffUser(user)) {
    return (
      <div className="admin-console admin-console--denied" role="dialog" aria-label="Admin">
        <div className="admin-console__header">
          <h1>Admin</h1>
          {closeButton('Close')}
        </div>
        <p>You do not have access to Admin.</p>
      </div>
    );
  }

  const current = CONSOLE_SECTIONS.find((s) => s.id === section) ?? CONSOLE_SECTIONS[0];
  return (
    <div className="admin-console" role="dialog" aria-label="Admin">
      <nav className="admin-console__side" aria-label="Admin">
        <div className="admin-console__side-title">
          <Shield size={16} aria-hidden="true" /> Admin
        </div>
        {CONSOLE_SECTIONS.map((s) => (
          <button
            key={s.id}
            type="button"
            className={`admin-console__section${s.id === section ? ' admin-console__section--active' : ''}`}
            aria-current={s.id === section ? 'page' : undefined}
            onClick={() => setSection(s.id)}
          >
            {s.label}
          </button>
        ))}
      </nav>
      <main className={`admin-console__main${section === 'admin-command-center' ? ' admin-console__main--wide' : ''}`}>
        <div className="admin-console__header">
          <h1>{current.label}</h1>
          <span className="admin-console__spacer" />
          {props.onLogout && (
            <button type="button" className="btn" onClick={() => void props.onLogout?.()}>
              <LogOut size={14} aria-hidden="true" /> Log out
            </button>
          )}
          {closeButton('Close Admin')}
        </div>
        {section === 'admin-command-center' && <CommandCenter key="cc" onToast={props.onToast} />}
        {section === 'admin-founder-post' && <FounderPostComposer onToast={toast} />}
        {section === 'admin-users' && <AdminUsersPanel key="users" onToast={props.onToast} />}
      </main>
    </div>
  );
}
