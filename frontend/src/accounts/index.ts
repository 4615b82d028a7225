export { AuthFlow } from './AuthFlow';
export * from './cloudAccount';
export { syncAuthEmailToUsername, AUTH_SYNC_ERROR_MESSAGES } from './authSync';
export { signUp, logIn, pageAccountDeps } from './authFlows';
export type { AccountDeps } from './authFlows';
export * from './usernameRules';
