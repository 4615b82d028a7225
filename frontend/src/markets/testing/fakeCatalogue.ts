// A recording stand-in for the page's fetch: answers catalogue requests from a handler and keeps
// every request's path and raw query in arrival order.
import { vi } from 'vitest';

export interface RecordedRequest {
  url: string;
  path: string;
  /** The raw query, keys in the order sent. */
  query: string;
  params: URLSearchParams;
  headers: Record<string, string>;
}

export type Answer = unknown | { status: number; body?: unknown; text?: string } | Promise<unknown>;

export const answer = (status: number, body?: unknown) => ({ __answer: true, status, body });

export interface FakeCatalogue {
  requests: RecordedRequest[];
  fetch: ReturnType<typeof vi.fn>;
}

/** Installs a fake fetch; the handler's value is sent as JSON with status 200 unless made with `answer`. */
export function installFakeCatalogue(handler: (request: RecordedRequest) => unknown): FakeCatalogue {
  const requests: RecordedRequest[] = [];
  const fetchMock = vi.fn(async (input: string | URL, init?: RequestInit) => {
    const url = String(input);
    const parsed = new URL(url);
    const request: RecordedRequest = {
      url,
      path: parsed.pathname,
      query: parsed.search.replace(/^\?/, ''),
      params: parsed.searchParams,
      headers: Object.fromEntries(Object.entries((init?.headers ?? {}) as Record<string, string>)),
    };
    requests.push(request);
    const value = await handler(request);
    if (value instanceof Error) throw value;
    if (value && typeof value === 'object' && (value as { __answer?: boolean }).__answer) {
      const { status, body } = value as { status: number; body?: unknown };
      return new Response(typeof body === 'string' ? body : JSON.stringify(body ?? null), { status });
    }
    return new Response(JSON.stringify(value ?? null), { status: 200, headers: { 'content-type': 'application/json' } });
  });
  vi.stubGlobal('fetch', fetchMock);
  return { requests, fetch: fetchMock };
}

/** A promise with its resolve function, for answers that must arrive in a chosen order. */
export function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((r) => {
    resolve = r;
  });
  return { promise, resolve };
}

let nextEventId = 1000;

/** A small open catalogue event with one binary market. */
export function gammaEvent(over: Record<string, unknown> = {}, marketOver: Record<string, unknown> = {}) {
  const id = over.id ?? nextEventId++;
  return {
    id,
    title: `Event ${String(id)}`,
    createdAt: '2026-01-01T00:00:00Z',
    active: true,
    closed: false,
    markets: [
      {
        id: `${String(id)}1`,
        question: `Question ${String(id)}`,
        outcomes: '["Yes","No"]',
        outcomePrices: '["0.5","0.5"]',
        active: true,
        closed: false,
        volumeNum: 10,
        ...marketOver,
      },
    ],
    ...over,
  };
}
