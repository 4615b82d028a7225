import { shell as pageShell, type Shell } from './shell';

/** Opens an address outside the page: the system's default handler in the shell, else a new window. */
export async function openExternalUrl(address: string, shell: Shell = pageShell): Promise<void> {
  const url = address.trim();
  if (!url) return;
  if (shell.isInShell()) {
    try {
      await shell.opener.openUrl(url);
    } catch {
      // The opener refuses addresses outside its scope; nothing is shown for that.
    }
    return;
  }
  try {
    window.open(url, '_blank', 'noopener,noreferrer');
  } catch {
    // A blocked pop-up changes nothing.
  }
}
