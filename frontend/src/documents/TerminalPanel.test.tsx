import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { Profiler } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ShellProvider } from '../shell';
import { createFakeBridge, type FakeBridge } from '../shell/testing/fakeBridge';
import { TerminalPanel } from './TerminalPanel';
import { createTerminalStore, type TerminalStore } from './terminalStore';

function setup(handlers: Record<string, (args: Record<string, unknown>) => unknown> = {}) {
  const fake = createFakeBridge({
    terminal_session_start: () => null,
    terminal_session_write: () => null,
    terminal_session_interrupt: () => null,
    terminal_session_kill: () => null,
    ...handlers,
  });
  const store = createTerminalStore();
  return { fake, store };
}

function mount(fake: FakeBridge, store: TerminalStore, productPath: string | null, onClose = () => undefined) {
  return render(
    <ShellProvider shell={fake.shell}>
      <TerminalPanel productPath={productPath} onClose={onClose} store={store} />
    </ShellProvider>,
  );
}

const input = () => screen.getByRole('textbox', { name: 'Terminal command line' }) as HTMLInputElement;
const commands = (fake: FakeBridge) => fake.calls.filter((call) => call.cmd.startsWith('terminal_')).map((call) => [call.cmd, call.args]);

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('the terminal panel', () => {
  it('starts the session in the product folder and shows output with the prompt beside the input', async () => {
    const { fake, store } = setup();
    mount(fake, store, '  /w/products/a  ');
    expect(screen.getByText('Starting shell…')).toBeInTheDocument();
    expect(input()).toBeDisabled();
    await waitFor(() => expect(input()).toBeEnabled());
    expect(commands(fake)).toEqual([['terminal_session_start', { productPath: '/w/products/a' }]]);

    act(() => fake.emitEvent('terminal-output', 'hello\r\nPS /w/products/a> '));
    await waitFor(() => expect(document.querySelector('.terminal-history-head')?.textContent).toBe('hello\n'));
    expect(document.querySelector('.terminal-panel__prompt')?.textContent).toBe('PS /w/products/a> ');
    expect(document.querySelector('[data-terminal-panel]')).not.toBeNull();
  });

  it('Enter sends the trimmed line, ignores a blank one, and a failed write shows its error line', async () => {
    let fail = false;
    const { fake, store } = setup({
      terminal_session_write: () => {
        if (fail) throw 'No active terminal session. Open the terminal first.';
        return null;
      },
    });
    mount(fake, store, '/w/a');
    await waitFor(() => expect(input()).toBeEnabled());

    fireEvent.change(input(), { target: { value: '   ' } });
    fireEvent.keyDown(input(), { key: 'Enter' });
    fireEvent.change(input(), { target: { value: '  dir  ' } });
    fireEvent.keyDown(input(), { key: 'Enter' });
    await waitFor(() => expect(commands(fake).at(-1)).toEqual(['terminal_session_write', { line: 'dir' }]));
    expect(commands(fake).filter(([cmd]) => cmd === 'terminal_session_write')).toHaveLength(1);
    expect(input().value).toBe('');

    fail = true;
    fireEvent.change(input(), { target: { value: 'ls' } });
    fireEvent.keyDown(input(), { key: 'Enter' });
    await waitFor(() =>
      expect(store.history()).toContain('[terminal write error] No active terminal session. Open the terminal first.'),
    );
    expect(store.getState().cmdHistory).toEqual(['dir', 'ls']);
  });

  it('a sent line shows after its prompt, with its output below it', async () => {
    const { fake, store } = setup();
    mount(fake, store, '/w/a');
    await waitFor(() => expect(input()).toBeEnabled());
    act(() => fake.emitEvent('terminal-output', '/w/a> '));
    fireEvent.change(input(), { target: { value: ' echo hi ' } });
    fireEvent.keyDown(input(), { key: 'Enter' });
    act(() => fake.emitEvent('terminal-output', 'hi\n/w/a> '));
    await waitFor(() => expect(document.querySelector('.terminal-history-head')?.textContent).toBe('/w/a> echo hi\nhi\n'));
    expect(document.querySelector('.terminal-panel__prompt')?.textContent).toBe('/w/a> ');
  });

  it('Ctrl+C with nothing selected interrupts the session and shows the unsent line with "^C"', async () => {
    let fail = false;
    const { fake, store } = setup({
      terminal_session_interrupt: () => {
        if (fail) throw 'No active terminal session. Open the terminal first.';
        return null;
      },
    });
    mount(fake, store, '/w/a');
    await waitFor(() => expect(input()).toHaveFocus());
    act(() => fake.emitEvent('terminal-output', '/w/a> '));
    const user = userEvent.setup();
    await user.keyboard('python3{Enter}print(1){Enter}half');
    // Copying a selection in the command line is not an interrupt.
    input().setSelectionRange(0, 2);
    await user.keyboard('{Control>}c{/Control}');
    expect(input().value).toBe('half');
    input().setSelectionRange(4, 4);
    await user.keyboard('{Control>}c{/Control}');
    await waitFor(() => expect(commands(fake).at(-1)).toEqual(['terminal_session_interrupt', {}]));
    expect(commands(fake).map(([cmd]) => cmd)).toEqual([
      'terminal_session_start',
      'terminal_session_write',
      'terminal_session_write',
      'terminal_session_interrupt',
    ]);
    expect(input().value).toBe('');
    expect(store.getState().cmdHistory).toEqual(['python3', 'print(1)']);
    // The shell's next prompt follows.
    act(() => fake.emitEvent('terminal-output', '/w/a> '));
    await waitFor(() => expect(document.querySelector('.terminal-history-head')?.textContent).toBe('/w/a> python3\nprint(1)\nhalf^C\n'));
    expect(document.querySelector('.terminal-panel__prompt')?.textContent).toBe('/w/a> ');

    fail = true;
    await user.keyboard('{Control>}c{/Control}');
    await waitFor(() => expect(store.history()).toContain('^C\n\r\n[terminal write error] No active terminal session. Open the terminal first.'));
  });

  it('Up and Down walk the sent commands in the input', async () => {
    const { fake, store } = setup();
    for (const line of ['a', 'b', 'c']) store.pushCommand(line);
    mount(fake, store, '/w/a');
    await waitFor(() => expect(input()).toBeEnabled());
    const seen: string[] = [];
    for (const key of ['ArrowUp', 'ArrowUp', 'ArrowUp', 'ArrowUp', 'ArrowDown', 'ArrowDown', 'ArrowDown']) {
      fireEvent.keyDown(input(), { key });
      seen.push(input().value);
    }
    expect(seen).toEqual(['c', 'b', 'a', 'a', 'b', 'c', '']);
  });

  it('another product kills the old session and clears the output before the new one starts', async () => {
    const { fake, store } = setup();
    const view = mount(fake, store, '/w/A');
    await waitFor(() => expect(input()).toBeEnabled());
    act(() => fake.emitEvent('terminal-output', 'A says hi\r\n'));
    view.rerender(
      <ShellProvider shell={fake.shell}>
        <TerminalPanel productPath="/w/B" onClose={() => undefined} store={store} />
      </ShellProvider>,
    );
    await waitFor(() => expect(commands(fake)).toHaveLength(3));
    expect(commands(fake)).toEqual([
      ['terminal_session_start', { productPath: '/w/A' }],
      ['terminal_session_kill', {}],
      ['terminal_session_start', { productPath: '/w/B' }],
    ]);
    expect(store.history()).toBe('');
  });

  it('reopening for the same product keeps the output; output after unmount is not recorded', async () => {
    const { fake, store } = setup();
    const first = mount(fake, store, '/w/A');
    await waitFor(() => expect(input()).toBeEnabled());
    act(() => fake.emitEvent('terminal-output', 'kept\r\n'));
    first.unmount();
    act(() => fake.emitEvent('terminal-output', 'lost'));
    mount(fake, store, '/w/A');
    await waitFor(() => expect(input()).toBeEnabled());
    expect(store.history()).toBe('kept\r\n');
    expect(commands(fake).map(([cmd]) => cmd)).toEqual(['terminal_session_start', 'terminal_session_start']);
  });

  it('a start failure shows its text and keeps the input disabled', async () => {
    const { fake, store } = setup({
      terminal_session_start: () => {
        throw 'Could not resolve a valid working directory for the terminal.';
      },
    });
    mount(fake, store, null);
    expect(await screen.findByRole('alert')).toHaveTextContent('Could not resolve a valid working directory for the terminal.');
    expect(input()).toBeDisabled();
    expect(commands(fake)).toEqual([['terminal_session_start', { productPath: null }]]);
  });

  it('a flood of output events draws the pane once a frame, with everything that arrived', async () => {
    const { fake, store } = setup();
    let commits = 0;
    render(
      <ShellProvider shell={fake.shell}>
        <Profiler id="terminal" onRender={() => void commits++}>
          <TerminalPanel productPath="/w/A" onClose={() => undefined} store={store} />
        </Profiler>
      </ShellProvider>,
    );
    await waitFor(() => expect(input()).toBeEnabled());
    const frames: FrameRequestCallback[] = [];
    vi.stubGlobal('requestAnimationFrame', (run: FrameRequestCallback) => frames.push(run));
    vi.stubGlobal('cancelAnimationFrame', () => undefined);
    const before = commits;
    act(() => {
      for (let i = 0; i < 500; i += 1) fake.emitEvent('terminal-output', `line ${i}\r\n`);
    });
    expect([frames.length, commits - before]).toEqual([1, 0]);
    act(() => frames.shift()?.(performance.now()));
    expect(commits - before).toBe(1);
    const head = document.querySelector('.terminal-history-head')?.textContent ?? '';
    expect(head.split('\n').slice(-3)).toEqual(['line 497', 'line 498', '']);
    expect(document.querySelector('.terminal-panel__prompt')?.textContent).toBe('line 499');
    // Typing is drawn at once, not a frame later.
    fireEvent.change(input(), { target: { value: 'ls' } });
    expect(input().value).toBe('ls');
    expect(frames).toHaveLength(0);
  });

  it('a click in the output gives the focus back to the command line; a selection made there stays', async () => {
    const { fake, store } = setup();
    mount(fake, store, '/w/A');
    await waitFor(() => expect(input()).toBeEnabled());
    act(() => fake.emitEvent('terminal-output', 'first line\r\nsecond line\r\nPS> '));
    const head = await waitFor(() => {
      const found = document.querySelector('.terminal-history-head');
      expect(found).not.toBeNull();
      return found as HTMLElement;
    });
    const user = userEvent.setup();
    await waitFor(() => expect(input()).toHaveFocus());
    await user.click(head);
    expect(input()).toHaveFocus();
    await user.keyboard('pwd');
    expect(input().value).toBe('pwd');

    // Selecting "second" with the pointer: the selection is kept for copying.
    const text = head.querySelector('span')?.firstChild as Text;
    await user.pointer([
      { keys: '[MouseLeft>]', target: head, node: text, offset: 11 },
      { target: head, node: text, offset: 17 },
      { keys: '[/MouseLeft]', target: head },
    ]);
    expect(window.getSelection()?.toString()).toBe('second');
    expect(input()).not.toHaveFocus();
  });

  it('the close button calls onClose', async () => {
    const { fake, store } = setup();
    let closed = 0;
    mount(fake, store, '/w/A', () => void closed++);
    fireEvent.click(screen.getByRole('button', { name: 'Close terminal' }));
    expect(closed).toBe(1);
  });
});
