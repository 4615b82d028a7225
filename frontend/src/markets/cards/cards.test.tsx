import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { MarketEventRow, OutcomeLine } from '../marketRecord';
import { PolyTerminalBookmarksProvider } from '../watchlist';
import { endsInText, formatCompactUsd, formatCreatedLine, isUpDownMarket, marketCardKind, scalarHints } from './cardModel';
import { EndsInCountdown } from './EndsInCountdown';
import { PolyMarketCard } from './PolyMarketCard';
import { PolyNewEventTeaserCard } from './PolyNewEventTeaserCard';

afterEach(() => {
  vi.useRealTimers();
});

const line = (id: string, label: string, yesPct: number, over: Partial<OutcomeLine> = {}): OutcomeLine => ({
  gammaMarketId: id,
  label,
  groupItemTitle: null,
  outcomes: ['Yes', 'No'],
  outcome_prices: [],
  yesPct,
  volume: null,
  imageUrl: null,
  image: null,
  icon: null,
  yes_token_id: null,
  ...over,
});

export const record = (over: Partial<MarketEventRow> = {}): MarketEventRow => ({
  id: '',
  external_id: '42',
  title: 'Will it rain?',
  description: null,
  slug: null,
  outcomes: ['Yes', 'No'],
  outcome_prices: ['0.075', '0.925'],
  outcome_lines: [],
  image_url: null,
  volume: 1500,
  end_date: null,
  category: 'Weather',
  is_active: true,
  created_at: '2026-01-01T00:00:00.000Z',
  updated_at: '2026-01-01T00:00:00.000Z',
  ...over,
});

describe('card model', () => {
  it.each([
    ['Bitcoin up or down today?', [], 'SCALAR'],
    ['BTC Up/Down 5pm', [], 'SCALAR'],
    ['Will ETH go up and then down?', [line('1', 'a', 1), line('2', 'b', 2)], 'SCALAR'],
    ['ETH ↑ 4000 by June?', [], 'SCALAR'],
    ['ETH ↑ soon?', [], 'BINARY'],
    ['Who wins the cup?', [line('1', 'a', 1), line('2', 'b', 2)], 'CATEGORICAL'],
    ['Who wins the cup?', [line('1', 'a', 1)], 'BINARY'],
    ['Markups and downgrades', [], 'BINARY'],
    // The phrase is not anchored to words.
    ['Markup or downgrade', [], 'SCALAR'],
  ])('%j is %s', (title, lines, kind) => {
    expect(marketCardKind(record({ title, outcome_lines: lines }))).toBe(kind);
  });

  it('no title is not up or down', () => {
    expect(isUpDownMarket(record({ title: '' }))).toBe(false);
  });

  it.each([
    ['lines that look like levels', record({ outcome_lines: [line('1', '↑ $4,000', 1), line('2', '↓ $3,500', 2)] }), ['↑ $4,000', '↓ $3,500']],
    ['two dollar figures in the title', record({ title: 'BTC above $100k or below $90k?' }), ['$100k', '$90k']],
    ['one dollar figure', record({ title: 'ETH up or down from $3,200?' }), ['$3,200', null]],
    ['outcomes that look like levels', record({ title: 'Up or down', outcomes: ['Above 5', 'Below 5'] }), ['Above 5', 'Below 5']],
    ['nothing', record({ title: 'Up or down', outcomes: ['Up', 'Down'] }), [null, null]],
  ])('scalarHints: %s', (_name, row, hints) => {
    expect(scalarHints(row)).toEqual(hints);
  });

  it.each([
    [null, '—'],
    [Number.NaN, '—'],
    [999, '$999'],
    [1500, '$1.5K'],
    [2_345_678, '$2.3M'],
  ])('formatCompactUsd(%s) = %s', (value, text) => {
    expect(formatCompactUsd(value)).toBe(text);
  });

  it('formatCreatedLine', () => {
    expect(formatCreatedLine('')).toBe('Created —');
    expect(formatCreatedLine('soon')).toBe('Created —');
    expect(formatCreatedLine('2026-03-04T05:06:00Z')).toMatch(/^Created .*2026, .*\d:06/);
  });

  const now = Date.parse('2026-01-01T00:00:00Z');
  it.each([
    [now + 100 * 3_600_000, 'Ends in 100h 00m 00s'],
    [now + 3_723_000, 'Ends in 01h 02m 03s'],
    [now + 999, 'Ends in 00h 00m 00s'],
    [now, 'Ends in ENDED'],
    [now - 1, 'Ends in ENDED'],
  ])('countdown to %d', (end, text) => {
    expect(endsInText(new Date(end).toISOString(), now)).toBe(text);
  });

  it('an unparsable end reads ENDED', () => {
    expect(endsInText('never', now)).toBe('Ends in ENDED');
  });
});

