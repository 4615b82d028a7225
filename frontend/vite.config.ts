/// <reference types="vitest/config" />
import { readFileSync, existsSync } from 'node:fs';
import { resolve } from 'node:path';
import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';

// Build settings come from config/profiles/<profile>.env (shared with the native build, which
// derives the content security policy and the HTTP scope from the same file), then from the
// file named by ZORVA_SETTINGS_ENV (e.g. the settings.env the local stand-in writes), then from
// the environment: NAME or VITE_NAME (the VITE_ form wins).
const SETTING_NAMES = [
  'SUPABASE_URL',
  'SUPABASE_ANON_KEY',
  'AUTH_EMAIL_DOMAIN',
  'OWNER_ACCOUNT_ID',
  'POLYMARKET_GAMMA_ORIGIN',
  'POLYMARKET_DATA_ORIGIN',
  'POLYMARKET_WEB_ORIGIN',
  'YOUTUBE_ORIGIN',
];

function parseEnvFile(path: string): Record<string, string> {
  const values: Record<string, string> = {};
  for (const rawLine of readFileSync(path, 'utf8').split(/\r?\n/)) {
    const line = rawLine.trim();
    if (!line || line.startsWith('#')) continue;
    const equals = line.indexOf('=');
    if (equals <= 0) continue;
    const key = line.slice(0, equals).trim().replace(/^export\s+/, '');
    let value = line.slice(equals + 1).trim();
    if (value.length >= 2 && (value[0] === '"' || value[0] === "'") && value.endsWith(value[0])) {
      value = value.slice(1, -1);
    }
    values[key] = value;
  }
  return values;
}

function isSettingName(name: string): boolean {
  // Only the checkout's public settings: the server's WHOP_API_KEY and signing secret never reach the page.
  return SETTING_NAMES.includes(name) || name.startsWith('WHOP_PLAN_') || name.startsWith('WHOP_DEPOSIT_USD_');
}

function loadBuildSettings(): Record<string, string> {
  const profile = process.env.ZORVA_PROFILE || 'local';
  const profileFile = resolve(__dirname, '../config/profiles', `${profile}.env`);
  if (!existsSync(profileFile)) throw new Error(`Unknown build profile "${profile}" (${profileFile})`);
  const settings: Record<string, string> = {};
  const merge = (values: Record<string, string>) => {
    for (const [key, value] of Object.entries(values)) if (isSettingName(key)) settings[key] = value;
  };
  merge(parseEnvFile(profileFile));
  const overlay = process.env.ZORVA_SETTINGS_ENV;
  if (overlay) merge(parseEnvFile(overlay));
  const fromEnvironment: Record<string, string> = {};
  for (const [key, value] of Object.entries(process.env)) {
    if (value !== undefined && isSettingName(key)) fromEnvironment[key] = value;
  }
  for (const [key, value] of Object.entries(process.env)) {
    if (value !== undefined && key.startsWith('VITE_') && isSettingName(key.slice(5))) {
      fromEnvironment[key.slice(5)] = value;
    }
  }
  merge(fromEnvironment);
  for (const name of SETTING_NAMES) settings[name] ??= '';
  return settings;
}

export default defineConfig({
  plugins: [react()],
  define: {
    __ZORVA_BUILD_SETTINGS__: JSON.stringify(loadBuildSettings()),
    // The "test" profile's page shows a few counters that the end-to-end journey reads.
    __ZORVA_TEST_BUILD__: JSON.stringify(process.env.ZORVA_PROFILE === 'test'),
  },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // The shell serves the page under a policy without inline scripts; the polyfill would be
    // bundled anyway, and WebKit has native module preload.
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
    // One style sheet for the whole page, in the order it always had, also for the views whose
    // code is fetched when first opened.
    cssCodeSplit: false,
    rollupOptions: {
      output: {
        // The hosted client is needed to paint the launcher but is a separate file beside the page's
        // own code, which it does not change with.
        manualChunks: (id) => (/\/node_modules\/(@supabase|iceberg-js)\//.test(id) ? 'supabase' : undefined),
        entryFileNames: 'assets/main-[hash].js',
        chunkFileNames: 'assets/[name]-[hash].js',
        assetFileNames: (asset) =>
          asset.names.some((name) => name.endsWith('.css')) ? 'assets/main-[hash][extname]' : 'assets/[name]-[hash][extname]',
      },
    },
  },
  test: {
    environment: 'jsdom',
    setupFiles: ['src/test/setup.ts'],
    restoreMocks: true,
    // The suites share the machine with native builds in CI: waits are bounded generously so that
    // load never decides a result.
    testTimeout: 30_000,
    include: ['src/**/*.test.{ts,tsx}'],
  },
});
