// The object the native shell injects into the application's own pages before any page script
// runs. Nothing else in the page touches it: everything goes through shell.ts.

export type InvokeArgs = Record<string, unknown> | ArrayBuffer | Uint8Array;

export interface ZorvaBridge {
  /** Resolves with the answer's JSON value; rejects with the plain error text. */
  invoke(cmd: string, args?: InvokeArgs): Promise<unknown>;
  /** Registers a callback for native -> page messages and answers its id. */
  transformCallback(callback: (payload: unknown) => void, once?: boolean): number;
  unregisterCallback(id: number): void;
  convertFileSrc(path: string): string;
  metadata: { windowLabel: string; webviewLabel: string };
}

declare global {
  interface Window {
    __ZORVA__?: ZorvaBridge;
  }
}

export function windowBridge(): ZorvaBridge | undefined {
  return typeof window === 'undefined' ? undefined : window.__ZORVA__;
}
