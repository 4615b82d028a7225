// The bet history sheet and the market it is asked to show: a request names the market and moves
// the focus to it again, even for the same market.
import { useCallback, useState } from 'react';

export interface BetHistory {
  open: boolean;
  highlight: string | null;
  focusNonce: number;
  close: () => void;
  /** Opens the sheet, or closes it, with nothing highlighted. */
  toggle: () => void;
  showMarket: (marketId: string) => void;
  highlightConsumed: () => void;
}

export function useBetHistory(): BetHistory {
  const [open, setOpen] = useState(false);
  const [highlight, setHighlight] = useState<string | null>(null);
  const [focusNonce, setFocusNonce] = useState(0);
  const close = useCallback(() => {
    setOpen(false);
    setHighlight(null);
  }, []);
  return {
    open,
    highlight,
    focusNonce,
    close,
    toggle: () => {
      setHighlight(null);
      setOpen(!open);
    },
    showMarket: (marketId) => {
      setHighlight(marketId);
      setFocusNonce((n) => n + 1);
      setOpen(true);
    },
    highlightConsumed: () => setHighlight(null),
  };
}
