import { useCallback, useEffect, useRef, useState } from 'react';

export const TOAST_MS = 2500;

/** A toast text cleared 2.5 s after it was last set. */
export function useToast(): [string | null, (text: string | null) => void] {
  const [text, setText] = useState<string | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  // A call that settles after the screen has gone may still ask for a toast: it starts no timer
  // that would outlive the screen.
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      clearTimeout(timer.current);
    };
  }, []);
  const show = useCallback((next: string | null) => {
    if (!mounted.current) return;
    clearTimeout(timer.current);
    setText(next);
    if (next) timer.current = setTimeout(() => setText(null), TOAST_MS);
  }, []);
  return [text, show];
}
