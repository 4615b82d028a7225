export { AuthFlow } from './AuthFlow';
export * from './cloudAccount';
export { syncAuthEmailToUsername, AUTH_SYNC_ERROR_MESSAGES } from './authSync';
export { signUp, logIn, type AccountDeps } from './authFlows';
export { endHostedSession, onSessionChange, readSessionAccount, restartHostedClient } from './session';
export { UserContext, useUser, type UserContextValue } from './UserContext';
export * from './usernameRules';
