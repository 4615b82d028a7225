// fetch() through the shell's HTTP plug-in (native libcurl, scope-checked), loaded on first use.
import type { Shell } from './shell';

export interface ShellFetchInit {
  method?: string;
  headers?: Record<string, string> | [string, string][];
  body?: string | Uint8Array | ArrayBuffer | null;
  signal?: AbortSignal;
  connectTimeout?: number;
  maxRedirections?: number;
}

interface SendAnswer {
  status: number;
  statusText: string;
  url: string;
  headers: [string, string][];
  rid: number;
}

function bodyBytes(body: ShellFetchInit['body']): number[] | null {
  if (body === undefined || body === null) return null;
  if (typeof body === 'string') return Array.from(new TextEncoder().encode(body));
  return Array.from(ArrayBuffer.isView(body) ? new Uint8Array(body.buffer, body.byteOffset, body.byteLength) : new Uint8Array(body));
}

// Checked by tag: buffers made in another realm fail instanceof.
function isArrayBuffer(value: unknown): value is ArrayBuffer {
  return Object.prototype.toString.call(value) === '[object ArrayBuffer]';
}

function abortError(): Error {
  const error = new Error('The operation was aborted.');
  error.name = 'AbortError';
  return error;
}

export async function shellFetch(shell: Shell, url: string, init: ShellFetchInit = {}): Promise<Response> {
  const { signal } = init;
  if (signal?.aborted) throw abortError();
  const headers = Array.isArray(init.headers) ? init.headers : Object.entries(init.headers ?? {});
  const clientConfig: Record<string, unknown> = {
    method: (init.method ?? 'GET').toUpperCase(),
    url,
    headers,
    data: bodyBytes(init.body),
  };
  if (init.connectTimeout !== undefined) clientConfig.connectTimeout = init.connectTimeout;
  if (init.maxRedirections !== undefined) clientConfig.maxRedirections = init.maxRedirections;

  const rid = (await shell.plugin('http', 'fetch', { clientConfig })) as number;
  const cancel = () => {
    shell.plugin('http', 'fetch_cancel', { rid }).catch(() => undefined);
  };
  if (signal?.aborted) {
    cancel();
    throw abortError();
  }
  signal?.addEventListener('abort', cancel, { once: true });
  try {
    const answer = (await shell.plugin('http', 'fetch_send', { rid })) as SendAnswer;
    if (signal?.aborted) throw abortError();
    const raw = await shell.plugin('http', 'fetch_read_body', { rid: answer.rid });
    if (signal?.aborted) throw abortError();
    const bytes = isArrayBuffer(raw)
      ? new Uint8Array(raw)
      : ArrayBuffer.isView(raw)
        ? new Uint8Array(raw.buffer, raw.byteOffset, raw.byteLength)
        : new Uint8Array(Array.isArray(raw) ? (raw as number[]) : []);
    // Status codes without a body may not be given one.
    const nullBody = [101, 204, 205, 304].includes(answer.status);
    const response = new Response(nullBody ? null : (bytes as Uint8Array<ArrayBuffer>), {
      status: answer.status,
      statusText: answer.statusText,
      headers: answer.headers,
    });
    Object.defineProperty(response, 'url', { value: answer.url });
    return response;
  } finally {
    signal?.removeEventListener('abort', cancel);
  }
}
