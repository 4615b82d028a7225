import { useEffect, useRef, useState } from 'react';
import {
  checkUsernameAvailabilityDetailed,
  updateProfile,
  type UserProfile,
  USERNAME_PATTERN,
  USERNAME_RULE_MESSAGE,
  validateAvatarFile,
} from '../accounts';
import { PictureOrLetter, X } from '../design';
import { PageEvent, dispatchPageEvent, useDialogLayer } from '../shell';
import { US_STATES, cityChoices, composeProfileLocation, parseProfileLocation, type LocationMode } from './profileLocation';
import { backendMessage, isWebAddress } from './shared';

export const USERNAME_CHECK_MS = 420;
export const PROFILE_SAVE_TIMEOUT_MS = 50_000;
export const SAVE_TIMED_OUT = 'Save timed out after 50s. Check your connection and try again.';

type UsernameStatus = 'idle' | 'checking' | 'ok' | 'taken' | 'error' | 'offline' | 'bad';

export interface EditProfileModalProps {
  user: UserProfile;
  onClose: () => void;
  onToast: (text: string) => void;
  onSaved: (user: UserProfile) => void;
  onSuccess: () => void;
}

const normal = (value: string) => value.trim().toLowerCase();

/** Rejects after the given time; the operation it races runs on and its late answer is ignored. */
function raceTimeout<T>(operation: Promise<T>, ms: number, message: string): Promise<T> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const expiry = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error(message)), ms);
  });
  return Promise.race([operation, expiry]).finally(() => clearTimeout(timer));
}

