import type { ReactNode } from 'react';
import { useShell } from './ShellContext';

export interface TitleBarProps {
  leadingSlot?: ReactNode;
  tabsSlot?: ReactNode;
  trailingSlot?: ReactNode;
  className?: string;
}

/** The frameless window's own title bar: drag strip and the three window buttons. */
export function TitleBar({ leadingSlot, tabsSlot, trailingSlot, className }: TitleBarProps) {
  const shell = useShell();
  // Window calls that fail change nothing and show nothing.
  const run = (call: () => Promise<void>) => () => {
    if (!shell.isInShell()) return;
    call().catch(() => undefined);
  };
  const classes = ['titlebar'];
  if (leadingSlot !== undefined || tabsSlot !== undefined) classes.push('titlebar--with-tabs', 'titlebar--terminal-chrome');
  if (className) classes.push(className);
  return (
    <header className={classes.join(' ')}>
      {leadingSlot !== undefined && (
        <div className="titlebar__leading" data-zorva-drag-region="false">
          {leadingSlot}
        </div>
      )}
      {tabsSlot !== undefined ? (
        <div className="titlebar__tabs" data-zorva-drag-region="deep">
          {tabsSlot}
        </div>
      ) : (
        <div className="titlebar__drag" data-zorva-drag-region="true" />
      )}
      <div className="titlebar__right">
        {trailingSlot}
        <button type="button" className="titlebar__button" title="Minimize" aria-label="Minimize" onClick={run(shell.window.minimize)}>
          <svg width="10" height="10" viewBox="0 0 10 10" aria-hidden="true">
            <path d="M0 5h10" stroke="currentColor" strokeWidth="1" />
          </svg>
        </button>
        <button type="button" className="titlebar__button" title="Maximize" aria-label="Maximize" onClick={run(shell.window.toggleMaximize)}>
          <svg width="10" height="10" viewBox="0 0 10 10" aria-hidden="true">
            <rect x="0.5" y="0.5" width="9" height="9" fill="none" stroke="currentColor" strokeWidth="1" />
          </svg>
        </button>
        <button
          type="button"
          className="titlebar__button titlebar__button--close"
          title="Close"
          aria-label="Close"
          onClick={run(shell.window.close)}
        >
          <svg width="10" height="10" viewBox="0 0 10 10" aria-hidden="true">
            <path d="M0 0l10 10M10 0L0 10" stroke="currentColor" strokeWidth="1" />
          </svg>
        </button>
      </div>
    </header>
  );
}
