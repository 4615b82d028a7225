import { useState } from 'react';
import { LogInScreen } from './LogInScreen';
import { SignUpScreen } from './SignUpScreen';
import { WelcomeScreen } from './WelcomeScreen';

type Screen = 'welcome' | 'signup' | 'login';

/** The locked window's screens: welcome, sign-up and log-in. */
export function AuthFlow({ onWorkspaceReady }: { onWorkspaceReady: () => void }) {
  const [screen, setScreen] = useState<Screen>('welcome');
  const back = () => setScreen('welcome');
  if (screen === 'signup') return <SignUpScreen onSuccess={onWorkspaceReady} onBack={back} />;
  if (screen === 'login') return <LogInScreen onSuccess={onWorkspaceReady} onBack={back} />;
  return <WelcomeScreen onCreateAccount={() => setScreen('signup')} onLogIn={() => setScreen('login')} />;
}
