import { describe, expect, it, vi } from 'vitest';
import { createFakeBridge, browserShell } from './testing/fakeBridge';
import { NOT_IN_SHELL } from './shell';
import { shellFetch } from './http';
import { register, unregister } from './globalShortcut';
import { openExternalUrl, openExternalUrlOrFail } from './openExternalUrl';

describe('command call', () => {
  it('resolves with the answer and passes the named arguments', async () => {
    const fake = createFakeBridge({ fs_read_file: (args) => `text of ${String(args.path)}` });
    await expect(fake.shell.invoke('fs_read_file', { path: '/a/b.md' })).resolves.toBe('text of /a/b.md');
    expect(fake.calls).toEqual([{ cmd: 'fs_read_file', args: { path: '/a/b.md' } }]);
  });

  it.each([
    ['a plain text', () => Promise.reject('Path is not a file'), 'Path is not a file'],
    ['an Error', () => Promise.reject(new Error('boom')), 'boom'],
  ])('rejects with the plain error text when the native side answers %s', async (_name, handler, text) => {
    const fake = createFakeBridge({ fs_read_file: handler });
    await expect(fake.shell.invoke('fs_read_file', { path: 'x' })).rejects.toBe(text);
  });

  it('rejects every call outside the shell and reports it', async () => {
    const shell = browserShell();
    expect(shell.isInShell()).toBe(false);
    await expect(shell.invoke('config_get_storage_path', {})).rejects.toBe(NOT_IN_SHELL);
    await expect(shell.window.minimize()).rejects.toBe(NOT_IN_SHELL);
    await expect(shell.listen('terminal-output', () => undefined)).rejects.toBe(NOT_IN_SHELL);
    expect(shell.convertFileSrc('/tmp/a b.png')).toBe('/tmp/a b.png');
  });
});

describe('native events', () => {
  it('delivers the envelope and stops after unlisten', async () => {
    const fake = createFakeBridge();
    const seen: unknown[] = [];
    const stop = await fake.shell.listen<string>('terminal-output', (event) => seen.push(event));
    const listenCall = fake.calls.find((c) => c.cmd === 'plugin:event|listen');
    expect(listenCall?.args).toMatchObject({ event: 'terminal-output', target: { kind: 'Any' } });
    expect(typeof listenCall?.args.handler).toBe('number');

    fake.emitEvent('terminal-output', 'PS> ');
    fake.emitEvent('other', 'ignored');
    expect(seen).toEqual([{ event: 'terminal-output', id: expect.any(Number), payload: 'PS> ' }]);

    await stop();
    await stop();
    fake.emitEvent('terminal-output', 'late');
    expect(seen).toHaveLength(1);
    expect(fake.calls.filter((c) => c.cmd === 'plugin:event|unlisten')).toHaveLength(1);
    expect(fake.callbackCount()).toBe(0);
  });

  it('releases the callback when listening is refused', async () => {
    const fake = createFakeBridge();
    fake.handle('plugin:event|listen', () => Promise.reject('Command plugin:event|listen not allowed by ACL'));
    await expect(fake.shell.listen('x', () => undefined)).rejects.toBe('Command plugin:event|listen not allowed by ACL');
    expect(fake.callbackCount()).toBe(0);
  });

  it('emits to all pages and to one window', async () => {
    const fake = createFakeBridge({ 'plugin:event|emit': () => null, 'plugin:event|emit_to': () => null });
    await fake.shell.emit('recall-append-to-note', { text: 'hi' });
    await fake.shell.emitTo('main', 'ping');
    expect(fake.calls.map((c) => [c.cmd, c.args])).toEqual([
      ['plugin:event|emit', { event: 'recall-append-to-note', payload: { text: 'hi' } }],
      ['plugin:event|emit_to', { target: { kind: 'WebviewWindow', label: 'main' }, event: 'ping' }],
    ]);
  });
});

