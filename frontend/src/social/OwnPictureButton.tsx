import type { UserProfile } from '../accounts';
import { PictureOrLetter } from '../design';
import { isWebAddress } from './shared';

/** The signed-in member's own picture button, drawn only when the record is the given member. */
export function OwnPictureButton({ user, memberId, onOpenProfile }: { user: UserProfile | null; memberId: string | null; onOpenProfile: (id: string) => void }) {
  const record = user && memberId && user.id === memberId ? user : null;
  const username = record?.username.trim() ?? '';
  const displayName = record?.display_name.trim() ?? '';
  const picture = record && isWebAddress(record.avatar_url) ? record.avatar_url.trim() : null;
  const letter = (Array.from(username || displayName)[0] ?? '?').toUpperCase();
  const name = username ? `@${username}` : displayName || 'You';
  return (
    <button
      type="button"
      className="fu-avatar fu-avatar--small"
      title="Your profile"
      aria-label={`Your profile: ${name}`}
      onClick={() => memberId && onOpenProfile(memberId)}
    >
      <PictureOrLetter src={picture} fallback={letter} />
    </button>
  );
}
