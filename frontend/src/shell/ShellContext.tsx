import { createContext, useContext, type ReactNode } from 'react';
import { shell as pageShell, type Shell } from './shell';

const ShellContext = createContext<Shell>(pageShell);

export function ShellProvider({ shell, children }: { shell: Shell; children: ReactNode }) {
  return <ShellContext.Provider value={shell}>{children}</ShellContext.Provider>;
}

export function useShell(): Shell {
  return useContext(ShellContext);
}
