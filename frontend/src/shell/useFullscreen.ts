import { useCallback, useEffect, useRef, useState } from 'react';
import { loadGlobalShortcut } from './lazy';
import type { Shell } from './shell';

export const PREFER_WINDOWED_KEY = 'vordane_prefer_windowed';

function insideDialog(target: EventTarget | null): boolean {
  return target instanceof Element && target.closest('[role="dialog"], [aria-modal="true"]') !== null;
}

/**
 * Full screen through the global F11 shortcut (or, when the shortcut is refused, an in-page F11
 * listener) and Escape. Answers the flag and a counter that grows on every entry into full
 * screen, so that the exit hint can be shown anew each time.
 */
export function useFullscreen(shell: Shell): { fullscreen: boolean; entries: number } {
  const [fullscreen, setFullscreen] = useState(false);
  const [entries, setEntries] = useState(0);
  const flag = useRef(false);

  const apply = useCallback((state: boolean) => {
    if (state && !flag.current) setEntries((n) => n + 1);
    flag.current = state;
    setFullscreen(state);
    try {
      localStorage.setItem(PREFER_WINDOWED_KEY, state ? '0' : '1');
    } catch {
      // The key only records the last choice.
    }
  }, []);

  useEffect(() => {
    let disposed = false;
    let registered = false;
    let keyListener: ((event: KeyboardEvent) => void) | null = null;

    const toggle = () => {
      shell.invoke('window_toggle_fullscreen', {}).then(
        (state) => {
          if (!disposed && typeof state === 'boolean') apply(state);
        },
        () => undefined,
      );
    };
    const installKeyFallback = () => {
      // The shortcut module can fail after the view is gone (and, in tests, after the page is).
      if (disposed || keyListener || typeof window === 'undefined') return;
      keyListener = (event: KeyboardEvent) => {
        if (event.key !== 'F11') return;
        event.preventDefault();
        toggle();
      };
      window.addEventListener('keydown', keyListener, true);
    };
    loadGlobalShortcut()
      .then(async (shortcuts) => {
        await shortcuts.register(shell, ['F11'], (message) => {
          if (message.state === 'Pressed') toggle();
        });
        registered = true;
        if (disposed) await shortcuts.unregister(shell, ['F11']).catch(() => undefined);
      })
      .catch(installKeyFallback);

    const onEscape = (event: KeyboardEvent) => {
      if (event.key !== 'Escape' || !flag.current || insideDialog(event.target)) return;
      event.preventDefault();
      event.stopImmediatePropagation();
      shell.invoke('window_set_fullscreen', { fullscreen: false }).then(
        () => {
          if (!disposed) apply(false);
        },
        () => undefined,
      );
    };
    window.addEventListener('keydown', onEscape, true);

    return () => {
      disposed = true;
      window.removeEventListener('keydown', onEscape, true);
      if (keyListener) window.removeEventListener('keydown', keyListener, true);
      if (registered) {
        loadGlobalShortcut()
          .then((shortcuts) => shortcuts.unregister(shell, ['F11']))
          .catch(() => undefined);
      }
    };
  }, [shell, apply]);

  return { fullscreen, entries };
}
