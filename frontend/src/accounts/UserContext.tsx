import { createContext, useContext } from 'react';
import type { UserProfile } from './cloudAccount';

export interface UserContextValue {
  user: UserProfile | null;
  loading: boolean;
}

export const UserContext = createContext<UserContextValue>({ user: null, loading: false });

export function useUser(): UserContextValue {
  return useContext(UserContext);
}
