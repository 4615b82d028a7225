export { buildSettings } from './buildSettings';
export {
  isSupabaseConfigured,
  getSupabaseClient,
  resetSupabaseClient,
  supabase,
  checkCloudConfiguration,
  queueEarlySessionRead,
  liveChannelName,
  GLOBAL_CLIENT_PROPERTY,
} from './supabaseClient';
export { withTimeout } from './withTimeout';
