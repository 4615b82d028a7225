export { buildSettings, type BuildSettings } from './buildSettings';
export {
  isSupabaseConfigured,
  getSupabaseClient,
  resetSupabaseClient,
  supabase,
  checkCloudConfiguration,
  queueEarlySessionRead,
  onCurrentClientAuthStateChange,
  liveChannelName,
  GLOBAL_CLIENT_PROPERTY,
} from './supabaseClient';
export { withTimeout } from './withTimeout';