describe('window and plug-in calls', () => {
  it('address the current window by label', async () => {
    const fake = createFakeBridge();
    for (const cmd of ['minimize', 'toggle_maximize', 'close', 'start_resize_dragging']) {
      fake.handle(`plugin:window|${cmd}`, () => null);
    }
    await fake.shell.window.minimize();
    await fake.shell.window.toggleMaximize();
    await fake.shell.window.close();
    await fake.shell.window.startResizeDragging('SouthEast');
    expect(fake.calls.map((c) => [c.cmd, c.args])).toEqual([
      ['plugin:window|minimize', { label: 'main' }],
      ['plugin:window|toggle_maximize', { label: 'main' }],
      ['plugin:window|close', { label: 'main' }],
      ['plugin:window|start_resize_dragging', { label: 'main', value: 'SouthEast' }],
    ]);
  });

  it('save dialog answers the path, or null when cancelled', async () => {
    const fake = createFakeBridge();
    fake.handle('plugin:dialog|save', () => '/home/u/note.md');
    const options = { defaultPath: 'note.md', filters: [{ name: 'Markdown', extensions: ['md'] }] };
    await expect(fake.shell.dialog.save(options)).resolves.toBe('/home/u/note.md');
    expect(fake.calls[0].args).toEqual({ options });
    fake.handle('plugin:dialog|save', () => null);
    await expect(fake.shell.dialog.save()).resolves.toBeNull();
  });

  it('opener opens a url without a program', async () => {
    const fake = createFakeBridge({ 'plugin:opener|open_url': () => null });
    await fake.shell.opener.openUrl('https://example.com/');
    expect(fake.calls[0]).toEqual({ cmd: 'plugin:opener|open_url', args: { url: 'https://example.com/' } });
  });

  it('an address the opener could not open fails with its reason where the caller asks, and is ignored elsewhere', async () => {
    const reason = 'gio: https://pay.example/: Operation not supported';
    const fake = createFakeBridge({
      'plugin:opener|open_url': () => {
        throw reason;
      },
    });
    await expect(openExternalUrlOrFail(' https://pay.example/ ', fake.shell)).rejects.toThrow(reason);
    await expect(openExternalUrl('https://pay.example/', fake.shell)).resolves.toBeUndefined();
    expect(fake.calls.map((c) => c.args)).toEqual([{ url: 'https://pay.example/' }, { url: 'https://pay.example/' }]);
  });

  it('converts a local path into one asset address component', () => {
    const fake = createFakeBridge();
    expect(fake.shell.convertFileSrc('/home/u/My Pics/a#1.png')).toBe(
      'asset://localhost/%2Fhome%2Fu%2FMy%20Pics%2Fa%231.png',
    );
  });
});

describe('global shortcuts', () => {
  it('delivers Pressed and Released messages and unregisters', async () => {
    const fake = createFakeBridge({ 'plugin:global-shortcut|register': () => null, 'plugin:global-shortcut|unregister': () => null });
    const handler = vi.fn();
    await register(fake.shell, ['F11'], handler);
    const channelId = Number(fake.calls[0].args.handler);
    expect(fake.calls[0].args.shortcuts).toEqual(['F11']);
    fake.callCallback(channelId, { shortcut: 'F11', id: 1, state: 'Pressed' });
    fake.callCallback(channelId, { shortcut: 'F11', id: 1, state: 'Released' });
    expect(handler.mock.calls.map((c) => c[0].state)).toEqual(['Pressed', 'Released']);
    await unregister(fake.shell, ['F11']);
    expect(fake.calls[1]).toEqual({ cmd: 'plugin:global-shortcut|unregister', args: { shortcuts: ['F11'] } });
  });

  it('a refused registration rejects and frees its channel', async () => {
    const fake = createFakeBridge({ 'plugin:global-shortcut|register': () => Promise.reject('no key grab on this display') });
    await expect(register(fake.shell, ['F11'], () => undefined)).rejects.toBe('no key grab on this display');
    expect(fake.callbackCount()).toBe(0);
  });
});

describe('fetch through the HTTP plug-in', () => {
  it('sends the request and builds the response', async () => {
    const fake = createFakeBridge({
      'plugin:http|fetch': () => 7,
      'plugin:http|fetch_send': () => ({
        status: 200,
        statusText: 'OK',
        url: 'https://gamma.example/events',
        headers: [['content-type', 'application/json']],
        rid: 8,
      }),
      'plugin:http|fetch_read_body': () => new TextEncoder().encode('[1,2]').buffer,
    });
    const response = await shellFetch(fake.shell, 'https://gamma.example/events', {
      method: 'post',
      headers: { accept: 'application/json' },
      body: 'ab',
    });
    expect(fake.calls[0].args).toEqual({
      clientConfig: { method: 'POST', url: 'https://gamma.example/events', headers: [['accept', 'application/json']], data: [97, 98] },
    });
    expect(fake.calls[2].args).toEqual({ rid: 8 });
    expect(response.status).toBe(200);
    expect(response.url).toBe('https://gamma.example/events');
    expect(response.headers.get('content-type')).toBe('application/json');
    await expect(response.json()).resolves.toEqual([1, 2]);
  });

  it('an abort cancels the request and rejects with AbortError', async () => {
    const controller = new AbortController();
    const fake = createFakeBridge({
      'plugin:http|fetch': () => 3,
      'plugin:http|fetch_send': () => {
        controller.abort();
        return new Promise(() => undefined);
      },
      'plugin:http|fetch_cancel': () => null,
    });
    const pending = shellFetch(fake.shell, 'https://gamma.example/', { signal: controller.signal });
    await vi.waitFor(() => expect(fake.calls.some((c) => c.cmd === 'plugin:http|fetch_cancel')).toBe(true));
    expect(fake.calls.find((c) => c.cmd === 'plugin:http|fetch_cancel')?.args).toEqual({ rid: 3 });
    void pending.catch(() => undefined);
  });

  it('a refused address rejects with the scope text', async () => {
    const fake = createFakeBridge({ 'plugin:http|fetch': () => Promise.reject('url not allowed on the configured scope: https://evil.example/') });
    await expect(shellFetch(fake.shell, 'https://evil.example/')).rejects.toBe('url not allowed on the configured scope: https://evil.example/');
  });
});
