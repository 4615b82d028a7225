// Requests to the catalogue and data interfaces. Inside the shell they go through the native HTTP
// plug-in (the page's own fetch would meet CORS and the content security policy), and only for
// these two hosts: every other address keeps the page's fetch.
import { loadHttp, shell } from '../shell';
import { dataOrigin, gammaOrigin } from './marketRecord';

let httpModule: ReturnType<typeof loadHttp> | null = null;

function hostOf(address: string): string | null {
  try {
    return new URL(address).host.toLowerCase();
  } catch {
    return null;
  }
}

/** True when the address's host is exactly the catalogue's or the data interface's. */
export function isCatalogueHost(address: string): boolean {
  const host = hostOf(address);
  return host !== null && (host === hostOf(gammaOrigin()) || host === hostOf(dataOrigin()));
}

export interface PolyFetchInit {
  headers?: Record<string, string>;
  signal?: AbortSignal;
}

export async function polyFetch(address: string, init: PolyFetchInit = {}): Promise<Response> {
  const headers = { Accept: 'application/json', ...init.headers };
  if (shell.isInShell() && isCatalogueHost(address)) {
    httpModule ??= loadHttp().catch((error: unknown) => {
      httpModule = null;
      throw error;
    });
    const { shellFetch } = await httpModule;
    return shellFetch(shell, address, { method: 'GET', headers, signal: init.signal });
  }
  return fetch(address, { method: 'GET', headers, signal: init.signal });
}
