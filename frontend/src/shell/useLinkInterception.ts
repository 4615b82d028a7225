import { useEffect } from 'react';
import type { Shell } from './shell';

const EXTERNAL = /^(https?:\/\/|mailto:)/i;

/** Sends clicks on outside links to the system's default handler instead of the page. */
export function useLinkInterception(shell: Shell): void {
  useEffect(() => {
    const onClick = (event: MouseEvent) => {
      const start = event.target instanceof Element ? event.target : event.target instanceof Node ? event.target.parentElement : null;
      const anchor = start?.closest('a[href]');
      const href = anchor?.getAttribute('href') ?? '';
      if (!EXTERNAL.test(href) || !shell.isInShell()) return;
      event.preventDefault();
      event.stopPropagation();
      shell.opener.openUrl(href).catch((error: unknown) => {
        const message = error instanceof Error ? error.message : String(error);
        console.error('Failed to open URL:', error);
        try {
          window.alert(`Could not open link: ${message}`);
        } catch {
          // No message box available.
        }
      });
    };
    document.addEventListener('click', onClick, true);
    return () => document.removeEventListener('click', onClick, true);
  }, [shell]);
}
