// The avatar's account menu and the logout it offers: one logout at a time, a failed one said.
import { useRef, useState, type RefObject } from 'react';
import { useDismissableLayer } from '../../shell';

export interface AccountMenuState {
  open: boolean;
  ref: RefObject<HTMLDivElement>;
  toggle: () => void;
  close: () => void;
  loggingOut: boolean;
  logout: () => Promise<void>;
}

export function useAccountMenu(onLogout: (() => Promise<boolean>) | undefined, onToast: (text: string) => void): AccountMenuState {
  const [open, setOpen] = useState(false);
  const [loggingOut, setLoggingOut] = useState(false);
  const loggingOutRef = useRef(false);
  const ref = useRef<HTMLDivElement>(null);
  const close = () => setOpen(false);
  useDismissableLayer(open, close, { parts: [ref] });

  const logout = async () => {
    setOpen(false);
    if (!onLogout || loggingOutRef.current) return;
    loggingOutRef.current = true;
    setLoggingOut(true);
    try {
      await onLogout();
    } catch (error) {
      console.error('[DashboardLauncherScreen] logout', error);
      onToast('Could not log out. Try again.');
    } finally {
      loggingOutRef.current = false;
      setLoggingOut(false);
    }
  };

  return { open, ref, toggle: () => setOpen((was) => !was), close, loggingOut, logout };
}
