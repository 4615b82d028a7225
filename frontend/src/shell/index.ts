// Public surface of the shell group: the page's only door to the native side, and the window
// furniture every screen shares.
export type { ZorvaBridge } from './bridge';
export type { Commands, CommandName, FsDirEntry, FsWellKnownDir } from './commands';
export {
  createShell,
  shell,
  isInShell,
  NOT_IN_SHELL,
  CLOSE_REQUESTED_EVENT,
  CLOSE_GUARD_LIMIT_MS,
  STILL_SAVING_EVERY_MS,
  addCloseGuard,
  listenForCloseRequests,
} from './shell';
export type { Shell, ShellEvent, ResizeDirection, SaveDialogOptions, WindowCalls } from './shell';
export { ShellProvider, useShell } from './ShellContext';
export { loadGlobalShortcut, loadHttp } from './lazy';
export { PageEvent, NativeEvent, dispatchPageEvent, onPageEvent } from './pageEvents';
export type { PageEventName } from './pageEvents';
export { openExternalUrl, openExternalUrlOrFail } from './openExternalUrl';
export { copyText } from './copyText';
export { isNetworkFailure, memberFailureText, NETWORK_FAILURE } from './failureText';
export { TitleBar } from './TitleBar';
export { MainTitleBar } from './MainTitleBar';
export { WindowResizeEdges } from './WindowResizeEdges';
export { ErrorBoundary } from './ErrorBoundary';
export { lazyView } from './lazyView';
export { closeNewestLayer, useDialogLayer, useDismissableLayer, useEscapeLayer } from './layers';
export type { LayerOptions } from './layers';
export type { Loadable } from './loadable';
export { FullscreenExitToast } from './FullscreenExitToast';
export { useFullscreen } from './useFullscreen';
export { useLinkInterception } from './useLinkInterception';
export { useToast, TOAST_MS } from './useToast';
export { usePlayableSource } from './usePlayableSource';