describe('EndsInCountdown', () => {
  it('ticks every second and stops with its card', () => {
    vi.useFakeTimers();
    vi.setSystemTime(Date.parse('2026-01-01T00:00:00Z'));
    const clear = vi.spyOn(globalThis, 'clearInterval');
    const { unmount } = render(<EndsInCountdown endIso="2026-01-01T00:00:02Z" />);
    const timer = screen.getByRole('timer');
    expect(timer).toHaveTextContent('Ends in 00h 00m 02s');
    expect(timer).toHaveAttribute('aria-live', 'polite');
    expect(timer).toHaveClass('dashboard-poly-card__endsin');
    act(() => void vi.advanceTimersByTime(1000));
    expect(timer).toHaveTextContent('Ends in 00h 00m 01s');
    act(() => void vi.advanceTimersByTime(1000));
    expect(timer).toHaveTextContent('Ends in ENDED');
    unmount();
    expect(clear).toHaveBeenCalled();
  });
});

describe('PolyMarketCard', () => {
  it('binary: ring, sides and footer', () => {
    const onStake = vi.fn();
    const onSurface = vi.fn();
    const onLedger = vi.fn();
    const ev = record({ id: ' m-1 ', image_url: 'https://i/p.png' });
    const { container } = render(<PolyMarketCard ev={ev} onStake={onStake} onCardSurfaceClick={onSurface} youBetZorva={1000} onYouBetLedgerClick={onLedger} />);
    const article = container.querySelector('article')!;
    expect(article).toHaveClass('dashboard-poly-card', 'dashboard-poly-card--binary');
    expect(article).toHaveAttribute('data-poly-event-id', 'm-1');
    expect(article).toHaveAttribute('data-poly-external-id', '42');
    const ringElement = screen.getByRole('img', { name: 'Implied chance 8%' });
    expect(ringElement).toHaveTextContent('8%');
    expect(ringElement.getAttribute('style')).toContain('8%');
    expect(container.querySelector('img')).toHaveAttribute('loading', 'lazy');
    expect(screen.getByText('WEATHER')).toBeInTheDocument();
    expect(screen.getByText('$1.5K Vol.')).toBeInTheDocument();
    expect(screen.queryByRole('timer')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'NO' }));
    expect(onStake).toHaveBeenLastCalledWith(ev, 'NO');
    fireEvent.click(screen.getByRole('button', { name: 'Will it rain?' }));
    expect(onStake).toHaveBeenLastCalledWith(ev, 'YES');
    expect(screen.getByRole('heading')).toHaveAttribute('title', 'Will it rain? — Open stake');
    fireEvent.click(article);
    expect(onSurface).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole('button', { name: 'Open trade ledger: $1,000 ZORVA staked on this market' }));
    expect(screen.getByText('YOU BET: $1,000 ZORVA')).toBeInTheDocument();
    expect(onLedger).toHaveBeenCalledWith('m-1');
    // Outside the watchlist provider there is no bookmark toggle.
    expect(screen.queryByRole('button', { name: 'Add to watchlist' })).toBeNull();
  });

  it('no prices show 0%; no mirror id shows no YOU BET; a non-web picture shows the initial', () => {
    const { container } = render(
      <PolyMarketCard ev={record({ outcome_prices: [], image_url: 'javascript:alert(1)', title: 'rain?' })} onStake={vi.fn()} youBetZorva={5} onYouBetLedgerClick={vi.fn()} showUrgencyCountdown />,
    );
    expect(screen.getByRole('img', { name: 'Implied chance 0%' })).toBeInTheDocument();
    expect(screen.queryByText(/YOU BET/)).toBeNull();
    expect(container.querySelector('img')).toBeNull();
    expect(container.querySelector('.dashboard-poly-card__picture--initial')).toHaveTextContent('R');
    expect(container.querySelector('article')).toHaveClass('dashboard-poly-card--urgent');
  });

  it.each([
    ['https://i/p.png', true],
    ['HTTP://i/p.png', true],
    ['httpx://i/p.png', false],
    ['//i/p.png', false],
    ['data:image/png;base64,AAAA', false],
  ])('picture %s shown: %s', (address, shown) => {
    const { container } = render(<PolyMarketCard ev={record({ image_url: address })} onStake={vi.fn()} />);
    expect(container.querySelector('img') !== null).toBe(shown);
  });

  it('markup in catalogue texts stays text', () => {
    const { container } = render(<PolyMarketCard ev={record({ title: '<img src=x onerror=alert(1)>', category: '<b>x</b>' })} onStake={vi.fn()} />);
    expect(container.querySelector('img')).toBeNull();
    expect(container.querySelector('b')).toBeNull();
    expect(screen.getByRole('button', { name: '<img src=x onerror=alert(1)>' })).toBeInTheDocument();
  });

  it('categorical: rows by chance, pills stake on the line, the surface opens the market', () => {
    const onStake = vi.fn();
    const onSurface = vi.fn();
    const ev = record({
      outcomes: ['Yes', 'No'],
      outcome_lines: [line('1', 'Alice', 20), line('2', 'Bob', 70, { imageUrl: 'https://i/bob.png' })],
    });
    const { container } = render(<PolyMarketCard ev={ev} onStake={onStake} onCardSurfaceClick={onSurface} showUrgencyCountdown />);
    expect(container.querySelector('article')).toHaveClass('dashboard-poly-card--categorical', 'dashboard-poly-card--urgent');
    const rows = screen.getByRole('list', { name: 'Outcomes' }).querySelectorAll('li');
    expect([...rows].map((r) => r.querySelector('.dashboard-poly-card__outcome-label')?.textContent)).toEqual(['Bob', 'Alice']);
    expect(rows[0]).toHaveTextContent('70%');
    // The top picture is the first line picture by chance.
    expect(container.querySelector('.dashboard-poly-card__top img')).toHaveAttribute('src', 'https://i/bob.png');
    fireEvent.click(rows[1].querySelectorAll('button')[1]);
    expect(onStake).toHaveBeenLastCalledWith(ev, 'NO', { gammaMarketId: '1' });
    fireEvent.click(container.querySelector('.dashboard-poly-card__created')!);
    expect(onSurface).toHaveBeenCalledWith(ev);
    onSurface.mockClear();
    fireEvent.click(rows[0].querySelectorAll('button')[0]);
    expect(onSurface).not.toHaveBeenCalled();
  });

  it.each([
    [['Up', 'Down'], '+ UP', 'DOWN +'],
    [['Yes', 'No'], '+ UP', 'DOWN +'],
    [['Going up', 'Way down'], '+ GOING UP', 'WAY DOWN +'],
  ])('up-or-down with outcomes %j', (outcomes, up, down) => {
    const onStake = vi.fn();
    const ev = record({ title: 'BTC up or down from $100k?', outcomes, outcome_prices: ['0.55', '0.45'] });
    const { container } = render(<PolyMarketCard ev={ev} onStake={onStake} />);
    expect(container.querySelector('article')).toHaveClass('dashboard-poly-card--scalar');
    expect(screen.getByRole('img', { name: 'Implied 55% up' })).toHaveTextContent('55% Up');
    fireEvent.click(screen.getByRole('button', { name: up }));
    expect(onStake).toHaveBeenLastCalledWith(ev, 'YES');
    fireEvent.click(screen.getByRole('button', { name: down }));
    expect(onStake).toHaveBeenLastCalledWith(ev, 'NO');
    const hints = container.querySelectorAll('.dashboard-poly-card__hint');
    expect(hints[0]).toHaveTextContent('$100k');
    expect(hints[1]).toHaveClass('dashboard-poly-card__hint--empty');
  });
});

