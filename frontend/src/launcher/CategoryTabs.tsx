// The category list of the market section's bar. It scrolls sideways on its own, so that the
// bar's fixed controls (home, search, REWARD) stay in the window at any width; an arrow over
// each edge past which more categories lie shows that and brings them into view.
import { useCallback, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { ChevronLeft, ChevronRight } from '../design';

type Ends = { before: boolean; after: boolean };

export function CategoryTabs({ children }: { children: ReactNode }) {
  const list = useRef<HTMLDivElement>(null);
  const [ends, setEnds] = useState<Ends>({ before: false, after: false });

  const measure = useCallback(() => {
    const element = list.current;
    if (!element) return;
    // A pixel of slack: fractional widths never leave the list exactly at its end.
    const before = element.scrollLeft > 1;
    const after = element.scrollLeft + element.clientWidth < element.scrollWidth - 1;
    setEnds((previous) => (previous.before === before && previous.after === after ? previous : { before, after }));
  }, []);

  useLayoutEffect(() => {
    measure();
    const element = list.current;
    if (!element || typeof ResizeObserver === 'undefined') return undefined;
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, [measure]);

  const step = (direction: -1 | 1) => {
    const element = list.current;
    if (element) element.scrollBy({ left: direction * Math.max(element.clientWidth * 0.8, 80), behavior: 'smooth' });
  };

  return (
    <div className="poly-feed__tabs">
      <div ref={list} className="poly-feed__tabs-list" onScroll={measure}>
        {children}
      </div>
      {ends.before && (
        <button type="button" className="poly-feed__tabs-step poly-feed__tabs-step--before" aria-label="Show earlier categories" onClick={() => step(-1)}>
          <ChevronLeft size={16} aria-hidden="true" />
        </button>
      )}
      {ends.after && (
        <button type="button" className="poly-feed__tabs-step poly-feed__tabs-step--after" aria-label="Show more categories" onClick={() => step(1)}>
          <ChevronRight size={16} aria-hidden="true" />
        </button>
      )}
    </div>
  );
}
