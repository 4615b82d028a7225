// The in-app currency: whole units, read from the backend as numbers or numeric texts.

/** A number, or a text that is wholly a number, floored; null for anything else. */
export function wholeZorva(value: unknown): number | null {
  let parsed: number;
  if (typeof value === 'number') parsed = value;
  else if (typeof value === 'bigint') parsed = Number(value);
  else if (typeof value === 'string' && value.trim() !== '') parsed = Number(value.trim());
  else return null;
  return Number.isFinite(parsed) ? Math.floor(parsed) : null;
}

const grouped = (whole: number) => whole.toLocaleString('en-US', { maximumFractionDigits: 0 });

/** "$12,345"; "—" when the value is not a finite amount. */
export function formatZorvaDollars(value: unknown): string {
  const whole = wholeZorva(value);
  return whole === null ? '—' : `$${grouped(whole)}`;
}

/** "12,345 ZORVA"; "—" when the value is not a finite amount. */
export function formatZorvaAmount(value: unknown): string {
  const whole = wholeZorva(value);
  return whole === null ? '—' : `${grouped(whole)} ZORVA`;
}