describe('PolyNewEventTeaserCard', () => {
  it('opens the stake from its picture and title; the surface opens the market', () => {
    const onOpen = vi.fn();
    const onSurface = vi.fn();
    const ev = record({ outcome_lines: [line('1', 'A', 10, { icon: 'https://i/a.png' }), line('2', 'B', 90)] });
    const { container } = render(<PolyNewEventTeaserCard ev={ev} onOpenStakeModal={onOpen} onCardSurfaceClick={onSurface} />);
    expect(container.querySelector('article')).toHaveClass('dashboard-poly-card', 'dashboard-poly-card--new-teaser');
    expect(container.querySelector('img')).toHaveAttribute('src', 'https://i/a.png');
    expect(container.querySelector('img')).toHaveAttribute('loading', 'lazy');
    fireEvent.click(screen.getByRole('button', { name: 'Open stake: Will it rain?' }));
    fireEvent.click(screen.getByRole('button', { name: 'Will it rain?' }));
    expect(onOpen).toHaveBeenCalledTimes(2);
    expect(onSurface).not.toHaveBeenCalled();
    fireEvent.click(container.querySelector('.dashboard-poly-card__created')!);
    expect(onSurface).toHaveBeenCalledWith(ev);
    expect(screen.queryByRole('img', { name: /Implied/ })).toBeNull();
  });
});

describe('bookmark toggle', () => {
  it('inside the provider: pressed state, names, and a click that stays off the surface', () => {
    const onSurface = vi.fn();
    const ev = record({ outcome_lines: [line('1', 'A', 10), line('2', 'B', 90)] });
    render(
      <PolyTerminalBookmarksProvider userId="u1">
        <PolyMarketCard ev={ev} onStake={vi.fn()} onCardSurfaceClick={onSurface} />
      </PolyTerminalBookmarksProvider>,
    );
    fireEvent.click(screen.getByRole('button', { name: 'Add to watchlist' }));
    const pressed = screen.getByRole('button', { name: 'Remove from watchlist' });
    expect(pressed).toHaveAttribute('aria-pressed', 'true');
    expect(onSurface).not.toHaveBeenCalled();
    expect(JSON.parse(localStorage.getItem('zorva_poly_watchlist_v1:u1')!)).toEqual([
      { id: 'g:42', title: 'Will it rain?', external_id: '42', savedAt: expect.any(Number) },
    ]);
  });

  it('a market without a watch key has no toggle', () => {
    render(
      <PolyTerminalBookmarksProvider userId="u1">
        <PolyMarketCard ev={record({ external_id: ' ' })} onStake={vi.fn()} />
      </PolyTerminalBookmarksProvider>,
    );
    expect(screen.queryByRole('button', { name: 'Add to watchlist' })).toBeNull();
  });
});
