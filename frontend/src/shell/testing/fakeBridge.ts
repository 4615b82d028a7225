// A stand-in for the injected bridge, for tests: commands answer through handlers, events and
// shortcut messages are delivered through the registered callbacks as the native side does.
import type { InvokeArgs, ZorvaBridge } from '../bridge';
import { createShell, type Shell } from '../shell';

export type Handler = (args: Record<string, unknown>) => unknown;

export interface FakeBridge {
  bridge: ZorvaBridge;
  shell: Shell;
  /** Every call in order, with its arguments. */
  calls: { cmd: string; args: Record<string, unknown> }[];
  handle(cmd: string, handler: Handler): void;
  /** Delivers a native event to every listener of that name. */
  emitEvent(event: string, payload: unknown): void;
  /** Calls one callback by id, as the native side does. */
  callCallback(id: number, payload: unknown): void;
  callbackCount(): number;
  install(): void;
  uninstall(): void;
}

export function createFakeBridge(handlers: Record<string, Handler> = {}): FakeBridge {
  const table = new Map<string, Handler>(Object.entries(handlers));
  const callbacks = new Map<number, { fn: (payload: unknown) => void; once: boolean }>();
  const listeners = new Map<number, { event: string; handler: number }>();
  const calls: FakeBridge['calls'] = [];
  let nextId = 1;

  const callCallback = (id: number, payload: unknown) => {
    const entry = callbacks.get(id);
    if (!entry) return;
    if (entry.once) callbacks.delete(id);
    entry.fn(payload);
  };

  table.set('plugin:event|listen', (args) => {
    const eventId = nextId++;
    listeners.set(eventId, { event: String(args.event), handler: Number(args.handler) });
    return eventId;
  });
  table.set('plugin:event|unlisten', (args) => {
    listeners.delete(Number(args.eventId));
    return null;
  });

  const bridge: ZorvaBridge = {
    async invoke(cmd: string, args?: InvokeArgs) {
      const plain = (args && !(args instanceof ArrayBuffer) && !(args instanceof Uint8Array) ? args : {}) as Record<
        string,
        unknown
      >;
      calls.push({ cmd, args: plain });
      const handler = table.get(cmd);
      if (!handler) throw `Command ${cmd} not found`;
      // Answers go through JSON like the real transport, so no reference leaks into the page.
      const answer = await handler(plain);
      return answer === undefined ? null : Object.prototype.toString.call(answer) === '[object ArrayBuffer]' ? answer : JSON.parse(JSON.stringify(answer));
    },
    transformCallback(fn, once = false) {
      const id = nextId++;
      callbacks.set(id, { fn, once });
      return id;
    },
    unregisterCallback(id) {
      callbacks.delete(id);
    },
    convertFileSrc: (path) => 'asset://localhost/' + encodeURIComponent(path),
    metadata: { windowLabel: 'main', webviewLabel: 'main' },
  };

  return {
    bridge,
    shell: createShell(() => bridge),
    calls,
    handle: (cmd, handler) => void table.set(cmd, handler),
    emitEvent(event, payload) {
      for (const [id, listener] of listeners) {
        if (listener.event === event) callCallback(listener.handler, { event, id, payload });
      }
    },
    callCallback,
    callbackCount: () => callbacks.size,
    install() {
      window.__ZORVA__ = bridge;
    },
    uninstall() {
      delete window.__ZORVA__;
    },
  };
}

/** A shell for a plain browser: no bridge. */
export function browserShell(): Shell {
  return createShell(() => undefined);
}
