import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { clampSplitPct, pctFromPointer, readSplitPct, SplitPaneLayout, splitPctKey, storeSplitPct } from './SplitPaneLayout';

describe('the split share', () => {
  it.each([
    [12.5, 30],
    [29.4, 30],
    [49.6, 50],
    [70.4, 70],
    [99, 70],
    [Number.NaN, 50],
  ])('%s clamps to %s', (value, pct) => {
    expect(clampSplitPct(value)).toBe(pct);
  });

  it.each([
    ['12.5', 30],
    ['65', 65],
    ['abc', 50],
    [null, 50],
  ])('stored %j opens as %s', (stored, pct) => {
    if (stored !== null) sessionStorage.setItem(splitPctKey('t1'), stored);
    expect(readSplitPct('t1')).toBe(pct);
  });

  it('stores the clamped whole number per tab', () => {
    storeSplitPct('t2', 81.2);
    expect(sessionStorage.getItem('zorva-split-pct-notes-t2')).toBe('70');
    expect(readSplitPct('t3')).toBe(50);
  });

  it('a container narrower than 32 px is ignored', () => {
    expect(pctFromPointer(10, { left: 0, width: 31 })).toBeNull();
    expect(pctFromPointer(50, { left: 0, width: 100 })).toBe(50);
  });
});

describe('dragging the divider', () => {
  function mount() {
    const change = vi.fn();
    const commit = vi.fn();
    const view = render(<SplitPaneLayout leftPct={50} onLeftPctChange={change} onLeftPctCommit={commit} left={<p>L</p>} right={<p>R</p>} />);
    const container = view.container.firstElementChild as HTMLElement;
    container.getBoundingClientRect = () => ({ left: 100, width: 1000, top: 0, height: 500, right: 1100, bottom: 500, x: 100, y: 0, toJSON: () => ({}) });
    return { change, commit, container };
  }

  it.each([
    ['far left', 0, 30],
    ['far right', 5000, 70],
    ['the middle', 700, 60],
  ])('a drag to the %s (x %s) commits %s', (_, x, pct) => {
    const { change, commit, container } = mount();
    const divider = screen.getByRole('button', { name: 'Resize split' });
    fireEvent.mouseDown(divider, { button: 0, clientX: 600 });
    expect(container).toHaveClass('split-pane-layout--dragging');
    fireEvent.mouseMove(window, { clientX: x });
    fireEvent.mouseUp(window);
    expect(change).toHaveBeenLastCalledWith(pct);
    expect(commit).toHaveBeenCalledExactlyOnceWith(pct);
    expect(container).not.toHaveClass('split-pane-layout--dragging');
  });
});
