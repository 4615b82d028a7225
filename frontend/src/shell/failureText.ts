// What a member reads when something fails: a short sentence ending with a full stop. Raw texts
// of the network layer and of the file system are replaced; the caller logs the detail.

export const NETWORK_FAILURE = 'Could not reach the server. Check your connection and try again.';
export const FOLDER_FAILURE = 'Could not use the workspace folder. Check that it exists and that you may write to it.';

const NETWORK_PATTERNS = [
  /\bload failed\b/i,
  /\bfailed to fetch\b/i,
  /\bfetch failed\b/i,
  /\bnetworkerror\b/i,
  /\bnetwork request failed\b/i,
  /\bnetwork error\b/i,
  /\bECONNREFUSED\b/,
  /\bAuthRetryableFetchError\b/,
];
const FOLDER_PATTERNS = [
  /\(os error \d+\)/i,
  /\boperation not permitted\b/i,
  /\bpermission denied\b/i,
  /\bread-only file system\b/i,
  /\bno space left on device\b/i,
];

function rawText(error: unknown): string {
  if (error instanceof Error) return error.name && error.name !== 'Error' ? `${error.name}: ${error.message}` : error.message;
  if (typeof error === 'string') return error;
  if (error && typeof error === 'object' && typeof (error as { message?: unknown }).message === 'string') {
    return (error as { message: string }).message;
  }
  return '';
}

/** Whether the failure is the network's (the backend could not be reached at all). */
export function isNetworkFailure(error: unknown): boolean {
  const text = rawText(error);
  return NETWORK_PATTERNS.some((pattern) => pattern.test(text));
}

/** The failure as a member should read it; `fallback` when it carries no text. */
export function memberFailureText(error: unknown, fallback: string): string {
  const text = rawText(error).trim();
  if (NETWORK_PATTERNS.some((pattern) => pattern.test(text))) return NETWORK_FAILURE;
  if (FOLDER_PATTERNS.some((pattern) => pattern.test(text))) return FOLDER_FAILURE;
  const message = (error instanceof Error ? error.message : text).trim();
  if (!message) return fallback;
  return /[.!?…]$/.test(message) ? message : `${message}.`;
}
