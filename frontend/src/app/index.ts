// Public surface of the app group, the top of the page: what the entry point mounts.
export { App, type AppServices } from './App';
export { AppTabsProvider } from './AppTabsProvider';
export { RecallWindow } from './RecallWindow';
export { showStartFailure } from './bootFailure';
export { createAccountDeps } from './accountDeps';
