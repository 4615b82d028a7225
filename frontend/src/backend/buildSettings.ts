// Settings compiled into the page (see README: config/profiles/*.env and their overrides).
// A plain object so that tests can point the page at another backend.
declare const __ZORVA_BUILD_SETTINGS__: Record<string, string>;

export interface BuildSettings {
  SUPABASE_URL: string;
  SUPABASE_ANON_KEY: string;
  AUTH_EMAIL_DOMAIN: string;
  OWNER_ACCOUNT_ID: string;
  POLYMARKET_GAMMA_ORIGIN: string;
  POLYMARKET_DATA_ORIGIN: string;
  POLYMARKET_WEB_ORIGIN: string;
  YOUTUBE_ORIGIN: string;
  [whopSetting: `WHOP_${string}`]: string;
}

export const buildSettings: BuildSettings = {
  SUPABASE_URL: '',
  SUPABASE_ANON_KEY: '',
  AUTH_EMAIL_DOMAIN: '',
  OWNER_ACCOUNT_ID: '',
  POLYMARKET_GAMMA_ORIGIN: 'https://gamma-api.polymarket.com',
  POLYMARKET_DATA_ORIGIN: 'https://data-api.polymarket.com',
  POLYMARKET_WEB_ORIGIN: 'https://polymarket.com',
  YOUTUBE_ORIGIN: '',
  ...(typeof __ZORVA_BUILD_SETTINGS__ === 'object' ? __ZORVA_BUILD_SETTINGS__ : {}),
};
