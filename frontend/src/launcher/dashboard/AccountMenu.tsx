import { PictureOrLetter } from '../../design';
import type { AccountMenuState } from './useAccountMenu';

export interface AccountMenuProps {
  menu: AccountMenuState;
  label: string;
  avatarUrl?: string | null;
  onToggle: () => void;
  onProfile: () => void;
  onOpenSettings?: () => void;
  canLogout: boolean;
}

/** The avatar and its menu: Profile, Admin when offered, Logout when offered. */
export function AccountMenu({ menu, label, avatarUrl, onToggle, onProfile, onOpenSettings, canLogout }: AccountMenuProps) {
  const avatarText = (label.trim()[0] ?? '?').toUpperCase();
  return (
    <div ref={menu.ref}>
      <button
        type="button"
        className="launcher-avatar"
        aria-label={`Account menu (${label})`}
        aria-haspopup="menu"
        aria-expanded={menu.open}
        onClick={onToggle}
      >
        {/* A picture that cannot be shown gives way to the letter, as when there is none. */}
        <PictureOrLetter src={avatarUrl} referrerPolicy="no-referrer" fallback={avatarText} />
      </button>
      {menu.open && (
        <div className="launcher-menu" role="menu">
          <button
            type="button"
            role="menuitem"
            onClick={() => {
              menu.close();
              onProfile();
            }}
          >
            Profile
          </button>
          {onOpenSettings && (
            <button
              type="button"
              role="menuitem"
              onClick={() => {
                menu.close();
                onOpenSettings();
              }}
            >
              Admin
            </button>
          )}
          {canLogout && (
            <button type="button" role="menuitem" disabled={menu.loggingOut} onClick={() => void menu.logout()}>
              {menu.loggingOut ? '…' : 'Logout'}
            </button>
          )}
        </div>
      )}
    </div>
  );
}
