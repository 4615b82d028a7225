// Pure functions behind the market cards: the card kind, price-level hints and display texts.
import { normalizeOutcomeLines, type MarketEventRow } from '../marketRecord';

export type MarketCardKind = 'BINARY' | 'CATEGORICAL' | 'SCALAR';

export function isUpDownMarket(record: Pick<MarketEventRow, 'title'> | null | undefined): boolean {
  const title = record?.title;
  if (!title) return false;
  if (/up\s+or\s+down|up\/down/i.test(title)) return true;
  const lowered = title.toLowerCase();
  if (/\bup\b/.test(lowered) && /\bdown\b/.test(lowered)) return true;
  return /[↑↓]/.test(title) && /\d/.test(title);
}

export function marketCardKind(record: MarketEventRow): MarketCardKind {
  if (isUpDownMarket(record)) return 'SCALAR';
  return normalizeOutcomeLines(record.outcome_lines).length >= 2 ? 'CATEGORICAL' : 'BINARY';
}

const looksLikeLevel = (text: string) => /[$↑↓]\s*\d|^\+\$?[\d.,]+|above|below|↑|↓/i.test(text.trim());

/** The up and down hints of an up-or-down card; either may be null. */
export function scalarHints(record: MarketEventRow): [string | null, string | null] {
  const lines = normalizeOutcomeLines(record.outcome_lines);
  if (lines.length >= 2 && looksLikeLevel(lines[0].label) && looksLikeLevel(lines[1].label)) return [lines[0].label, lines[1].label];
  const figures = (record.title ?? '').match(/(\+[↑↓]?\$?\d[\d.,]*|\$[\d.,]+(?:\s*[kmb])?)/gi) ?? [];
  if (figures.length >= 2) return [figures[0] ?? null, figures[1] ?? null];
  if (figures.length === 1) return [figures[0] ?? null, null];
  const [first, second] = (record.outcomes ?? []).map((name) => (typeof name === 'string' ? name.trim() : ''));
  if (first && second && looksLikeLevel(first) && looksLikeLevel(second)) return [first, second];
  return [null, null];
}

const compactUsd = new Intl.NumberFormat('en-US', { notation: 'compact', maximumFractionDigits: 1 });

export function formatCompactUsd(value: number | null | undefined): string {
  if (value === null || value === undefined || !Number.isFinite(value)) return '—';
  return `$${compactUsd.format(value)}`;
}

export function formatCreatedLine(createdAt: string | null | undefined): string {
  if (!createdAt || !createdAt.trim()) return 'Created —';
  const time = Date.parse(createdAt);
  if (!Number.isFinite(time)) return 'Created —';
  const date = new Date(time);
  const day = date.toLocaleDateString(undefined, { year: 'numeric', month: 'short', day: 'numeric' });
  const clock = date.toLocaleTimeString(undefined, { hour: 'numeric', minute: '2-digit' });
  return `Created ${day}, ${clock}`;
}

const two = (value: number) => String(value).padStart(2, '0');

export function endsInText(endIso: string | null | undefined, now: number): string {
  const end = endIso ? Date.parse(endIso) : NaN;
  const remaining = Number.isFinite(end) ? end - now : 0;
  if (remaining <= 0) return 'Ends in ENDED';
  const seconds = Math.floor(remaining / 1000);
  return `Ends in ${two(Math.floor(seconds / 3600))}h ${two(Math.floor((seconds % 3600) / 60))}m ${two(seconds % 60)}s`;
}

/** Picture address for display: only an absolute web address. */
export const httpPicture = (value: string | null | undefined): string | null =>
  typeof value === 'string' && /^https?:\/\//i.test(value) ? value : null;

export const initialOf = (text: string | null | undefined) => ((text ?? '').trim()[0] ?? '?').toUpperCase();

/** True when a click landed on a control, which handles it itself. */
export const isControlClick = (target: EventTarget | null) =>
  target instanceof Element && target.closest('button, a, input, textarea, select') !== null;
