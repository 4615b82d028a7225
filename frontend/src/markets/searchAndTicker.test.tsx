import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { onPageEvent, PageEvent } from '../shell';
import { FAKE_ANON_KEY, useBuildSettings } from '../test/settings';
import { deferred, gammaEvent, installFakeCatalogue } from './testing/fakeCatalogue';

vi.mock('./mirror', async (importOriginal) => {
  const actual = await importOriginal<typeof import('./mirror')>();
  const { gammaEventToMarketRecord } = await import('./marketRecord');
  return {
    ...actual,
    mapGammaEvents: async (events: unknown[], options: object = {}) =>
      events.map((event) => gammaEventToMarketRecord(event as never, new Map(), options)).filter(Boolean),
  };
});

const { PolyEventSearchOverlay } = await import('./PolyEventSearchOverlay');
const { PolyPulseTicker, tickerTitle, TICKER_LOOP_MS, TICKER_STEPS } = await import('./PolyPulseTicker');

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

const flush = () => act(async () => {
  await vi.advanceTimersByTimeAsync(0);
});

describe('search overlay', () => {
  const setup = (open = true) => {
    const onClose = vi.fn();
    const onSelect = vi.fn();
    const view = render(<PolyEventSearchOverlay open={open} onClose={onClose} onSelectEvent={onSelect} />);
    const input = () => screen.getByPlaceholderText('Search events (e.g. election, NBA, bitcoin)…');
    const type = (value: string) => fireEvent.change(input(), { target: { value } });
    return { onClose, onSelect, view, input, type };
  };

  it('focuses after 80 ms; one character shows the hint after 380 ms and sends nothing', async () => {
    const fake = installFakeCatalogue(() => ({ events: [] }));
    const { input, type } = setup();
    expect(screen.getByRole('dialog', { name: 'Search markets' })).toBeInTheDocument();
    expect(input()).toHaveAttribute('autocomplete', 'off');
    expect(input()).toHaveAttribute('spellcheck', 'false');
    act(() => void vi.advanceTimersByTime(79));
    expect(input()).not.toHaveFocus();
    act(() => void vi.advanceTimersByTime(1));
    expect(input()).toHaveFocus();
    type('a');
    act(() => void vi.advanceTimersByTime(379));
    expect(screen.queryByText('Enter at least 2 characters.')).toBeNull();
    act(() => void vi.advanceTimersByTime(1));
    expect(screen.getByText('Enter at least 2 characters.')).toBeInTheDocument();
    expect(fake.requests).toHaveLength(0);
    expect(screen.getByText('Cloud not configured — search may be limited.')).toBeInTheDocument();
  });

  it('quick typing sends one request 380 ms after the last key; results show title and meta', async () => {
    useBuildSettings({ SUPABASE_URL: 'http://127.0.0.1:9', SUPABASE_ANON_KEY: FAKE_ANON_KEY });
    const fake = installFakeCatalogue(() => ({
      events: [gammaEvent({ id: 1, title: 'Bitcoin 100k', volume: 2500, tags: [{ label: ' Crypto ' }] }), gammaEvent({ id: 2, title: 'Plain', volume: null }, { volumeNum: undefined })],
    }));
    const { type, onSelect } = setup();
    expect(screen.getByText('Type at least 2 characters. Results come from Polymarket (Gamma).')).toBeInTheDocument();
    for (const value of ['b', 'bi', 'bit', 'bitc']) {
      type(value);
      act(() => void vi.advanceTimersByTime(200));
    }
    expect(fake.requests).toHaveLength(0);
    act(() => void vi.advanceTimersByTime(180));
    await flush();
    expect(fake.requests).toHaveLength(1);
    expect(fake.requests[0].params.get('q')).toBe('bitc');
    expect(fake.requests[0].params.get('limit_per_type')).toBe('24');
    const options = screen.getAllByRole('option');
    expect(options[0]).toHaveTextContent('Bitcoin 100k');
    expect(options[0]).toHaveTextContent('Crypto · $2.5K vol.');
    expect(options[1]).toHaveTextContent('Market · — vol.');
    fireEvent.click(options[0]);
    expect(onSelect).toHaveBeenCalledWith(expect.objectContaining({ external_id: '1' }));
  });

  it('only closed markets give the no-match message; at most 28 events are mapped', async () => {
    installFakeCatalogue(() => ({ events: Array.from({ length: 40 }, (_, i) => gammaEvent({ id: i + 1 }, { closed: i < 30 })) }));
    const { type } = setup();
    type('closed');
    act(() => void vi.advanceTimersByTime(380));
    await flush();
    expect(screen.getByRole('alert')).toHaveTextContent('No tradeable markets matched — try different words.');
  });

  it('closing while a search is in flight and opening again shows an empty field and no stale results', async () => {
    const late = deferred<unknown>();
    installFakeCatalogue(() => late.promise);
    const { type, view, input, onClose } = setup();
    type('election');
    act(() => void vi.advanceTimersByTime(380));
    view.rerender(<PolyEventSearchOverlay open={false} onClose={onClose} onSelectEvent={vi.fn()} />);
    view.rerender(<PolyEventSearchOverlay open onClose={onClose} onSelectEvent={vi.fn()} />);
    late.resolve({ events: [gammaEvent({ id: 5, title: 'Stale' })] });
    await flush();
    expect(input()).toHaveValue('');
    expect(screen.queryByRole('option')).toBeNull();
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('Escape anywhere and a press on the backdrop close it; a press in the panel does not', () => {
    installFakeCatalogue(() => ({ events: [] }));
    const { onClose, view } = setup();
    fireEvent.mouseDown(screen.getByRole('dialog', { name: 'Search markets' }));
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.mouseDown(view.container.querySelector('.poly-search')!);
    expect(onClose).toHaveBeenCalledTimes(1);
    fireEvent.keyDown(document.body, { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(2);
    fireEvent.click(screen.getByRole('button', { name: 'Close search' }));
    expect(onClose).toHaveBeenCalledTimes(3);
  });
});

describe('pulse ticker', () => {
  it.each([
    ['x'.repeat(48), 'x'.repeat(48)],
    ['x'.repeat(49), `${'x'.repeat(45)}…`],
  ])('cuts titles longer than 48 characters', (title, shown) => {
    expect(tickerTitle(title)).toBe(shown);
  });

  it('without a hosted backend it never loads', async () => {
    const fake = installFakeCatalogue(() => []);
    render(<PolyPulseTicker />);
    await flush();
    act(() => void vi.advanceTimersByTime(240_000));
    expect(fake.requests).toHaveLength(0);
    expect(screen.getByText('Loading markets…')).toHaveAttribute('aria-hidden', 'true');
  });

  it('loads 20 by volume every 120 s, shows both strips, and a click sends the open-stake event', async () => {
    useBuildSettings({ SUPABASE_URL: 'http://127.0.0.1:9', SUPABASE_ANON_KEY: FAKE_ANON_KEY });
    let reachable = false;
    const fake = installFakeCatalogue(() =>
      reachable
        ? [gammaEvent({ id: 1, title: 'Small', volume: 5 }), gammaEvent({ id: 2, title: 'Big', volume: 500 }, { outcomePrices: '["0.42","0.58"]' })]
        : new TypeError('offline'),
    );
    const bar = vi.fn();
    const { unmount } = render(
      <div onClick={bar}>
        <PolyPulseTicker />
      </div>,
    );
    await flush();
    expect(screen.getByText('Loading markets…')).toBeInTheDocument();
    expect(fake.requests[0].query).toBe('order=volume&ascending=false&limit=20&offset=0&active=true&closed=false');
    reachable = true;
    act(() => void vi.advanceTimersByTime(119_999));
    await flush();
    expect(fake.requests).toHaveLength(1);
    act(() => void vi.advanceTimersByTime(1));
    await flush();
    expect(fake.requests).toHaveLength(2);
    const nav = screen.getByRole('navigation', { name: 'Live trending markets' });
    const entries = nav.querySelectorAll('[data-strip="a"] button');
    expect([...entries].map((b) => b.getAttribute('aria-label'))).toEqual(['Open Big on Polymarket (YES 42%)', 'Open Small on Polymarket (YES 50%)']);
    expect(entries[0]).toHaveAttribute('data-zorva-drag-region', 'deep');
    const copy = nav.querySelector('[data-strip="b"]')!;
    expect(copy).toHaveAttribute('aria-hidden', 'true');
    expect(copy.querySelector('button')).toHaveAttribute('tabindex', '-1');
    const opened = vi.fn();
    const off = onPageEvent(PageEvent.pulseTickerOpenStake, opened);
    fireEvent.click(entries[0]);
    expect(opened).toHaveBeenCalledWith({ ev: expect.objectContaining({ external_id: '2', id: '' }) });
    expect(bar).not.toHaveBeenCalled();
    off();
    unmount();
    act(() => void vi.advanceTimersByTime(240_000));
    expect(fake.requests).toHaveLength(2);
  });

  describe('moving', () => {
    async function shownTicker({ focused = true } = {}) {
      useBuildSettings({ SUPABASE_URL: 'http://127.0.0.1:9', SUPABASE_ANON_KEY: FAKE_ANON_KEY });
      installFakeCatalogue(() => [gammaEvent({ id: 1, title: 'One', volume: 5 }), gammaEvent({ id: 2, title: 'Two', volume: 4 })]);
      const focus = { on: focused };
      const hasFocus = vi.spyOn(document, 'hasFocus').mockImplementation(() => focus.on);
      const view = render(<PolyPulseTicker />);
      await flush();
      const nav = screen.getByRole('navigation', { name: 'Live trending markets' });
      const setFocus = (on: boolean) => {
        focus.on = on;
        act(() => void window.dispatchEvent(new Event(on ? 'focus' : 'blur')));
      };
      return { nav, setFocus, done: () => (view.unmount(), hasFocus.mockRestore()) };
    }

    it('is two like strips, each entry followed by its separator, moved half the track in stepped jumps', async () => {
      const { nav, done } = await shownTicker();
      const track = nav.querySelector<HTMLElement>('.poly-ticker__track')!;
      // Half the track is then exactly one strip, and the copy takes the first strip's place.
      expect([...track.children].map((child) => (child as HTMLElement).dataset.strip)).toEqual(['a', 'b']);
      const shape = (strip: Element) => [...strip.children].map((item) => [...item.children].map((part) => part.className));
      const entry = ['poly-ticker__entry', 'poly-ticker__separator'];
      expect(shape(track.children[0])).toEqual([entry, entry]);
      expect(shape(track.children[1])).toEqual(shape(track.children[0]));
      expect(track.style.animationDuration).toBe(`${TICKER_LOOP_MS}ms`);
      expect(track.style.animationTimingFunction).toBe(`steps(${TICKER_STEPS}, end)`);
      // No script moves it: nothing waits but the two-minute reload.
      expect(vi.getTimerCount()).toBe(1);
      done();
    });

    it('stands still while the window is not focused or the page is hidden, and moves on after', async () => {
      const { nav, setFocus, done } = await shownTicker({ focused: false });
      expect(nav).toHaveClass('poly-ticker--still');
      setFocus(true);
      expect(nav).not.toHaveClass('poly-ticker--still');
      setFocus(false);
      expect(nav).toHaveClass('poly-ticker--still');
      setFocus(true);
      const hidden = vi.spyOn(document, 'visibilityState', 'get').mockReturnValue('hidden');
      act(() => void document.dispatchEvent(new Event('visibilitychange')));
      expect(nav).toHaveClass('poly-ticker--still');
      hidden.mockRestore();
      act(() => void document.dispatchEvent(new Event('visibilitychange')));
      expect(nav).not.toHaveClass('poly-ticker--still');
      done();
    });
  });
});
