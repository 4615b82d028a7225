// Public surface of the backend group: the build's settings and the hosted client.
export { buildSettings, type BuildSettings } from './buildSettings';
export {
  isSupabaseConfigured,
  getSupabaseClient,
  resetSupabaseClient,
  closeLiveChannels,
  supabaseClientsCreated,
  supabase,
  checkCloudConfiguration,
  queueEarlySessionRead,
  onCurrentClientAuthStateChange,
  liveChannelName,
} from './supabaseClient';
export { withTimeout } from './withTimeout';
export { ANSWER_LIMIT_MS, NO_ANSWER, isNoAnswer } from './answerLimit';
