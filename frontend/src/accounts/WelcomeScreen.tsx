import { AuthScreenLayout } from './AuthScreenLayout';

export function WelcomeScreen({ onCreateAccount, onLogIn }: { onCreateAccount: () => void; onLogIn: () => void }) {
  return (
    <AuthScreenLayout>
      <p className="auth-panel__tagline">Welcome to the empire.</p>
      <button type="button" className="btn btn--primary" onClick={onCreateAccount}>
        Create Account
      </button>
      <button type="button" className="btn" onClick={onLogIn}>
        Log In
      </button>
    </AuthScreenLayout>
  );
}
