// Public surface of the accounts group: the member's hosted account and session, the locked
// window's sign-up and log-in, and the signed-in member for every screen (UserContext).
export { AuthFlow } from './AuthFlow';
export {
  checkUsernameAvailabilityDetailed,
  fetchUserByAuthUserId,
  fetchUserById,
  forgetOwnProfile,
  getCurrentUserId,
  readOwnProfile,
  updateProfile,
  updateUserWorkspacePath,
  type UserProfile,
} from './cloudAccount';
export { type AccountDeps } from './authFlows';
export { endHostedSession, hasStoredSession, onSessionChange, readSessionAccount, restartHostedClient } from './session';
export { UserContext, useUser, type UserContextValue } from './UserContext';
export { USERNAME_PATTERN, USERNAME_RULE_MESSAGE, authEmailLocalPart, validateAvatarFile } from './usernameRules';
