// Every hosted request gets a time limit. A refused connection fails at once on its own, but a
// backend that accepts and never answers would leave the page waiting for ever: a save shown as
// landed, a button that stays busy. A request without an answer in time is aborted and fails.

/** How long a request waits for the backend's answer. */
export const ANSWER_LIMIT_MS = 10_000;
/** An upload sends its whole body before the answer can start, so it is given longer. */
export const UPLOAD_ANSWER_LIMIT_MS = 60_000;

/** The message of every failure for want of an answer; `isNoAnswer` finds it in any error. */
export const NO_ANSWER = 'The backend did not answer in time.';

/** True when the error (an Error, a backend error object or a text) is a request without an answer in time. */
export function isNoAnswer(error: unknown): boolean {
  const message = typeof error === 'string' ? error : (error as { message?: unknown } | null)?.message;
  return typeof message === 'string' && message.includes(NO_ANSWER);
}

/**
 * The failure a request ends with when its answer does not come in time. It is named as an abort,
 * which the table client neither retries nor reports as a broken connection: the same read sent
 * again to a backend that hangs would only hang again.
 */
function noAnswer(): Error {
  const error = new Error(NO_ANSWER);
  error.name = 'AbortError';
  return error;
}

const isUpload = (body: unknown) =>
  (typeof Blob !== 'undefined' && body instanceof Blob) ||
  (typeof FormData !== 'undefined' && body instanceof FormData) ||
  body instanceof ArrayBuffer ||
  ArrayBuffer.isView(body) ||
  (typeof ReadableStream !== 'undefined' && body instanceof ReadableStream);

export interface AnswerLimits {
  answerMs: number;
  uploadMs: number;
}

/**
 * A fetch that fails with `NO_ANSWER` when the answer's head has not arrived within the limit. A
 * caller's own signal still aborts the request, with its own reason.
 */
export function fetchWithAnswerLimit(
  base: typeof fetch = (...args) => fetch(...args),
  limits: AnswerLimits = { answerMs: ANSWER_LIMIT_MS, uploadMs: UPLOAD_ANSWER_LIMIT_MS },
): typeof fetch {
  return async (input, init) => {
    const controller = new AbortController();
    const outer = init?.signal ?? (typeof Request !== 'undefined' && input instanceof Request ? input.signal : null);
    const follow = () => controller.abort(outer?.reason);
    if (outer?.aborted) follow();
    else outer?.addEventListener('abort', follow, { once: true });
    let expired = false;
    const timer = setTimeout(
      () => {
        expired = true;
        controller.abort(noAnswer());
      },
      isUpload(init?.body) ? limits.uploadMs : limits.answerMs,
    );
    try {
      return await base(input, { ...init, signal: controller.signal });
    } catch (error) {
      // Engines differ in what an abort rejects with; a request that ran out of time says so.
      throw expired ? noAnswer() : error;
    } finally {
      clearTimeout(timer);
      outer?.removeEventListener('abort', follow);
    }
  };
}
