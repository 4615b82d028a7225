import { useCallback, useEffect, useRef, useState } from 'react';
import { isSupabaseConfigured } from '../backend';
import { checkUsernameAvailabilityDetailed, type UsernameAvailability } from './cloudAccount';
import { USERNAME_PATTERN, normalizeUsername } from './usernameRules';

export const USERNAME_CHECK_DELAY_MS = 420;

export type UsernameCheckState =
  | { status: 'idle'; message?: undefined }
  | { status: 'checking'; message?: undefined }
  | { status: 'available'; message?: undefined }
  | { status: 'taken' | 'invalid' | 'error' | 'unavailable'; message: string };

type Check = (username: string) => Promise<UsernameAvailability>;

/** The live check of the sign-up field: only the newest edit may change the state. */
export function useUsernameCheck(check: Check = checkUsernameAvailabilityDetailed) {
  const [state, setState] = useState<UsernameCheckState>({ status: 'idle' });
  const sequence = useRef(0);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  useEffect(
    () => () => {
      if (timer.current !== undefined) clearTimeout(timer.current);
      sequence.current += 1;
    },
    [],
  );

  const onChange = useCallback(
    (value: string) => {
      if (timer.current !== undefined) clearTimeout(timer.current);
      const mine = ++sequence.current;
      if (!isSupabaseConfigured()) {
        setState({ status: 'unavailable', message: 'Username check unavailable — Supabase not configured.' });
        return;
      }
      const name = normalizeUsername(value);
      if (name.length < 3) {
        setState({ status: 'idle' });
        return;
      }
      if (!USERNAME_PATTERN.test(name)) {
        setState({ status: 'invalid', message: 'Use 3–20 letters, numbers, or underscore only.' });
        return;
      }
      setState({ status: 'idle' });
      timer.current = setTimeout(() => {
        if (mine !== sequence.current) return;
        setState({ status: 'checking' });
        check(name).then(
          (answer) => {
            if (mine !== sequence.current) return;
            if (answer.status === 'available') setState({ status: 'available' });
            else if (answer.status === 'taken') setState({ status: 'taken', message: 'That username is already taken.' });
            else if (answer.status === 'error') setState({ status: 'error', message: answer.message });
            else if (answer.status === 'unavailable_service') setState({ status: 'error', message: 'Could not reach Supabase to verify username.' });
            else setState({ status: 'error', message: 'Could not verify username. Try again.' });
          },
          () => {
            if (mine === sequence.current) setState({ status: 'error', message: 'Could not verify username. Try again.' });
          },
        );
      }, USERNAME_CHECK_DELAY_MS);
    },
    [check],
  );

  return { state, onChange };
}
