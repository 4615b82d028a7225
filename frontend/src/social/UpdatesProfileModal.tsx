import { useEffect, useRef, useState } from 'react';
import { fetchUserById, type UserProfile } from '../accounts';
import { isSupabaseConfigured } from '../backend';
import { PictureOrLetter } from '../design';
import { fetchProfileBunkerNetWorth, rankForNetWorth, formatZorvaDollars } from '../economy';
import { useDialogLayer, type Loadable } from '../shell';
import { EditProfileModal } from './EditProfileModal';
import { backendMessage, isWebAddress } from './shared';
import { nameHue } from './nameHue';

export interface UpdatesProfileModalProps {
  memberId: string | null;
  viewer: UserProfile | null;
  onClose: () => void;
  onToast: (text: string) => void;
  onLogout?: () => Promise<boolean>;
}

// The figures show a dash in its place.
const STANDING_UNREAD: Loadable<number> = { status: 'failed', message: 'Could not read the net worth.' };

const differs = (a: UserProfile, b: UserProfile) =>
  a.username !== b.username || a.display_name !== b.display_name || a.avatar_url !== b.avatar_url || a.location !== b.location;

/** A member's profile: picture, name, location, level and net worth; editing and log-out on one's own. */
export function UpdatesProfileModal(props: UpdatesProfileModalProps) {
  const { memberId, viewer, onClose, onToast } = props;
  const [profile, setProfile] = useState<Loadable<UserProfile>>({ status: 'loading' });
  const record = profile.status === 'ready' ? profile.value : null;
  const error = profile.status === 'failed' ? profile.message : null;
  const [standing, setStanding] = useState<Loadable<number>>({ status: 'loading' });
  const [editing, setEditing] = useState(false);
  const [loggingOut, setLoggingOut] = useState(false);
  const loggingOutRef = useRef(false);
  const dialogRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!memberId) return;
    setEditing(false);
    setProfile({ status: 'loading' });
    let current = true;
    fetchUserById(memberId).then(
      (row) => {
        if (!current) return;
        setProfile(row ? { status: 'ready', value: row } : { status: 'failed', message: 'Profile not found.' });
      },
      (failure) => {
        if (current) setProfile({ status: 'failed', message: backendMessage(failure) || 'Failed to load profile' });
      },
    );
    return () => {
      current = false;
    };
  }, [memberId]);

  // The member's own edits show at once.
  const own = Boolean(viewer && memberId && viewer.id === memberId);
  useEffect(() => {
    if (own && viewer && record && differs(viewer, record)) setProfile({ status: 'ready', value: { ...record, ...viewer } });
  }, [own, viewer, record]);

  useEffect(() => {
    // Without a profile, or with its read failed, the figures are not shown.
    if (!record || error || !isSupabaseConfigured()) {
      setStanding({ status: 'loading' });
      return;
    }
    let current = true;
    setStanding({ status: 'loading' });
    fetchProfileBunkerNetWorth(record.id).then(
      (worth) => current && setStanding(worth === null ? STANDING_UNREAD : { status: 'ready', value: worth }),
      () => current && setStanding(STANDING_UNREAD),
    );
    return () => {
      current = false;
    };
  }, [record, error]);

  // While Edit profile is open it is the newest layer, and Escape or a press outside it is its own.
  useDialogLayer(Boolean(memberId), onClose, dialogRef);

  if (!memberId) return null;

  const logout = async () => {
    if (!props.onLogout || loggingOutRef.current) return;
    loggingOutRef.current = true;
    setLoggingOut(true);
    try {
      if (await props.onLogout()) onClose();
    } catch {
      onToast('Could not log out. Try again.');
    } finally {
      loggingOutRef.current = false;
      setLoggingOut(false);
    }
  };

  const username = record?.username.trim() ?? '';
  const displayName = record?.display_name.trim() ?? '';
  const hue = nameHue(record?.username || record?.display_name || '');
  const letter = (Array.from(username || displayName)[0] ?? '?').toUpperCase();
  const picture = record && isWebAddress(record.avatar_url) ? record.avatar_url.trim() : null;
  const level = standing.status === 'ready' ? rankForNetWorth(standing.value) : null;

  return (
    <div className="profile-layer">
      <div ref={dialogRef} className="profile-dialog" role="dialog" aria-modal="true" aria-label="Profile">
        {profile.status === 'loading' ? (
          <p className="fu-muted profile-dialog__note">Loading…</p>
        ) : error ? (
          <p className="profile-dialog__note">{error}</p>
        ) : (
          <>
            <div className="profile-dialog__head">
              <PictureOrLetter
                className="profile-dialog__small-picture"
                src={picture}
                fallback={
                  <span className="profile-dialog__letter" style={{ background: `hsl(${hue}, 55%, 36%)` }}>
                    {letter}
                  </span>
                }
              />
              <div>
                <div className="profile-dialog__name">@{record ? record.username : '…'}</div>
                {record?.location?.trim() && <div className="profile-dialog__location">{record.location}</div>}
              </div>
            </div>
            {record && isSupabaseConfigured() && (
              <div className="profile-dialog__standing mono" role="group" aria-label="Bunker level and net worth">
                <div>
                  {standing.status === 'ready' && level
                    ? `LEVEL: ${level.level} — ${level.rank}`
                    : standing.status === 'failed'
                      ? 'LEVEL: —'
                      : 'LEVEL: …'}
                </div>
                <div>
                  {standing.status === 'ready'
                    ? `NET WORTH: ${formatZorvaDollars(Math.floor(standing.value))}`
                    : standing.status === 'failed'
                      ? 'NET WORTH: —'
                      : 'NET WORTH: …'}
                </div>
              </div>
            )}
            <div className="profile-dialog__body">
              <PictureOrLetter
                className="profile-dialog__picture"
                src={picture}
                fallback={
                  <div className="profile-dialog__picture profile-dialog__picture--letter" style={{ background: `hsl(${hue}, 48%, 28%)` }}>
                    {letter}
                  </div>
                }
              />
              {own && record && (
                <div className="profile-dialog__actions">
                  <button type="button" className="btn btn--primary" onClick={() => setEditing(true)}>
                    Edit profile
                  </button>
                  {props.onLogout && (
                    <button type="button" className="btn" disabled={loggingOut} onClick={() => void logout()}>
                      {loggingOut ? '…' : 'Logout'}
                    </button>
                  )}
                </div>
              )}
            </div>
          </>
        )}
      </div>
      {editing && viewer && (
        <EditProfileModal
          user={viewer}
          onClose={() => setEditing(false)}
          onToast={onToast}
          onSaved={(saved) => setProfile({ status: 'ready', value: saved })}
          onSuccess={() => {
            setEditing(false);
            onClose();
          }}
        />
      )}
    </div>
  );
}
