// The editor's fixed tables and its two stored preferences (base font size, document width).

export const FONT_SIZE_KEY = 'zorva-note-font-size';
export const MARGIN_KEY = 'zorva-notes-editor-margin';
export const DEFAULT_FONT_SIZE = 14;
/** The size shown where the caret sits in text without a step size of its own. */
export const UNSTYLED_FONT_SIZE = 15;

export const FONT_STEPS = [12, 14, 16, 18, 20, 24, 28, 32, 36, 48, 64] as const;

export const TEXT_COLORS = [
  '#ffffff', '#e57373', '#ffb74d', '#fff176', '#81c784', '#4dd0e1', '#64b5f6', '#ba68c8', '#f06292',
  '#333333', '#c62828', '#e65100', '#f9a825', '#2e7d32', '#00838f', '#1565c0', '#6a1b9a', '#ad1457',
];
export const HIGHLIGHT_COLORS = [
  '#c62828', '#2e7d32', '#00838f', '#ad1457', '#1565c0', '#6a1b9a', '#d84315', '#558b2f', '#00695c',
  '#7b1fa2', '#455a64', '#37474f',
];
export const STRIKE_COLORS = [
  '#888888', '#6b6b6b', '#ef4444', '#c62828', '#e57373', '#ff8a80', '#81c784', '#2e7d32', '#64b5f6',
  '#1565c0', '#ba68c8', '#6a1b9a', '#ffffff', '#333333',
];
export const TEXT_COLOR_RESET = '#ffffff';
export const OTHER_TEXT_COLOR_START = '#ffffff';
export const OTHER_HIGHLIGHT_START = '#2e7d32';
export const OTHER_STRIKE_START = '#888888';

export type NoteMargin = 'narrow' | 'medium' | 'wide' | 'full';

export const NOTE_MARGINS: { value: NoteMargin; label: string; padding: string }[] = [
  { value: 'narrow', label: 'Narrow (60%)', padding: '20%' },
  { value: 'medium', label: 'Medium (80%)', padding: '10%' },
  { value: 'wide', label: 'Wide (95%)', padding: '2.5%' },
  { value: 'full', label: 'Full width', padding: '0' },
];

function storage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

export function readNoteFontSize(): number {
  const text = storage()?.getItem(FONT_SIZE_KEY) ?? null;
  if (text === null || !/^\d+$/.test(text.trim())) return DEFAULT_FONT_SIZE;
  const size = Number(text.trim());
  return size >= 8 && size <= 72 ? size : DEFAULT_FONT_SIZE;
}

export function writeNoteFontSize(size: number): void {
  try {
    storage()?.setItem(FONT_SIZE_KEY, String(size));
  } catch {
    // A full storage keeps the old size.
  }
}

export function readNoteMargin(): NoteMargin {
  const value = storage()?.getItem(MARGIN_KEY);
  return NOTE_MARGINS.some((m) => m.value === value) ? (value as NoteMargin) : 'medium';
}

export function writeNoteMargin(value: NoteMargin): void {
  try {
    storage()?.setItem(MARGIN_KEY, value);
  } catch {
    // A full storage keeps the old width.
  }
}

/** "−": the next smaller step; between steps, the largest step below; the smallest stays. */
export function smallerFontStep(size: number): number {
  const below = FONT_STEPS.filter((step) => step < size);
  return below.length ? below[below.length - 1] : FONT_STEPS[0];
}

/** "+": the next larger step; between steps, the smallest step above; the largest stays. */
export function largerFontStep(size: number): number {
  const above = FONT_STEPS.find((step) => step > size);
  return above ?? FONT_STEPS[FONT_STEPS.length - 1];
}
