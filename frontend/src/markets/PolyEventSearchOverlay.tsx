import { useEffect, useRef, useState } from 'react';
import { isSupabaseConfigured } from '../backend';
import { LoaderCircle, Search, X } from '../design';
import { useDialogLayer } from '../shell';
import { formatCompactUsd } from './cards/cardModel';
import { searchGammaEvents } from './catalogueClient';
import type { MarketEventRow } from './marketRecord';
import { mapGammaEvents } from './mirror';

export const SEARCH_FOCUS_DELAY_MS = 80;
export const SEARCH_DEBOUNCE_MS = 380;
const PER_TYPE = 24;
const MAPPED = 28;

export interface PolyEventSearchOverlayProps {
  open: boolean;
  onClose: () => void;
  onSelectEvent: (ev: MarketEventRow) => void;
}

export function PolyEventSearchOverlay({ open, onClose, onSelectEvent }: PolyEventSearchOverlayProps) {
  const [text, setText] = useState('');
  const [query, setQuery] = useState('');
  const [results, setResults] = useState<MarketEventRow[]>([]);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [configured] = useState(() => isSupabaseConfigured());
  const inputRef = useRef<HTMLInputElement>(null);
  // Each search and each opening or closing counts up; an answer applies only to its own count.
  const searchRef = useRef(0);

  useEffect(() => {
    searchRef.current += 1;
    setText('');
    setQuery('');
    setResults([]);
    setError(null);
    setBusy(false);
    if (!open) return;
    const timer = setTimeout(() => inputRef.current?.focus(), SEARCH_FOCUS_DELAY_MS);
    return () => clearTimeout(timer);
  }, [open]);

  useEffect(() => {
    if (!open) return;
    const timer = setTimeout(() => setQuery(text.trim()), SEARCH_DEBOUNCE_MS);
    return () => clearTimeout(timer);
  }, [text, open]);

  useEffect(() => {
    if (!open) return;
    const mine = (searchRef.current += 1);
    setResults([]);
    setError(null);
    if (query.length < 2) {
      setBusy(false);
      return;
    }
    setBusy(true);
    void (async () => {
      try {
        const events = await searchGammaEvents(query, PER_TYPE);
        const rows = await mapGammaEvents(events.slice(0, MAPPED));
        if (searchRef.current !== mine) return;
        if (rows.length === 0) setError('No tradeable markets matched — try different words.');
        else setResults(rows);
      } catch (failure) {
        if (searchRef.current !== mine) return;
        setResults([]);
        setError(failure instanceof Error && failure.message ? failure.message : 'Search failed.');
      } finally {
        if (searchRef.current === mine) setBusy(false);
      }
    })();
  }, [query, open]);

  const panelRef = useRef<HTMLDivElement>(null);
  useDialogLayer(open, onClose, panelRef);

  if (!open) return null;
  return (
    <div className="poly-search">
      <div ref={panelRef} className="poly-search__panel" role="dialog" aria-modal="true" aria-label="Search markets">
        <div className="poly-search__head">
          <h2 className="poly-search__title">Search markets</h2>
          <button type="button" className="poly-search__close" aria-label="Close search" onClick={onClose}>
            <X size={16} aria-hidden="true" />
          </button>
        </div>
        <div className="poly-search__field">
          <Search size={16} aria-hidden="true" />
          <input
            ref={inputRef}
            type="search"
            value={text}
            placeholder="Search events (e.g. election, NBA, bitcoin)…"
            autoComplete="off"
            spellCheck={false}
            onChange={(event) => setText(event.target.value)}
          />
          {busy && <LoaderCircle className="poly-search__spinner" size={16} aria-hidden="true" />}
        </div>
        <p className="poly-search__hint">
          {configured ? 'Type at least 2 characters. Results come from Polymarket (Gamma).' : 'Cloud not configured — search may be limited.'}
        </p>
        <ul className="poly-search__results" role="listbox" aria-label="Search results">
          {query.length === 1 && <li className="poly-search__note">Enter at least 2 characters.</li>}
          {error && results.length === 0 && query.length >= 2 && !busy && (
            <li className="poly-search__note" role="alert">
              {error}
            </li>
          )}
          {results.map((row) => (
            <li
              key={row.external_id}
              role="option"
              aria-selected={false}
              tabIndex={0}
              className="poly-search__option"
              onClick={() => onSelectEvent(row)}
              onKeyDown={(event) => {
                if (event.key === 'Enter' || event.key === ' ') {
                  event.preventDefault();
                  onSelectEvent(row);
                }
              }}
            >
              <span className="poly-search__option-title">{row.title}</span>
              <span className="poly-search__option-meta">
                {(row.category ?? '').trim() || 'Market'} · {formatCompactUsd(row.volume)} vol.
              </span>
            </li>
          ))}
        </ul>
      </div>
    </div>
  );
}
