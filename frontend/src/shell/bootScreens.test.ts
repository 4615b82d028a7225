import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { beforeEach, describe, expect, it } from 'vitest';
import { showStartFailure } from '../app';

// The host page's inline failure script, run as the page would run it.
function installEarlyFailureScript(): void {
  const html = readFileSync(resolve(__dirname, '../../index.html'), 'utf8');
  const match = /<script>([\s\S]*?)<\/script>/.exec(html);
  if (!match) throw new Error('no inline script in index.html');
  new Function(match[1])();
}

const fireError = (message: string) => window.dispatchEvent(new ErrorEvent('error', { message }));

describe('early failure screen', () => {
  beforeEach(() => {
    document.body.innerHTML = '<div id="root"><div class="boot-loading">Loading…</div></div>';
  });

  it('leaves the loading indicator in place', () => {
    installEarlyFailureScript();
    fireError('boom');
    expect(document.getElementById('root')?.textContent).toBe('Loading…');
  });

  it('draws over an emptied root and shows markup literally', () => {
    installEarlyFailureScript();
    document.getElementById('root')?.replaceChildren();
    fireError('bad <b>thing</b>');
    const root = document.getElementById('root') as HTMLElement;
    expect(root.querySelector('h1')?.textContent).toBe('App failed to load');
    expect(root.querySelector('pre')?.textContent).toBe('bad <b>thing</b>');
    expect(root.querySelector('b')).toBeNull();
  });

  it('reports an unhandled rejection by its reason', () => {
    installEarlyFailureScript();
    document.getElementById('root')?.replaceChildren();
    const event = new Event('unhandledrejection') as Event & { reason: unknown };
    event.reason = new Error('lost promise');
    window.dispatchEvent(event);
    expect(document.querySelector('#root pre')?.textContent).toBe('lost promise');
  });
});

describe('start failure', () => {
  it('replaces the root with the message', () => {
    document.body.innerHTML = '<div id="root"><div>Loading…</div></div>';
    const root = document.getElementById('root') as HTMLElement;
    showStartFailure(root, new Error('createRoot exploded'));
    expect(root.querySelector('h1')?.textContent).toBe('App failed to start');
    expect(root.querySelector('pre')?.textContent).toBe('createRoot exploded');
  });
});
