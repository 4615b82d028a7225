// Jump and scroll buttons over the notes editor's surface; a held arrow keeps scrolling.
import { useEffect, useRef } from 'react';
import { ArrowDownToLine, ArrowUpToLine, ChevronDown, ChevronUp } from 'lucide-react';

export const SCROLL_STEP_PX = 80;
export const HOLD_DELAY_MS = 300;
export const HOLD_STEP_PX = 24;
export const HOLD_EVERY_MS = 80;

export function ScrollArrowsOverlay({ target }: { target: () => HTMLElement | null }) {
  const hold = useRef<{ delay?: ReturnType<typeof setTimeout>; repeat?: ReturnType<typeof setInterval> }>({});

  const stop = () => {
    clearTimeout(hold.current.delay);
    clearInterval(hold.current.repeat);
    hold.current = {};
  };
  useEffect(() => stop, []);

  const scrollBy = (top: number, behavior: ScrollBehavior) => target()?.scrollBy?.({ top, behavior });
  const start = (direction: 1 | -1) => {
    stop();
    scrollBy(direction * SCROLL_STEP_PX, 'smooth');
    hold.current.delay = setTimeout(() => {
      hold.current.repeat = setInterval(() => scrollBy(direction * HOLD_STEP_PX, 'auto'), HOLD_EVERY_MS);
    }, HOLD_DELAY_MS);
  };

  const holdProps = (direction: 1 | -1) => ({
    onMouseDown: () => start(direction),
    onMouseUp: stop,
    onMouseLeave: stop,
  });

  return (
    <div className="scroll-arrows-overlay">
      <button type="button" aria-label="Jump to top" title="Jump to top" onClick={() => target()?.scrollTo?.({ top: 0, behavior: 'smooth' })}>
        <ArrowUpToLine aria-hidden />
      </button>
      <button type="button" aria-label="Scroll up (hold for continuous)" title="Scroll up (hold for continuous)" {...holdProps(-1)}>
        <ChevronUp aria-hidden />
      </button>
      <button type="button" aria-label="Scroll down (hold for continuous)" title="Scroll down (hold for continuous)" {...holdProps(1)}>
        <ChevronDown aria-hidden />
      </button>
      <button
        type="button"
        aria-label="Jump to bottom"
        title="Jump to bottom"
        onClick={() => {
          const element = target();
          element?.scrollTo?.({ top: element.scrollHeight, behavior: 'smooth' });
        }}
      >
        <ArrowDownToLine aria-hidden />
      </button>
    </div>
  );
}
