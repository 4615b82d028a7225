import { useEffect, useRef, useState, type FormEvent } from 'react';
import { Check, LoaderCircle, User, WarningIcon } from '../design';
import { memberFailureText } from '../shell';
import { AuthScreenLayout } from './AuthScreenLayout';
import { failureMessage, signUpPrecheck } from './authFlows';
import { checkUsernameAvailabilityDetailed, type UsernameAvailability } from './cloudAccount';
import { useUsernameCheck } from './useUsernameCheck';
import { validateAvatarFile } from './usernameRules';

export interface SignUpScreenProps {
  onSuccess: () => void;
  onBack: () => void;
  signUp: (input: { username: string; password: string; photo: File | null }) => Promise<void>;
  checkUsername?: (username: string) => Promise<UsernameAvailability>;
}

export function SignUpScreen({ onSuccess, onBack, signUp, checkUsername = checkUsernameAvailabilityDetailed }: SignUpScreenProps) {
  const [username, setUsername] = useState('');
  const [password, setPassword] = useState('');
  const [photo, setPhoto] = useState<File | null>(null);
  const [previewUrl, setPreviewUrl] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const fileInput = useRef<HTMLInputElement>(null);
  const { state: check, onChange: onUsernameChange } = useUsernameCheck(checkUsername);
  // The preview shows only once the picture has loaded: until then, and when it cannot load, the
  // silhouette stays.
  const [previewLoaded, setPreviewLoaded] = useState(false);
  const readingFor = useRef<File | null>(null);
  const mounted = useRef(true);

  useEffect(
    () => () => {
      mounted.current = false;
    },
    [],
  );

  const choosePhoto = (files: FileList | null) => {
    const file = files?.[0];
    if (fileInput.current) fileInput.current.value = '';
    if (!file) return;
    const invalid = validateAvatarFile(file);
    if (invalid) {
      setError(invalid);
      return;
    }
    setError(null);
    setPhoto(file);
    setPreviewUrl(null);
    setPreviewLoaded(false);
    readingFor.current = file;
    // A data address: the page's content policy admits it for pictures, unlike blob addresses.
    try {
      const reader = new FileReader();
      reader.onload = () => {
        if (!mounted.current || readingFor.current !== file || typeof reader.result !== 'string') return;
        setPreviewUrl(reader.result);
      };
      reader.readAsDataURL(file);
    } catch {
      // A preview is a nicety; the file is kept.
    }
  };

  const submit = async (event?: FormEvent) => {
    event?.preventDefault();
    if (busy) return;
    setError(null);
    const refused = signUpPrecheck(username, password, check);
    if (refused) {
      setError(refused);
      return;
    }
    setBusy(true);
    try {
      await signUp({ username, password, photo });
    } catch (failure) {
      console.error('[SignUpScreen] sign up failed:', failureMessage(failure));
      setError(memberFailureText(failure, 'Sign up failed.'));
      setBusy(false);
      // The attempt may have made the profile: what the check said before no longer holds.
      onUsernameChange(username);
      return;
    }
    setBusy(false);
    onSuccess();
  };

  const blocked = busy || ['taken', 'invalid', 'error', 'unavailable', 'checking'].includes(check.status);
  const icon =
    check.status === 'checking' ? (
      <span className="auth-field__icon" aria-hidden="true">
        <LoaderCircle size={16} className="spinner-icon" />
      </span>
    ) : check.status === 'available' ? (
      <span className="auth-field__icon auth-field__icon--ok" aria-hidden="true">
        <Check size={16} />
      </span>
    ) : check.status !== 'idle' ? (
      <span className="auth-field__icon auth-field__icon--bad" aria-hidden="true">
        <WarningIcon size={16} />
      </span>
    ) : null;
  const feedback = check.status === 'available' ? 'Username is available.' : check.message;

  return (
    <AuthScreenLayout>
      <form className="auth-form" onSubmit={submit} noValidate>
        <button
          type="button"
          className="auth-avatar"
          aria-label="Choose profile photo"
          disabled={busy}
          onClick={() => fileInput.current?.click()}
        >
          {previewUrl && (
            <img
              src={previewUrl}
              alt=""
              hidden={!previewLoaded}
              onLoad={() => setPreviewLoaded(true)}
              onError={() => setPreviewUrl(null)}
            />
          )}
          {!previewLoaded && <User size={40} aria-hidden="true" />}
        </button>
        <span className="auth-field">Profile photo (optional)</span>
        <button type="button" className="btn btn--link" disabled={busy} onClick={() => fileInput.current?.click()}>
          {photo ? 'Change photo' : 'Upload photo'}
        </button>
        <span className="auth-hint">JPG, PNG, WebP, or GIF — up to 10MB.</span>
        <input
          ref={fileInput}
          className="visually-hidden"
          type="file"
          accept="image/jpeg,image/png,image/gif,image/webp"
          tabIndex={-1}
          aria-hidden="true"
          disabled={busy}
          data-testid="avatar-input"
          onChange={(e) => choosePhoto(e.target.files)}
        />
        <label className="auth-field">
          Username
          <span className="auth-field__row">
            <input
              className="auth-input"
              value={username}
              autoComplete="username"
              // The form opens with the keyboard here, so the first keys typed make the name.
              autoFocus
              disabled={busy}
              onChange={(e) => {
                // A refusal of what was sent no longer holds once the member changes it.
                setError(null);
                setUsername(e.target.value);
                onUsernameChange(e.target.value);
              }}
            />
            {icon}
          </span>
        </label>
        {check.status !== 'idle' && check.status !== 'checking' && (
          <div className={`auth-feedback${check.status === 'available' ? ' auth-feedback--ok' : ''}`} role="status">
            {feedback}
          </div>
        )}
        <label className="auth-field">
          Password (min 8 characters)
          <input
            className="auth-input"
            type="password"
            value={password}
            autoComplete="new-password"
            disabled={busy}
            onChange={(e) => {
              setError(null);
              setPassword(e.target.value);
            }}
          />
        </label>
        <button type="submit" className="btn btn--primary" disabled={blocked}>
          {busy ? 'Creating…' : 'Create Account'}
        </button>
        {error && (
          <div className="alert" role="alert">
            {error}
          </div>
        )}
        <button type="button" className="btn btn--link" disabled={busy} onClick={onBack}>
          Back
        </button>
      </form>
    </AuthScreenLayout>
  );
}
