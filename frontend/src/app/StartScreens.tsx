// The screens before the workspace shows: loading, and the failure with its ways out.
import { TitleBar } from '../shell';
import { getWorkspacePath } from '../workspace';

export function LoadingScreen({ openingLink }: { openingLink: boolean }) {
  return (
    <div className="app-frame">
      <div className="center-screen" role="status">
        <div className="spinner" aria-hidden="true" />
        <span>{openingLink ? 'Opening link…' : 'ZORVA Loading...'}</span>
      </div>
      <TitleBar />
    </div>
  );
}

export function StartFailureScreen({ loadError, onRetry, onLogOut }: { loadError: string | null; onRetry: () => void; onLogOut: () => void }) {
  const path = getWorkspacePath();
  return (
    <div className="app-frame">
      <div className="center-screen">
        <p>Could not start the workspace.</p>
        {path && (
          <p className="mono" title={path}>
            {path}
          </p>
        )}
        {loadError && (
          <div className="alert" role="alert">
            {loadError}
          </div>
        )}
        <div className="center-screen__actions">
          <button type="button" className="btn btn--primary" onClick={onRetry}>
            Try again
          </button>
          <button type="button" className="btn" onClick={onLogOut}>
            Log out
          </button>
        </div>
      </div>
      <TitleBar />
    </div>
  );
}
