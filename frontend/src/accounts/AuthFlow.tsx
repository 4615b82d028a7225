import { useState } from 'react';
import { logIn, signUp, type AccountDeps } from './authFlows';
import { LogInScreen } from './LogInScreen';
import { SignUpScreen } from './SignUpScreen';
import { WelcomeScreen } from './WelcomeScreen';

type Screen = 'welcome' | 'signup' | 'login';

/** The locked window's screens: welcome, sign-up and log-in. */
export function AuthFlow({ onWorkspaceReady, accountDeps }: { onWorkspaceReady: () => void; accountDeps: AccountDeps }) {
  const [screen, setScreen] = useState<Screen>('welcome');
  const back = () => setScreen('welcome');
  if (screen === 'signup') return <SignUpScreen onSuccess={onWorkspaceReady} onBack={back} signUp={(input) => signUp(input, accountDeps)} />;
  if (screen === 'login') return <LogInScreen onSuccess={onWorkspaceReady} onBack={back} logIn={(input) => logIn(input, accountDeps)} />;
  return <WelcomeScreen onCreateAccount={() => setScreen('signup')} onLogIn={() => setScreen('login')} />;
}