export function EditProfileModal({ user, onClose, onToast, onSaved, onSuccess }: EditProfileModalProps) {
  const initialLocation = parseProfileLocation(user.location);
  const [username, setUsername] = useState(user.username);
  const [status, setStatus] = useState<UsernameStatus>('idle');
  const [statusMessage, setStatusMessage] = useState('');
  const [mode, setMode] = useState<LocationMode>(initialLocation.mode);
  const [state, setState] = useState(initialLocation.state);
  const [city, setCity] = useState(initialLocation.city);
  const [text, setText] = useState(initialLocation.text);
  const [file, setFile] = useState<File | null>(null);
  const [preview, setPreview] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const savingRef = useRef(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const sequence = useRef(0);
  const fileInput = useRef<HTMLInputElement>(null);
  const dialogRef = useRef<HTMLDivElement>(null);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      sequence.current += 1;
      if (timer.current !== undefined) clearTimeout(timer.current);
    };
  }, []);

  // The local preview address lives until it is replaced or the dialog closes.
  useEffect(() => () => {
    if (preview) URL.revokeObjectURL(preview);
  }, [preview]);

  // The newest layer: Escape or a press outside closes this dialog alone.
  useDialogLayer(true, onClose, dialogRef);

  const unchanged = normal(username) === normal(user.username);
  const valid = USERNAME_PATTERN.test(normal(username));
  const accepted = unchanged || status === 'ok';

  const onUsername = (value: string) => {
    setUsername(value);
    if (timer.current !== undefined) clearTimeout(timer.current);
    const mine = ++sequence.current;
    setStatusMessage('');
    const name = normal(value);
    if (name === normal(user.username)) return setStatus('idle');
    if (!name) return setStatus('idle');
    if (!USERNAME_PATTERN.test(name)) return setStatus('bad');
    setStatus('checking');
    timer.current = setTimeout(() => {
      checkUsernameAvailabilityDetailed(name, user.id).then(
        (answer) => {
          if (mine !== sequence.current) return;
          if (answer.status === 'available') setStatus('ok');
          else if (answer.status === 'taken') setStatus('taken');
          else if (answer.status === 'error') {
            setStatus('error');
            setStatusMessage(answer.message);
          } else setStatus('offline');
        },
        (error) => {
          if (mine !== sequence.current) return;
          setStatus('error');
          setStatusMessage(backendMessage(error));
        },
      );
    }, USERNAME_CHECK_MS);
  };

  const onFile = (chosen: File | undefined) => {
    if (!chosen) return;
    const refusal = validateAvatarFile(chosen);
    if (refusal) return onToast(refusal);
    setFile(chosen);
    setPreview(URL.createObjectURL(chosen));
  };

  const form = { mode, state, city, text };
  const location = composeProfileLocation(form);
  const locationComplete = mode !== '' && location !== null;

  /** What keeps the form from being saved, in the order a save checks it; null when nothing does. */
  const refusal = (): string | null => {
    if (!valid) return USERNAME_RULE_MESSAGE;
    if (!accepted) return status === 'taken' ? 'That username is taken.' : 'Fix username before saving.';
    if (mode === '') return 'Choose United States or Other location.';
    if (location === null) return mode === 'other' ? 'Enter your location (e.g. city and country).' : 'Select state and city.';
    return null;
  };
  const saveOff = saving || !accepted || !locationComplete;
  // A greyed Save says why; while the name is being checked its note says so already.
  const saveHint = saveOff && !saving && status !== 'checking' ? refusal() : null;

  const save = async () => {
    if (savingRef.current) return;
    const refused = refusal();
    if (refused) return onToast(refused);
    savingRef.current = true;
    setSaving(true);
    try {
      const { user: saved, usernameChanged } = await raceTimeout(
        updateProfile({ userId: user.id, username, currentUsernameLower: normal(user.username), location, avatar_file: file }),
        PROFILE_SAVE_TIMEOUT_MS,
        SAVE_TIMED_OUT,
      );
      dispatchPageEvent(PageEvent.cloudProfileUpdated, saved);
      onSaved(saved);
      onToast(usernameChanged ? 'Your username has been updated.' : 'Profile saved.');
      onSuccess();
    } catch (error) {
      onToast(backendMessage(error) || 'Could not save profile.');
    } finally {
      savingRef.current = false;
      if (mounted.current) setSaving(false);
    }
  };

  const note = unchanged
    ? null
    : status === 'checking'
      ? 'Checking…'
      : status === 'ok'
        ? 'Available'
        : status === 'taken'
          ? 'Taken'
          : status === 'offline'
            ? 'Offline — username not verified'
            : null;
  const currentPicture = preview ?? (isWebAddress(user.avatar_url) ? user.avatar_url.trim() : null);
  const letter = (Array.from(user.username.trim() || user.display_name.trim())[0] ?? '?').toUpperCase();

  return (
    <div className="profile-layer profile-layer--edit">
      <div ref={dialogRef} className="edit-profile" role="dialog" aria-modal="true" aria-label="Edit profile">
        <div className="edit-profile__head">
          <h2>Edit profile</h2>
          <button type="button" className="edit-profile__close" aria-label="Close" onClick={onClose}>
            <X size={16} aria-hidden="true" />
          </button>
        </div>
        <div className="edit-profile__picture-row">
          <button type="button" className="edit-profile__picture" aria-label="Choose photo" onClick={() => fileInput.current?.click()}>
            <PictureOrLetter src={currentPicture} fallback={letter} />
          </button>
          <div>
            <button type="button" className="btn" onClick={() => fileInput.current?.click()}>
              Change photo
            </button>
            <p className="fu-muted edit-profile__hint">JPG, PNG, WebP, or GIF — original file is uploaded (up to 10MB).</p>
          </div>
          <input
            ref={fileInput}
            type="file"
            hidden
            accept="image/jpeg,image/png,image/gif,image/webp"
            aria-label="Photo file"
            onChange={(event) => {
              onFile(event.target.files?.[0]);
              event.target.value = '';
            }}
          />
        </div>
        <label className="edit-profile__field">
          <span>Username</span>
          <input className="fu-input" value={username} maxLength={20} spellCheck={false} onChange={(event) => onUsername(event.target.value)} />
        </label>
        {!unchanged && (note || statusMessage) && (
          <p className={`edit-profile__status edit-profile__status--${status}`} role="status">
            {note}
            {statusMessage && <span> {statusMessage}</span>}
          </p>
        )}
        <label className="edit-profile__field">
          <span>COUNTRY</span>
          <select
            className="fu-input"
            value={mode}
            onChange={(event) => {
              setMode(event.target.value as LocationMode);
              setState('');
              setCity('');
              setText('');
            }}
          >
            <option value="">Select…</option>
            <option value="us">United States</option>
            <option value="other">Other location</option>
          </select>
        </label>
        {mode === 'us' && (
          <>
            <label className="edit-profile__field">
              <span>State</span>
              <select
                className="fu-input"
                value={state}
                onChange={(event) => {
                  setState(event.target.value);
                  setCity('');
                }}
              >
                <option value="">Select state</option>
                {US_STATES.map((s) => (
                  <option key={s.code} value={s.code}>
                    {s.name}
                  </option>
                ))}
              </select>
            </label>
            {state && (
              <label className="edit-profile__field">
                <span>City</span>
                <select className="fu-input" value={city} onChange={(event) => setCity(event.target.value)}>
                  <option value="">Select a city</option>
                  {cityChoices(state, city).map((c) => (
                    <option key={c} value={c}>
                      {c}
                    </option>
                  ))}
                </select>
              </label>
            )}
          </>
        )}
        {mode === 'other' && (
          <label className="edit-profile__field">
            <span>Location</span>
            <input className="fu-input" value={text} maxLength={160} placeholder="City, Country" onChange={(event) => setText(event.target.value)} />
          </label>
        )}
        {saveHint && (
          <p className="fu-muted edit-profile__save-hint" id="edit-profile-save-hint">
            {saveHint}
          </p>
        )}
        <div className="edit-profile__actions">
          <button type="button" className="btn" disabled={saving} onClick={onClose}>
            Cancel
          </button>
          <button
            type="button"
            className="btn btn--primary"
            disabled={saveOff}
            aria-describedby={saveHint ? 'edit-profile-save-hint' : undefined}
            onClick={() => void save()}
          >
            {saving ? 'Saving…' : 'Save'}
          </button>
        </div>
      </div>
    </div>
  );
}
