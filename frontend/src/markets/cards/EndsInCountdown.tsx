import { useEffect, useState } from 'react';
import { endsInText } from './cardModel';

/** "Ends in 01h 02m 03s", re-rendered every second until its card goes away. */
export function EndsInCountdown({ endIso, className = 'dashboard-poly-card__endsin' }: { endIso: string | null | undefined; className?: string }) {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, []);
  return (
    <span className={className} role="timer" aria-live="polite">
      {endsInText(endIso, now)}
    </span>
  );
}
