// The page's own script time, for the benchmarks: while armed, every event listener, frame
// callback, timer, observer callback and posted message of the page is timed around its call, so
// that what the engine does itself (its editing, style, layout and paint outside them) is left
// out. Imported before anything else, so that React's scheduler and the panel are timed too; the
// benchmark's own frames go through `nativeFrame`.

let armed = false;
let total = 0;
let depth = 0;

function timed<A extends unknown[], R>(call: (...args: A) => R): (...args: A) => R {
  return function (this: unknown, ...args: A): R {
    if (!armed || depth > 0) return call.apply(this, args);
    depth++;
    const started = performance.now();
    try {
      return call.apply(this, args);
    } finally {
      total += performance.now() - started;
      depth--;
    }
  };
}

export const nativeFrame = window.requestAnimationFrame.bind(window);
window.requestAnimationFrame = (callback) => nativeFrame(timed(callback));

const nativeTimeout = window.setTimeout.bind(window);
window.setTimeout = ((handler: TimerHandler, delay?: number, ...rest: unknown[]) =>
  typeof handler === 'function' ? nativeTimeout(timed(handler as (...args: unknown[]) => void), delay, ...rest) : nativeTimeout(handler, delay, ...rest)) as typeof window.setTimeout;

// Listeners, by the function or object given, so that removing one removes its timed stand-in.
const standIns = new WeakMap<object, Map<string, EventListener>>();
const nativeAdd = EventTarget.prototype.addEventListener;
const nativeRemove = EventTarget.prototype.removeEventListener;
EventTarget.prototype.addEventListener = function (type, listener, options) {
  if (!listener) return nativeAdd.call(this, type, listener, options);
  const byType = standIns.get(listener) ?? new Map<string, EventListener>();
  standIns.set(listener, byType);
  const standIn =
    byType.get(type) ??
    timed(function (this: unknown, event: Event) {
      return typeof listener === 'function' ? listener.call(this, event) : listener.handleEvent(event);
    });
  byType.set(type, standIn);
  return nativeAdd.call(this, type, standIn, options);
};
EventTarget.prototype.removeEventListener = function (type, listener, options) {
  const standIn = listener ? standIns.get(listener)?.get(type) : undefined;
  return nativeRemove.call(this, type, standIn ?? listener, options);
};

// Handlers set as properties: React's scheduler posts its work to a message port's `onmessage`.
const onmessage = Object.getOwnPropertyDescriptor(MessagePort.prototype, 'onmessage')!;
Object.defineProperty(MessagePort.prototype, 'onmessage', {
  ...onmessage,
  set(this: MessagePort, handler: ((event: MessageEvent) => void) | null) {
    onmessage.set!.call(this, handler && timed(handler));
  },
});

const NativeObserver = window.MutationObserver;
window.MutationObserver = class extends NativeObserver {
  constructor(callback: MutationCallback) {
    super(timed(callback));
  }
};

/** Starts counting the page's script time from zero. */
export function armScriptTime(): void {
  total = 0;
  armed = true;
}

/** The page's script time since it was armed; counting stops. */
export function scriptTime(): number {
  armed = false;
  return total;
}
