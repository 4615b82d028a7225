// The page's only door to the native side: command calls typed by `Commands`, native events,
// window calls and the plug-ins. Outside the shell (a plain browser) `isInShell()` is false and
// every call rejects, so callers check it first and take their in-browser path.
import type { InvokeArgs, ZorvaBridge } from './bridge';
import { windowBridge } from './bridge';
import type { CommandAnswer, CommandArgs, CommandName } from './commands';

export const NOT_IN_SHELL = 'Not running inside the application shell.';

export type ResizeDirection =
  | 'NorthWest'
  | 'North'
  | 'NorthEast'
  | 'West'
  | 'East'
  | 'SouthWest'
  | 'South'
  | 'SouthEast';

export interface ShellEvent<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface SaveDialogOptions {
  defaultPath?: string;
  filters?: DialogFilter[];
  title?: string;
}

export interface MessageDialogOptions {
  title?: string;
  kind?: 'info' | 'warning' | 'error';
}

export interface PhysicalPosition {
  x: number;
  y: number;
}

export interface PhysicalSize {
  width: number;
  height: number;
}

export interface WindowCalls {
  label(): string;
  isMinimized(): Promise<boolean>;
  isMaximized(): Promise<boolean>;
  scaleFactor(): Promise<number>;
  outerPosition(): Promise<PhysicalPosition>;
  outerSize(): Promise<PhysicalSize>;
  /** Answers the function that stops listening. */
  onMoved(handler: (position: PhysicalPosition) => void): Promise<() => Promise<void>>;
  onResized(handler: (size: PhysicalSize) => void): Promise<() => Promise<void>>;
  minimize(): Promise<void>;
  toggleMaximize(): Promise<void>;
  close(): Promise<void>;
  startDragging(): Promise<void>;
  startResizeDragging(direction: ResizeDirection): Promise<void>;
  unminimize(): Promise<void>;
  show(): Promise<void>;
  setFocus(): Promise<void>;
}

/** A native -> page message channel; `close` unregisters it. */
export interface Channel {
  id: number;
  close(): void;
}

export interface Shell {
  isInShell(): boolean;
  invoke<K extends CommandName>(cmd: K, args: CommandArgs<K>): Promise<CommandAnswer<K>>;
  /** A "plugin:<plugin>|<call>" call; the typed helpers below are built on it. */
  plugin(plugin: string, call: string, args?: InvokeArgs): Promise<unknown>;
  channel(handler: (payload: unknown) => void, once?: boolean): Channel;
  /** Answers the function that stops listening. */
  listen<T = unknown>(event: string, handler: (event: ShellEvent<T>) => void): Promise<() => Promise<void>>;
  emit(event: string, payload?: unknown): Promise<void>;
  emitTo(label: string, event: string, payload?: unknown): Promise<void>;
  window: WindowCalls;
  /** The calls of another window of this application, by its label. */
  windowByLabel(label: string): WindowCalls;
  dialog: {
    save(options?: SaveDialogOptions): Promise<string | null>;
    message(message: string, options?: MessageDialogOptions): Promise<void>;
    confirm(message: string, options?: MessageDialogOptions): Promise<boolean>;
  };
  opener: { openUrl(url: string): Promise<void>; openPath(path: string): Promise<void> };
  /** Address of a local file through the asset scheme; outside the shell the path itself. */
  convertFileSrc(path: string): string;
}

// Work that must finish before the window closes (unsaved documents): the title bar's Close and a
// window-manager close both wait for it, at most CLOSE_GUARD_LIMIT_MS. The native side gives the
// page a few seconds after a window-manager close, and more each time the page says it is still
// saving (within the same hard limit), so the page says so every STILL_SAVING_EVERY_MS while it
// waits.
export const CLOSE_REQUESTED_EVENT = 'zorva-close-requested';
export const CLOSE_GUARD_LIMIT_MS = 15_000;
export const STILL_SAVING_EVERY_MS = 1_000;
const closeGuards = new Set<() => Promise<void>>();

export function addCloseGuard(guard: () => Promise<void>): () => void {
  closeGuards.add(guard);
  return () => closeGuards.delete(guard);
}

async function runCloseGuards(stillSaving: () => void): Promise<void> {
  if (closeGuards.size === 0) return;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const limit = new Promise<void>((resolve) => (timer = setTimeout(resolve, CLOSE_GUARD_LIMIT_MS)));
  const all = Promise.all([...closeGuards].map((guard) => guard().catch(() => undefined)));
  stillSaving();
  const beat = setInterval(stillSaving, STILL_SAVING_EVERY_MS);
  await Promise.race([all, limit]);
  clearInterval(beat);
  clearTimeout(timer);
}

/** A window-manager close asks the page first; the page answers by closing once its guards ran. */
export function listenForCloseRequests(target: Shell): Promise<() => Promise<void>> {
  return target.listen(CLOSE_REQUESTED_EVENT, () => {
    void target.window.close().catch((error) => console.error('[zorva:shell] close failed:', error));
  });
}

/** Rejections always carry the plain error text, as native answers do. */
function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  if (error && typeof error === 'object' && typeof (error as { message?: unknown }).message === 'string') {
    return (error as { message: string }).message;
  }
  return String(error);
}

