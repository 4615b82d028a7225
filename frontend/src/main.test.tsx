import { screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { BuildSettings } from './backend';

afterEach(() => {
  window.history.replaceState(null, '', '/');
  document.body.innerHTML = '';
});

// Each boot loads fresh modules, so the settings are set on the fresh copy.
async function boot(search: string, settings: Partial<BuildSettings> = { SUPABASE_URL: '' }) {
  vi.resetModules();
  const fresh = await import('./backend');
  Object.assign(fresh.buildSettings, settings);
  window.history.replaceState(null, '', `/${search}`);
  document.body.innerHTML = '<div id="root"><div class="boot-loading">Loading…</div></div>';
  await import('./main');
}

// The first boot transforms the whole page afresh, which takes a while on a busy machine.
describe('boot', { timeout: 30_000 }, () => {
  it.each(['', '?recallWindow=0'])('with %j shows the main application', async (search) => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await boot(search);
    expect(await screen.findByText('Welcome to the empire.', {}, { timeout: 20_000 })).toBeInTheDocument();
    expect(document.querySelectorAll('.resize-edge')).toHaveLength(8);
    expect(screen.queryByText('Loading…')).toBeNull();
  });

  it('with recallWindow=1 shows the stand-alone recall window and resize edges only', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await boot('?recallWindow=1');
    await vi.waitFor(() => expect(document.querySelector('[data-root-mode="recall-window"]')).not.toBeNull(), { timeout: 20_000 });
    expect(document.querySelectorAll('.resize-edge')).toHaveLength(8);
    expect(screen.queryByText('Welcome to the empire.')).toBeNull();
  });

  it('logs the missing cloud configuration and moves the older workspace key', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    localStorage.setItem('zorva_workspace_path_v2', '/old');
    await boot('', { SUPABASE_URL: '', SUPABASE_ANON_KEY: '' });
    expect(error).toHaveBeenCalledWith('[ZORVA] Cloud configuration incomplete (project URL).');
    expect(localStorage.getItem('zorva_workspace_path')).toBe('/old');
  });
});
