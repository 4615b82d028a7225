import type { ReactNode } from 'react';
import { media } from '../design';
import { TitleBar } from '../shell';

export function AuthScreenLayout({ children }: { children: ReactNode }) {
  return (
    <div className="app-frame">
      <main className="auth-screen">
        <div className="auth-panel">
          <img className="auth-panel__logo" src={media.brandLogo} alt="ZORVA" />
          {children}
        </div>
      </main>
      <TitleBar />
    </div>
  );
}