export function createShell(getBridge: () => ZorvaBridge | undefined = windowBridge): Shell {
  const bridge = (): ZorvaBridge => {
    const found = getBridge();
    if (!found) throw NOT_IN_SHELL;
    return found;
  };

  const call = async (cmd: string, args?: InvokeArgs): Promise<unknown> => {
    let found: ZorvaBridge;
    try {
      found = bridge();
    } catch (error) {
      throw errorText(error);
    }
    try {
      return await found.invoke(cmd, args ?? {});
    } catch (error) {
      throw errorText(error);
    }
  };

  const plugin = (name: string, command: string, args?: InvokeArgs) => call(`plugin:${name}|${command}`, args);
  const label = () => getBridge()?.metadata.windowLabel || 'main';
  const channel = (handler: (payload: unknown) => void, once = false): Channel => {
    const found = bridge();
    const id = found.transformCallback(handler, once);
    return { id, close: () => found.unregisterCallback(id) };
  };

  const windowCalls = (windowLabel: () => string): WindowCalls => {
    const windowCall = async (command: string, extra: Record<string, unknown> = {}) =>
      plugin('window', command, { label: windowLabel(), ...extra });
    const number = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) ? value : 0);
    return {
      label: windowLabel,
      isMinimized: async () => (await windowCall('is_minimized')) === true,
      isMaximized: async () => (await windowCall('is_maximized')) === true,
      scaleFactor: async () => number(await windowCall('scale_factor')) || 1,
      async outerPosition() {
        const answer = (await windowCall('outer_position')) as Partial<PhysicalPosition> | null;
        return { x: number(answer?.x), y: number(answer?.y) };
      },
      async outerSize() {
        const answer = (await windowCall('outer_size')) as Partial<PhysicalSize> | null;
        return { width: number(answer?.width), height: number(answer?.height) };
      },
      // The native side sends these to the window they concern only.
      onMoved: (handler) => listen<PhysicalPosition>('zorva://moved', (event) => handler(event.payload)),
      onResized: (handler) => listen<PhysicalSize>('zorva://resized', (event) => handler(event.payload)),
      minimize: async () => void (await windowCall('minimize')),
      toggleMaximize: async () => void (await windowCall('toggle_maximize')),
      close: async () => {
        // This page's unsaved edits are written before its own window goes.
        if (windowLabel() === label()) await runCloseGuards(() => void windowCall('hold_close').catch(() => undefined));
        await windowCall('close');
      },
      startDragging: async () => void (await windowCall('start_dragging')),
      startResizeDragging: async (direction) => void (await windowCall('start_resize_dragging', { value: direction })),
      unminimize: async () => void (await windowCall('unminimize')),
      show: async () => void (await windowCall('show')),
      setFocus: async () => void (await windowCall('set_focus')),
    };
  };

  async function listen<T>(event: string, handler: (event: ShellEvent<T>) => void): Promise<() => Promise<void>> {
    let handlerChannel: Channel;
    try {
      handlerChannel = channel((payload) => handler(payload as ShellEvent<T>));
    } catch (error) {
      throw errorText(error);
    }
    let eventId: unknown;
    try {
      eventId = await plugin('event', 'listen', { event, target: { kind: 'Any' }, handler: handlerChannel.id });
    } catch (error) {
      handlerChannel.close();
      throw error;
    }
    let stopped = false;
    return async () => {
      if (stopped) return;
      stopped = true;
      handlerChannel.close();
      try {
        await plugin('event', 'unlisten', { event, eventId });
      } catch {
        // The page stops reacting either way; the native side drops the listener with the page.
      }
    };
  }

  return {
    isInShell: () => getBridge() !== undefined,
    invoke: (cmd, args) => call(cmd, args as InvokeArgs) as Promise<never>,
    plugin,
    channel,
    listen,
    async emit(event, payload) {
      await plugin('event', 'emit', { event, payload });
    },
    async emitTo(targetLabel, event, payload) {
      await plugin('event', 'emit_to', { target: { kind: 'WebviewWindow', label: targetLabel }, event, payload });
    },
    window: windowCalls(label),
    windowByLabel: (windowLabel) => windowCalls(() => windowLabel),
    dialog: {
      async save(options = {}) {
        const answer = await plugin('dialog', 'save', { options });
        return typeof answer === 'string' ? answer : null;
      },
      async message(message, options = {}) {
        await plugin('dialog', 'message', { message, ...options });
      },
      async confirm(message, options = {}) {
        return (await plugin('dialog', 'confirm', { message, ...options })) === true;
      },
    },
    opener: {
      async openUrl(url) {
        await plugin('opener', 'open_url', { url });
      },
      async openPath(path) {
        await plugin('opener', 'open_path', { path });
      },
    },
    convertFileSrc(path) {
      const found = getBridge();
      return found ? found.convertFileSrc(path) : path;
    },
  };
}

/** The shell of this page. Components reach it through `useShell()` so tests can swap it. */
export const shell: Shell = createShell();

export function isInShell(): boolean {
  return shell.isInShell();
}
