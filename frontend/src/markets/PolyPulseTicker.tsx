import './markets.css';
import { useEffect, useState, type MouseEvent } from 'react';
import { isSupabaseConfigured } from '../backend';
import { dispatchPageEvent, PageEvent } from '../shell';
import { fetchGammaEventsByVolume } from './catalogueClient';
import { gammaEventToMarketRecord, outcomeLabels, yesPctFromPrices, type MarketEventRow } from './marketRecord';

export const TICKER_REFRESH_MS = 120_000;
const TICKER_SIZE = 20;
// One strip's width passes in this time, whatever its length.
export const TICKER_LOOP_MS = 480_000;
// The moves a loop takes: the strip jumps a little once a second, drawing one frame, rather than
// sliding, which would draw a frame for every screen refresh (in software, a core's worth).
export const TICKER_STEPS = 480;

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
            {/* After every entry, the last too: the next strip follows it as the next entry would. */}
            <span className="poly-ticker__separator" aria-hidden="true">
              |
            </span>
          </span>
        );
      })}
    </div>
  );
}

/**
 * Whether the ticker stands still: while the window does not have the focus (the member is in
 * another program) or the page is hidden. It also stands still under the pointer or the focus, and
 * for a member who asks for reduced motion (markets.css).
 */
export function useTickerStill(): boolean {
  const read = () => document.visibilityState === 'hidden' || !document.hasFocus();
  const [still, setStill] = useState(read);
  useEffect(() => {
    const update = () => setStill(read());
    update();
    window.addEventListener('focus', update);
    window.addEventListener('blur', update);
    document.addEventListener('visibilitychange', update);
    return () => {
      window.removeEventListener('focus', update);
      window.removeEventListener('blur', update);
      document.removeEventListener('visibilitychange', update);
    };
  }, []);
  return still;
}

export function PolyPulseTicker() {
  const list = usePolyPulseTickerEvents();
  const still = useTickerStill();
  if (list.length === 0) {
    return (
      <div className="poly-ticker poly-ticker--empty" aria-hidden="true">
        Loading markets…
      </div>
    );
  }
  const open = (ev: MarketEventRow) => dispatchPageEvent(PageEvent.pulseTickerOpenStake, { ev });
  return (
    <nav className={`poly-ticker${still ? ' poly-ticker--still' : ''}`} aria-label="Live trending markets">
      {/* Two like strips: the track's animation moves it by half its width, one strip, and starts over. */}
      <div
        className="poly-ticker__track"
        style={{ animationDuration: `${TICKER_LOOP_MS}ms`, animationTimingFunction: `steps(${TICKER_STEPS}, end)` }}
      >
        <PolyPulseTickerStrip stripId="a" list={list} onOpen={open} />
        <PolyPulseTickerStrip stripId="b" list={list} onOpen={open} />
      </div>
    </nav>
  );
}
