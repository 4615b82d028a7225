import './markets.css';
import { useEffect, useRef, useState, type MouseEvent, type RefObject } from 'react';
import { isSupabaseConfigured } from '../backend';
import { dispatchPageEvent, PageEvent } from '../shell';
import { fetchGammaEventsByVolume } from './catalogueClient';
import { gammaEventToMarketRecord, outcomeLabels, yesPctFromPrices, type MarketEventRow } from './marketRecord';

export const TICKER_REFRESH_MS = 120_000;
const TICKER_SIZE = 20;
// One strip's width passes in this time, whatever its length.
export const TICKER_LOOP_MS = 480_000;
// The ticker moves this far at a time. An animation would draw a frame for every screen refresh;
// where the window is drawn in software that costs a core, for a movement of a few pixels a second.
export const TICKER_STEP_PX = 4;

export async function loadPulseTickerEvents(): Promise<MarketEventRow[]> {
  try {
    const events = await fetchGammaEventsByVolume(TICKER_SIZE, 0);
    return events
      .map((event) => gammaEventToMarketRecord(event, new Map(), { includeClosedDisplayMarkets: true }))
      .filter((row): row is MarketEventRow => row !== null)
      .sort((a, b) => (b.volume ?? 0) - (a.volume ?? 0));
  } catch {
    return [];
  }
}

/** The twenty highest-volume open markets, reloaded every two minutes while a backend is configured. */
export function usePolyPulseTickerEvents(): MarketEventRow[] {
  const [list, setList] = useState<MarketEventRow[]>([]);
  useEffect(() => {
    if (!isSupabaseConfigured()) return;
    let current = true;
    const load = () => {
      void loadPulseTickerEvents().then((rows) => {
        if (current) setList(rows);
      });
    };
    load();
    const timer = setInterval(load, TICKER_REFRESH_MS);
    return () => {
      current = false;
      clearInterval(timer);
    };
  }, []);
  return list;
}

export const tickerTitle = (title: string) => (title.length > 48 ? `${title.slice(0, 45)}…` : title);

export interface PolyPulseTickerStripProps {
  stripId: 'a' | 'b';
  list: MarketEventRow[];
  onOpen: (ev: MarketEventRow) => void;
}

export function PolyPulseTickerStrip({ stripId, list, onOpen }: PolyPulseTickerStripProps) {
  const copy = stripId === 'b';
  return (
    <div className="poly-ticker__strip" data-strip={stripId} aria-hidden={copy || undefined}>
      {list.map((ev, index) => {
        const chance = yesPctFromPrices(ev.outcome_prices);
        const [side] = outcomeLabels(ev);
        return (
          <span key={`${ev.external_id}-${index}`} className="poly-ticker__item">
            {index > 0 && (
              <span className="poly-ticker__separator" aria-hidden="true">
                |
              </span>
            )}
            <button
              type="button"
              className="poly-ticker__entry"
              title={ev.title}
              aria-label={`Open ${ev.title} on Polymarket (${side} ${chance}%)`}
              // A click opens the market; a press that moves drags the window, like the rest of the bar.
              data-zorva-drag-region="deep"
              tabIndex={copy ? -1 : undefined}
              onMouseDown={(event) => event.stopPropagation()}
              onClick={(event: MouseEvent) => {
                event.preventDefault();
                event.stopPropagation();
                onOpen(ev);
              }}
            >
              <span className="poly-ticker__title">{tickerTitle(ev.title)}</span>
              <span className="poly-ticker__chance mono">{chance}%</span>
            </button>
          </span>
        );
      })}
    </div>
  );
}

/**
 * Moves the track left by whole steps at the ticker's pace, so that the page draws only when it has
 * moved. It stands still under the pointer or the focus, while the page is hidden, and for a member
 * who asks for reduced motion.
 */
export function useTickerDrift(track: RefObject<HTMLElement>, entries: number) {
  // Kept when the entries change, so that a reload does not throw the track back to its start.
  const moved = useRef(0);
  useEffect(() => {
    const element = track.current;
    if (!element || entries === 0) return;
    const reduced = typeof window.matchMedia === 'function' ? window.matchMedia('(prefers-reduced-motion: reduce)') : null;
    let timer: ReturnType<typeof setTimeout> | undefined;
    // The copy's start: one loop, after which the track looks as it began.
    const loopWidth = () => (element.querySelector<HTMLElement>('[data-strip="b"]')?.offsetLeft ?? 0);
    const schedule = () => {
      clearTimeout(timer);
      timer = undefined;
      if (document.visibilityState === 'hidden' || reduced?.matches) return;
      const loop = loopWidth();
      if (loop <= 0) return;
      timer = setTimeout(step, (TICKER_LOOP_MS * TICKER_STEP_PX) / loop);
    };
    const step = () => {
      const held = element.parentElement?.matches(':hover, :focus-within') ?? false;
      if (!held) {
        moved.current = (moved.current + TICKER_STEP_PX) % Math.max(1, loopWidth());
        element.style.transform = `translateX(${-moved.current}px)`;
      }
      schedule();
    };
    const onMotionChange = () => {
      if (reduced?.matches) {
        moved.current = 0;
        element.style.transform = '';
      }
      schedule();
    };
    schedule();
    document.addEventListener('visibilitychange', schedule);
    reduced?.addEventListener?.('change', onMotionChange);
    return () => {
      clearTimeout(timer);
      document.removeEventListener('visibilitychange', schedule);
      reduced?.removeEventListener?.('change', onMotionChange);
    };
  }, [track, entries]);
}

export function PolyPulseTicker() {
  const list = usePolyPulseTickerEvents();
  const track = useRef<HTMLDivElement>(null);
  useTickerDrift(track, list.length);
  if (list.length === 0) {
    return (
      <div className="poly-ticker poly-ticker--empty" aria-hidden="true">
        Loading markets…
      </div>
    );
  }
  const open = (ev: MarketEventRow) => dispatchPageEvent(PageEvent.pulseTickerOpenStake, { ev });
  return (
    <nav className="poly-ticker" aria-label="Live trending markets">
      <div className="poly-ticker__track" ref={track}>
        <PolyPulseTickerStrip stripId="a" list={list} onOpen={open} />
        <span className="poly-ticker__separator" aria-hidden="true">
          |
        </span>
        <PolyPulseTickerStrip stripId="b" list={list} onOpen={open} />
      </div>
    </nav>
  );
}
