import { fetchUserBalance as readUserBalance } from './gameBalances';

/** Liquid balance of a member in the header's form: 0 when the row is missing or cannot be read. */
export async function fetchUserBalance(userId: string | null | undefined): Promise<number> {
  const row = await readUserBalance(userId);
  return row ? Math.max(0, row.balance) : 0;
}
