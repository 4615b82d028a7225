import type { MarketEventRow } from '../marketRecord';

/** A mirror row with plain defaults, for tests; `over` replaces any field. */
export const marketRow = (over: Partial<MarketEventRow> = {}): MarketEventRow => ({
  id: '',
  external_id: '1',
  title: 'T',
  description: null,
  slug: null,
  outcomes: ['Yes', 'No'],
  outcome_prices: ['0.3', '0.7'],
  outcome_lines: [],
  image_url: null,
  volume: null,
  end_date: null,
  category: null,
  is_active: true,
  created_at: '2026-01-01T00:00:00.000Z',
  updated_at: '2026-01-01T00:00:00.000Z',
  ...over,
});
