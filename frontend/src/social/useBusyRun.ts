import { useEffect, useRef, useState } from 'react';
import { backendMessage } from './shared';

/**
 * One hosted operation at a time for a post or comment: `run` refuses while another is under way,
 * toasts the backend's message (or the fallback) on failure and answers whether it succeeded.
 * `isBusy` is read before a confirmation so a second press asks nothing.
 */
export function useBusyRun(onToast: (text: string) => void) {
  const [busy, setBusy] = useState(false);
  const busyRef = useRef(false);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const run = async (operation: () => Promise<void>, fallback: string): Promise<boolean> => {
    if (busyRef.current) return false;
    busyRef.current = true;
    setBusy(true);
    try {
      await operation();
      return true;
    } catch (error) {
      onToast(backendMessage(error) || fallback);
      return false;
    } finally {
      busyRef.current = false;
      if (mounted.current) setBusy(false);
    }
  };

  return { busy, run, isBusy: () => busyRef.current };
}
