import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { CategoryTabs } from './CategoryTabs';

/** The list as the engine would lay it out: `scrollWidth` of content in a box `clientWidth` wide. */
function layOut(list: HTMLElement, { scrollWidth, clientWidth, scrollLeft }: { scrollWidth: number; clientWidth: number; scrollLeft: number }) {
  Object.defineProperty(list, 'scrollWidth', { configurable: true, value: scrollWidth });
  Object.defineProperty(list, 'clientWidth', { configurable: true, value: clientWidth });
  list.scrollLeft = scrollLeft;
  fireEvent.scroll(list);
}

function renderTabs() {
  render(
    <CategoryTabs>
      {['TRENDING', 'POLITICS', 'MENTIONS'].map((name) => (
        <button key={name} type="button">
          {name}
        </button>
      ))}
    </CategoryTabs>,
  );
  const list = screen.getByRole('button', { name: 'TRENDING' }).parentElement as HTMLElement;
  list.scrollBy = vi.fn();
  return list;
}

const arrows = () => ['Show earlier categories', 'Show more categories'].filter((name) => screen.queryByRole('button', { name }) !== null);

describe('the category list of the market bar', () => {
  it.each([
    ['fits the bar', { scrollWidth: 600, clientWidth: 600, scrollLeft: 0 }, []],
    ['overflows, at its start', { scrollWidth: 900, clientWidth: 600, scrollLeft: 0 }, ['Show more categories']],
    ['overflows, midway', { scrollWidth: 900, clientWidth: 600, scrollLeft: 150 }, ['Show earlier categories', 'Show more categories']],
    ['overflows, at its end', { scrollWidth: 900, clientWidth: 600, scrollLeft: 300 }, ['Show earlier categories']],
  ])('when it %s, shows an arrow over each edge past which categories lie', (_, layout, expected) => {
    const list = renderTabs();
    layOut(list, layout);
    expect(arrows()).toEqual(expected);
  });

  it('brings the hidden categories into view from the arrows', () => {
    const list = renderTabs();
    layOut(list, { scrollWidth: 900, clientWidth: 600, scrollLeft: 150 });
    fireEvent.click(screen.getByRole('button', { name: 'Show more categories' }));
    fireEvent.click(screen.getByRole('button', { name: 'Show earlier categories' }));
    const steps = vi.mocked(list.scrollBy).mock.calls.map(([options]) => (options as ScrollToOptions).left ?? 0);
    expect(steps).toHaveLength(2);
    expect(steps[0]).toBeGreaterThan(0);
    expect(steps[1]).toBeLessThan(0);
  });
});
