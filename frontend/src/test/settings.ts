import { afterEach, beforeEach } from 'vitest';
// The set-up of every test file loads this before the test's own vi.mock calls apply: taking the
// backend's modules themselves, not its face, leaves the face to load after a test has mocked them.
import { buildSettings, type BuildSettings } from '../backend/buildSettings';
import { resetSupabaseClient } from '../backend/supabaseClient';

// Every test starts from the same settings, whatever the build environment holds: no hosted
// backend and no store plans unless the test configures them.
const baseline: BuildSettings = {
  // Store plans neither: the test profile names some for the journeys.
  ...(Object.fromEntries(Object.entries(buildSettings).filter(([key]) => !key.startsWith('WHOP_'))) as BuildSettings),
  SUPABASE_URL: '',
  SUPABASE_ANON_KEY: '',
  AUTH_EMAIL_DOMAIN: 'zorva.invalid',
  OWNER_ACCOUNT_ID: '',
};

/** Points the page at other build settings for one test. */
export function useBuildSettings(values: Partial<BuildSettings>): void {
  Object.assign(buildSettings, values);
}

beforeEach(() => {
  for (const key of Object.keys(buildSettings)) delete (buildSettings as unknown as Record<string, string>)[key];
  Object.assign(buildSettings, baseline);
});

afterEach(() => {
  resetSupabaseClient();
});

// A syntactically valid public key for a client that never reaches a server.
export const FAKE_ANON_KEY =
  'eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJyb2xlIjoiYW5vbiJ9.c2lnbmF0dXJlLW5vdC1jaGVja2VkLWJ5LXRoZS1jbGllbnQ';
