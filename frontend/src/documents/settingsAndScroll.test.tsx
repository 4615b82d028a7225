import { fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FONT_SIZE_KEY, MARGIN_KEY, readNoteFontSize, readNoteMargin } from './editorSettings';
import { NoteSettingsPage } from './NoteSettingsPage';
import { ScrollArrowsOverlay } from './ScrollArrowsOverlay';

beforeEach(() => localStorage.clear());
afterEach(() => vi.useRealTimers());

describe('stored editor preferences', () => {
  it.each([
    [null, 14],
    ['18', 18],
    ['8', 8],
    ['72', 72],
    ['7', 14],
    ['73', 14],
    ['16px', 14],
    ['1.5', 14],
  ])('font size %j reads as %i', (stored, size) => {
    if (stored !== null) localStorage.setItem(FONT_SIZE_KEY, stored);
    expect(readNoteFontSize()).toBe(size);
  });

  it.each([
    [null, 'medium'],
    ['narrow', 'narrow'],
    ['full', 'full'],
    ['huge', 'medium'],
  ])('width %j reads as %s', (stored, width) => {
    if (stored !== null) localStorage.setItem(MARGIN_KEY, stored);
    expect(readNoteMargin()).toBe(width);
  });

  it('the settings page marks the current size and stores a new one', () => {
    localStorage.setItem(FONT_SIZE_KEY, '20');
    const back = vi.fn();
    render(<NoteSettingsPage onBack={back} />);
    expect(screen.getByRole('button', { name: '20' })).toHaveAttribute('aria-pressed', 'true');
    fireEvent.click(screen.getByRole('button', { name: '36' }));
    expect(localStorage.getItem(FONT_SIZE_KEY)).toBe('36');
    expect(screen.getByRole('button', { name: '36' })).toHaveAttribute('aria-pressed', 'true');
    fireEvent.click(screen.getByRole('button', { name: '← Back' }));
    expect(back).toHaveBeenCalled();
  });
});

describe('scroll arrows', () => {
  it('a press scrolls 80 px; held, after 300 ms it scrolls 24 px every 80 ms until released', () => {
    vi.useFakeTimers();
    const target = document.createElement('div');
    const steps: number[] = [];
    target.scrollBy = ((options: ScrollToOptions) => steps.push(options.top ?? 0)) as typeof target.scrollBy;
    render(<ScrollArrowsOverlay target={() => target} />);
    const down = screen.getByRole('button', { name: 'Scroll down (hold for continuous)' });
    fireEvent.mouseDown(down);
    expect(steps).toEqual([80]);
    vi.advanceTimersByTime(299);
    expect(steps).toEqual([80]);
    vi.advanceTimersByTime(1 + 160);
    expect(steps).toEqual([80, 24, 24]);
    fireEvent.mouseLeave(down);
    vi.advanceTimersByTime(400);
    expect(steps).toEqual([80, 24, 24]);
    fireEvent.mouseDown(screen.getByRole('button', { name: 'Scroll up (hold for continuous)' }));
    fireEvent.mouseUp(screen.getByRole('button', { name: 'Scroll up (hold for continuous)' }));
    vi.advanceTimersByTime(1000);
    expect(steps).toEqual([80, 24, 24, -80]);
  });
});
