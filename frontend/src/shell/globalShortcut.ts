// Global shortcuts, loaded on first use (a chunk of its own).
import type { Shell } from './shell';

export type ShortcutState = 'Pressed' | 'Released';

export interface ShortcutMessage {
  shortcut: string;
  id: number;
  state: ShortcutState;
}

/** Registers the accelerators; the handler gets one message per key transition. */
export async function register(
  shell: Shell,
  shortcuts: string[],
  handler: (message: ShortcutMessage) => void,
): Promise<void> {
  const channel = shell.channel((payload) => {
    const message = payload as Partial<ShortcutMessage> | null;
    if (message && (message.state === 'Pressed' || message.state === 'Released')) handler(message as ShortcutMessage);
  });
  try {
    await shell.plugin('global-shortcut', 'register', { shortcuts, handler: channel.id });
  } catch (error) {
    channel.close();
    throw error;
  }
}

export async function unregister(shell: Shell, shortcuts: string[]): Promise<void> {
  await shell.plugin('global-shortcut', 'unregister', { shortcuts });
}
