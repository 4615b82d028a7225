import { useEffect, useState } from 'react';

export const FULLSCREEN_HINT_MS = 4600;

/** The hint shown each time the window enters full screen; mount it anew for each entry. */
export function FullscreenExitToast() {
  const [visible, setVisible] = useState(true);
  useEffect(() => {
    const timer = setTimeout(() => setVisible(false), FULLSCREEN_HINT_MS);
    return () => clearTimeout(timer);
  }, []);
  if (!visible) return null;
  return (
    <div className="toast fullscreen-exit-toast" role="status">
      To exit full screen, press and hold{' '}
      <kbd className="keycap" aria-label="Escape">
        Esc
      </kbd>
    </div>
  );
}
