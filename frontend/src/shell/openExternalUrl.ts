import { shell as pageShell, type Shell } from './shell';

/**
 * Opens an address outside the page: the system's default handler in the shell, else a new
 * window. Fails with the reason when the address could not be opened.
 */
export async function openExternalUrlOrFail(address: string, shell: Shell = pageShell): Promise<void> {
  const url = address.trim();
  if (!url) return;
  if (shell.isInShell()) {
    try {
      await shell.opener.openUrl(url);
    } catch (error) {
      throw error instanceof Error ? error : new Error(String(error));
    }
    return;
  }
  window.open(url, '_blank', 'noopener,noreferrer');
}

/** Opens an address outside the page; a failure (a refused address, a blocked pop-up) changes nothing. */
export async function openExternalUrl(address: string, shell: Shell = pageShell): Promise<void> {
  try {
    await openExternalUrlOrFail(address, shell);
  } catch {
    // Nothing is shown for that.
  }
}
