import { useEffect, useState, type ReactNode } from 'react';
import { useShell } from './ShellContext';
import type { Shell } from './shell';

export interface TitleBarProps {
  leadingSlot?: ReactNode;
  tabsSlot?: ReactNode;
  trailingSlot?: ReactNode;
  className?: string;
}

/** Whether the current window is maximised, read again whenever its size changes. */
function useMaximized(shell: Shell): boolean {
  const [maximized, setMaximized] = useState(false);
  useEffect(() => {
    if (!shell.isInShell()) return;
    let current = true;
    const read = () => {
      shell.window.isMaximized().then(
        (state) => {
          if (current) setMaximized(state);
        },
        () => undefined,
      );
    };
    read();
    let stop: (() => Promise<void>) | null = null;
    shell.window.onResized(read).then(
      (unlisten) => {
        if (current) stop = unlisten;
        else void unlisten();
      },
      () => undefined,
    );
    return () => {
      current = false;
      if (stop) void stop();
    };
  }, [shell]);
  return maximized;
}

/** The frameless window's own title bar: drag strip and the three window buttons. */
export function TitleBar({ leadingSlot, tabsSlot, trailingSlot, className }: TitleBarProps) {
  const shell = useShell();
  // Maximising changes the window's size, and with it what the button offers.
  const maximized = useMaximized(shell);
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
        // The brand is not clickable: a press there moves the window like the rest of the bar.
        <div className="titlebar__leading" data-zorva-drag-region="deep">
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
        <button
          type="button"
          className="titlebar__button"
          title={maximized ? 'Restore' : 'Maximize'}
          aria-label={maximized ? 'Restore' : 'Maximize'}
          onClick={run(shell.window.toggleMaximize)}
        >
          {maximized ? (
            <svg width="10" height="10" viewBox="0 0 10 10" aria-hidden="true">
              <rect x="0.5" y="2.5" width="7" height="7" fill="none" stroke="currentColor" strokeWidth="1" />
              <path d="M2.5 2.5V0.5h7v7h-2" fill="none" stroke="currentColor" strokeWidth="1" />
            </svg>
          ) : (
            <svg width="10" height="10" viewBox="0 0 10 10" aria-hidden="true">
              <rect x="0.5" y="0.5" width="9" height="9" fill="none" stroke="currentColor" strokeWidth="1" />
            </svg>
          )}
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
