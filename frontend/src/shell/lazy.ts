// The shortcut functions and the HTTP fetch are separate chunks, loaded on first use; a failure
// to load them reaches the caller like a refused call.
export const loadGlobalShortcut = () => import('./globalShortcut');
export const loadHttp = () => import('./http');
