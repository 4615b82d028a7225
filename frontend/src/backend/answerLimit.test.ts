import { createServer, type Server, type Socket } from 'node:net';
import { createClient } from '@supabase/supabase-js';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { FAKE_ANON_KEY, useBuildSettings } from '../test/settings';
import { ANSWER_LIMIT_MS, fetchWithAnswerLimit, isNoAnswer, NO_ANSWER } from './answerLimit';
import { getSupabaseClient, resetSupabaseClient } from './supabaseClient';

/** A backend that accepts every connection and never answers, as a stopped process does. */
async function hungBackend(): Promise<{ url: string; requests: () => number; close: () => Promise<void> }> {
  const sockets = new Set<Socket>();
  let requests = 0;
  const server: Server = createServer((socket) => {
    sockets.add(socket);
    socket.on('data', (chunk) => {
      requests += String(chunk).match(/^(GET|POST|HEAD|PATCH|PUT|DELETE) /gm)?.length ?? 0;
    });
    socket.on('close', () => sockets.delete(socket));
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address() as { port: number };
  return {
    url: `http://127.0.0.1:${port}`,
    requests: () => requests,
    close: () =>
      new Promise<void>((resolve) => {
        for (const socket of sockets) socket.destroy();
        server.close(() => resolve());
      }),
  };
}

const SHORT = { answerMs: 150, uploadMs: 150 };

describe('hosted requests against a backend that never answers', () => {
  let backend: Awaited<ReturnType<typeof hungBackend>> | null = null;
  afterEach(async () => {
    await backend?.close();
    backend = null;
  });

  it('a read, a procedure, a server function and an upload each fail for want of an answer, once, without a retry', async () => {
    backend = await hungBackend();
    const client = createClient(backend.url, FAKE_ANON_KEY, {
      auth: { persistSession: false, autoRefreshToken: false },
      global: { fetch: fetchWithAnswerLimit(undefined, SHORT) },
    });
    const read = await client.from('users').select('id').limit(1);
    expect(isNoAnswer(read.error)).toBe(true);
    // A read is what the table client retries on a broken connection; a hang is not one.
    expect(backend.requests()).toBe(1);
    const called = await client.rpc('atomic_stake_ingest', { p_amount: 1 });
    expect(isNoAnswer(called.error)).toBe(true);
    const invoked = await client.functions.invoke('whop-create-checkout', { body: { plan_id: 'plan_x' } });
    expect(invoked.error).not.toBeNull();
    const uploaded = await client.storage.from('avatars').upload('a/b.png', new Blob(['x'], { type: 'image/png' }));
    expect(isNoAnswer(uploaded.error)).toBe(true);
    expect(backend.requests()).toBe(4);
  });

  it('a refused connection still fails at once and is not taken for a hang', async () => {
    backend = await hungBackend();
    const url = backend.url;
    await backend.close();
    backend = null;
    const client = createClient(url, FAKE_ANON_KEY, {
      auth: { persistSession: false, autoRefreshToken: false },
      global: { fetch: fetchWithAnswerLimit(undefined, { answerMs: 60_000, uploadMs: 60_000 }) },
    });
    const called = await client.rpc('atomic_stake_ingest', {});
    expect(called.error).not.toBeNull();
    expect(isNoAnswer(called.error)).toBe(false);
  });
});

describe('the answer limit', () => {
  // A fetch that answers only when aborted, with the abort's reason, as engines do.
  const never = vi.fn<typeof fetch>(
    (_input, init) =>
      new Promise<Response>((_resolve, reject) => {
        init?.signal?.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError')));
      }),
  );

  afterEach(() => {
    vi.useRealTimers();
    resetSupabaseClient();
  });

  it('gives an upload its longer limit and lets a caller abort with its own reason', async () => {
    vi.useFakeTimers();
    const limited = fetchWithAnswerLimit(never, { answerMs: 100, uploadMs: 1_000 });
    const upload = limited('http://x/storage', { method: 'POST', body: new Blob(['x']) }).catch((error: unknown) => error);
    await vi.advanceTimersByTimeAsync(999);
    expect(never.mock.calls[0][1]?.signal?.aborted).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(isNoAnswer(await upload)).toBe(true);

    const caller = new AbortController();
    const read = limited('http://x/rest', { signal: caller.signal }).catch((error: unknown) => error);
    caller.abort();
    const error = await read;
    expect(isNoAnswer(error)).toBe(false);
    expect((error as Error).name).toBe('AbortError');
  });

  it('is carried by the page\'s shared client', async () => {
    vi.useFakeTimers();
    vi.stubGlobal('fetch', never);
    useBuildSettings({ SUPABASE_URL: 'http://127.0.0.1:1', SUPABASE_ANON_KEY: FAKE_ANON_KEY });
    never.mockClear();
    // The request goes out when its answer is asked for.
    const answer = Promise.resolve(getSupabaseClient().rpc('get_zorva_loyalty_state'));
    // The client reads its session before it sends.
    await vi.waitFor(() => expect(never).toHaveBeenCalledOnce());
    expect(never.mock.calls[0][1]?.signal?.aborted).toBe(false);
    await vi.advanceTimersByTimeAsync(ANSWER_LIMIT_MS);
    const { error } = await answer;
    expect(error?.message).toContain(NO_ANSWER);
    vi.unstubAllGlobals();
  });
});
