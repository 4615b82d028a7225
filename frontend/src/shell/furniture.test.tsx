import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ErrorBoundary } from './ErrorBoundary';
import { FULLSCREEN_HINT_MS, FullscreenExitToast } from './FullscreenExitToast';
import { loadGlobalShortcut } from './lazy';
import { ShellProvider } from './ShellContext';
import { TitleBar } from './TitleBar';
import { WindowResizeEdges } from './WindowResizeEdges';
import { createFakeBridge } from './testing/fakeBridge';
import { useFullscreen } from './useFullscreen';
import { useLinkInterception } from './useLinkInterception';
import type { Shell } from './shell';

function Thrower(): never {
  throw new Error('view exploded');
}

afterEach(() => vi.useRealTimers());

describe('ErrorBoundary', () => {
  it('keeps the failure inside its area', () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    render(
      <div>
        <span>title bar</span>
        <ErrorBoundary>
          <Thrower />
        </ErrorBoundary>
      </div>,
    );
    expect(screen.getByText('Something went wrong')).toBeInTheDocument();
    expect(screen.getByText('view exploded')).toBeInTheDocument();
    expect(screen.getByText('title bar')).toBeInTheDocument();
    expect(console.error).toHaveBeenCalledWith('ErrorBoundary caught:', expect.any(Error), expect.anything());
  });

  it('shows the fallback when given', () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    render(
      <ErrorBoundary fallback={<p>Recall panel is temporarily unavailable.</p>}>
        <Thrower />
      </ErrorBoundary>,
    );
    expect(screen.getByText('Recall panel is temporarily unavailable.')).toBeInTheDocument();
  });
});

describe('TitleBar', () => {
  it('marks drag regions and calls the window buttons on the current window', async () => {
    const fake = createFakeBridge({
      'plugin:window|minimize': () => null,
      'plugin:window|toggle_maximize': () => null,
      'plugin:window|close': () => Promise.reject('window gone'),
    });
    const { container } = render(
      <ShellProvider shell={fake.shell}>
        <TitleBar leadingSlot={<span>brand</span>} tabsSlot={<button type="button">ticker</button>} />
      </ShellProvider>,
    );
    const header = container.querySelector('header') as HTMLElement;
    expect(header.className).toBe('titlebar titlebar--with-tabs titlebar--terminal-chrome');
    // Everything but the buttons moves the window: the brand too.
    expect(screen.getByText('brand').parentElement).toHaveAttribute('data-zorva-drag-region', 'deep');
    expect(screen.getByText('ticker').parentElement).toHaveAttribute('data-zorva-drag-region', 'deep');
    fireEvent.click(screen.getByTitle('Minimize'));
    fireEvent.click(screen.getByTitle('Maximize'));
    fireEvent.click(screen.getByTitle('Close'));
    const buttonCalls = () => fake.calls.map((c) => c.cmd).filter((cmd) => !/is_maximized|event\|/.test(cmd));
    await vi.waitFor(() => expect(buttonCalls()).toHaveLength(3));
    expect(buttonCalls()).toEqual(['plugin:window|minimize', 'plugin:window|toggle_maximize', 'plugin:window|close']);
  });

  it('offers to restore while the window is maximised, and to maximise again once it is not', async () => {
    let maximized = true;
    const fake = createFakeBridge({ 'plugin:window|is_maximized': () => maximized });
    render(
      <ShellProvider shell={fake.shell}>
        <TitleBar />
      </ShellProvider>,
    );
    const restore = await screen.findByRole('button', { name: 'Restore' });
    expect(restore).toHaveAttribute('title', 'Restore');
    await vi.waitFor(() => expect(fake.calls.some((c) => c.cmd === 'plugin:event|listen')).toBe(true));
    maximized = false;
    act(() => fake.emitEvent('zorva://resized', { width: 1200, height: 750 }));
    expect(await screen.findByRole('button', { name: 'Maximize' })).toHaveAttribute('title', 'Maximize');
  });

  it('without slots has a plain drag strip', () => {
    const { container } = render(<TitleBar />);
    expect(container.querySelector('header')?.className).toBe('titlebar');
    expect(container.querySelector('[data-zorva-drag-region="true"]')).not.toBeNull();
  });
});

describe('WindowResizeEdges', () => {
  it('starts the native resize on a primary press only', async () => {
    const fake = createFakeBridge({ 'plugin:window|start_resize_dragging': () => null });
    const { container } = render(
      <ShellProvider shell={fake.shell}>
        <WindowResizeEdges />
      </ShellProvider>,
    );
    expect(container.querySelectorAll('.resize-edge')).toHaveLength(8);
    const corner = container.querySelector('[data-resize-edge="SouthEast"]') as HTMLElement;
    fireEvent.mouseDown(corner, { button: 2 });
    fireEvent.mouseDown(corner, { button: 0 });
    await vi.waitFor(() => expect(fake.calls).toHaveLength(1));
    expect(fake.calls[0].args).toEqual({ label: 'main', value: 'SouthEast' });
  });
});

