import { useEffect, useRef, useState, type FormEvent } from 'react';
import { AuthScreenLayout } from './AuthScreenLayout';
import { failureMessage } from './authFlows';
import { memberFailureText } from '../shell';

export interface LogInScreenProps {
  onSuccess: () => void;
  onBack: () => void;
  logIn: (input: { username: string; password: string }) => Promise<void>;
}

export function LogInScreen({ onSuccess, onBack, logIn }: LogInScreenProps) {
  const [username, setUsername] = useState('');
  const [password, setPassword] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // The fields are disabled while signing in, which takes the focus from them; a refusal gives it back.
  const refocus = useRef<HTMLInputElement | null>(null);

  useEffect(() => {
    if (busy || !refocus.current) return;
    refocus.current.focus();
    refocus.current = null;
  }, [busy]);

  const submit = async (event?: FormEvent) => {
    event?.preventDefault();
    if (busy) return;
    setError(null);
    refocus.current = document.activeElement instanceof HTMLInputElement ? document.activeElement : null;
    setBusy(true);
    try {
      await logIn({ username, password });
    } catch (failure) {
      console.error('[LogInScreen] log in failed:', failureMessage(failure));
      setError(memberFailureText(failure, 'Login failed.'));
      setBusy(false);
      return;
    }
    refocus.current = null;
    setBusy(false);
    onSuccess();
  };

  return (
    <AuthScreenLayout>
      <form className="auth-form" onSubmit={submit} noValidate>
        <h1>Log in</h1>
        <label className="auth-field">
          Username
          <input
            className="auth-input"
            value={username}
            autoComplete="username"
            // The screen's first field has the keyboard: else the first Tab reaches the title bar's buttons.
            autoFocus
            disabled={busy}
            onChange={(e) => setUsername(e.target.value)}
          />
        </label>
        <label className="auth-field">
          Password
          <input
            className="auth-input"
            type="password"
            value={password}
            autoComplete="current-password"
            disabled={busy}
            onChange={(e) => setPassword(e.target.value)}
          />
        </label>
        <button type="submit" className="btn btn--primary" disabled={busy}>
          {busy ? 'Signing in…' : 'Log in'}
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