describe('FullscreenExitToast', () => {
  it('removes itself after 4.6 s', () => {
    vi.useFakeTimers();
    render(<FullscreenExitToast />);
    expect(screen.getByRole('status')).toHaveTextContent('To exit full screen, press and hold Esc');
    expect(screen.getByLabelText('Escape')).toBeInTheDocument();
    act(() => vi.advanceTimersByTime(FULLSCREEN_HINT_MS));
    expect(screen.queryByRole('status')).toBeNull();
  });
});

function FullscreenProbe({ shell }: { shell: Shell }) {
  const { fullscreen, entries } = useFullscreen(shell);
  return (
    <div>
      <span data-testid="state">{`${fullscreen}:${entries}`}</span>
      <div role="dialog">
        <input aria-label="inside dialog" />
      </div>
    </div>
  );
}

describe('full screen', () => {
  // The shortcut module loads on first use, which under load can outlast a wait for the call it
  // makes: each test starts with it loaded, so what it waits on follows at once.
  beforeEach(async () => {
    await loadGlobalShortcut();
  });

  it('F11 through the global shortcut toggles, Escape leaves, and the choice is recorded', async () => {
    let state = false;
    const fake = createFakeBridge({
      'plugin:global-shortcut|register': () => null,
      'plugin:global-shortcut|unregister': () => null,
      window_toggle_fullscreen: () => (state = !state),
      window_set_fullscreen: (args) => ((state = Boolean(args.fullscreen)), null),
    });
    const view = render(<FullscreenProbe shell={fake.shell} />);
    await vi.waitFor(() => expect(fake.calls.some((c) => c.cmd === 'plugin:global-shortcut|register')).toBe(true));
    const channel = Number(fake.calls.find((c) => c.cmd === 'plugin:global-shortcut|register')?.args.handler);
    act(() => fake.callCallback(channel, { shortcut: 'F11', id: 1, state: 'Released' }));
    act(() => fake.callCallback(channel, { shortcut: 'F11', id: 1, state: 'Pressed' }));
    await vi.waitFor(() => expect(screen.getByTestId('state')).toHaveTextContent('true:1'));
    expect(localStorage.getItem('vordane_prefer_windowed')).toBe('0');

    // Escape inside a dialog belongs to the dialog.
    fireEvent.keyDown(screen.getByLabelText('inside dialog'), { key: 'Escape' });
    expect(fake.calls.some((c) => c.cmd === 'window_set_fullscreen')).toBe(false);

    fireEvent.keyDown(window, { key: 'Escape' });
    await vi.waitFor(() => expect(screen.getByTestId('state')).toHaveTextContent('false:1'));
    expect(localStorage.getItem('vordane_prefer_windowed')).toBe('1');

    view.unmount();
    await vi.waitFor(() => expect(fake.calls.some((c) => c.cmd === 'plugin:global-shortcut|unregister')).toBe(true));
  });

  it('falls back to an in-page F11 listener when registration is refused', async () => {
    let state = false;
    const fake = createFakeBridge({
      'plugin:global-shortcut|register': () => Promise.reject('no key grab'),
      window_toggle_fullscreen: () => (state = !state),
    });
    render(<FullscreenProbe shell={fake.shell} />);
    await vi.waitFor(() => expect(fake.calls.some((c) => c.cmd === 'plugin:global-shortcut|register')).toBe(true));
    await new Promise((r) => setTimeout(r, 0));
    const input = document.createElement('input');
    document.body.appendChild(input);
    fireEvent.keyDown(input, { key: 'F11' });
    await vi.waitFor(() => expect(screen.getByTestId('state')).toHaveTextContent('true:1'));
    input.remove();
  });

  it('Escape when windowed is not consumed', () => {
    const fake = createFakeBridge({ 'plugin:global-shortcut|register': () => null });
    render(<FullscreenProbe shell={fake.shell} />);
    const event = new KeyboardEvent('keydown', { key: 'Escape', cancelable: true, bubbles: true });
    window.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(false);
  });
});

function LinkProbe({ shell }: { shell: Shell }) {
  useLinkInterception(shell);
  return (
    <div>
      <a href="https://example.com/x">
        <span>outside</span>
      </a>
      <a href="tel:+123">phone</a>
      <a href="/relative">relative</a>
    </div>
  );
}

describe('link interception', () => {
  it.each([
    ['outside', true],
    ['phone', false],
    ['relative', false],
  ])('a click on %s link goes to the opener: %s', async (text, intercepted) => {
    const fake = createFakeBridge({ 'plugin:opener|open_url': () => null });
    render(<LinkProbe shell={fake.shell} />);
    const event = new MouseEvent('click', { bubbles: true, cancelable: true });
    screen.getByText(text).dispatchEvent(event);
    expect(event.defaultPrevented).toBe(intercepted);
    expect(fake.calls.length).toBe(intercepted ? 1 : 0);
  });

  it('a refused open shows a message box', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const alert = vi.spyOn(window, 'alert').mockImplementation(() => undefined);
    const fake = createFakeBridge({ 'plugin:opener|open_url': () => Promise.reject('Not allowed to open url') });
    render(<LinkProbe shell={fake.shell} />);
    fireEvent.click(screen.getByText('outside'));
    await vi.waitFor(() => expect(alert).toHaveBeenCalledWith('Could not open link: Not allowed to open url'));
  });
});
