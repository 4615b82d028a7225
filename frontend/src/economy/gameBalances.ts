// The member's balance row and its live channel.
import { isSupabaseConfigured, liveChannelName, supabase } from '../backend';
import { wholeZorva } from './currency';

export interface UserBalance {
  balance: number;
  total_earned: number;
  total_spent: number;
}

/** The member's balance row; null for a blank id, an unconfigured backend, a failed read or no row. */
export async function fetchUserBalance(userId: string | null | undefined): Promise<UserBalance | null> {
  try {
    return await readUserBalance(userId);
  } catch (error) {
    console.error('[gameBalances] fetchUserBalance', error instanceof Error ? error.message : error);
    return null;
  }
}

/**
 * The member's balance row as the backend has it now: null for a blank id, an unconfigured backend
 * or no row; a read that fails (no answer among them) fails with the backend's message.
 */
export async function readUserBalance(userId: string | null | undefined): Promise<UserBalance | null> {
  const id = typeof userId === 'string' ? userId.trim() : '';
  if (!id || !isSupabaseConfigured()) return null;
  const { data, error } = await supabase.from('game_balances').select('balance, total_earned, total_spent').eq('user_id', id).maybeSingle();
  if (error) throw new Error(error.message);
  if (!data) return null;
  const row = data as Record<string, unknown>;
  return {
    balance: wholeZorva(row.balance) ?? 0,
    total_earned: wholeZorva(row.total_earned) ?? 0,
    total_spent: wholeZorva(row.total_spent) ?? 0,
  };
}

export type BalanceChangeKind = 'INSERT' | 'UPDATE' | 'DELETE';

/** Opens a live channel on the member's balance row; answers the operation that closes it. */
export function subscribeToUserBalance(userId: string | null | undefined, onChange: (kind: BalanceChangeKind) => void): () => void {
  const id = typeof userId === 'string' ? userId.trim() : '';
  if (!id || !isSupabaseConfigured()) return () => undefined;
  try {
    const channel = supabase
      .channel(liveChannelName('game-balances', id))
      .on(
        'postgres_changes',
        { event: '*', schema: 'public', table: 'game_balances', filter: `user_id=eq.${id}` },
        (payload: { eventType?: string }) => {
          try {
            const kind = payload?.eventType;
            onChange(kind === 'INSERT' || kind === 'DELETE' ? kind : 'UPDATE');
          } catch (error) {
            console.error('[gameBalances] realtime handler', error);
          }
        },
      )
      .subscribe((status: string) => {
        if (status === 'CHANNEL_ERROR' || status === 'TIMED_OUT') console.warn('[gameBalances] realtime channel', status);
      });
    return () => {
      try {
        void Promise.resolve(supabase.removeChannel(channel)).catch(() => undefined);
      } catch {
        // Closing a channel that is already gone.
      }
    };
  } catch (error) {
    console.error('[gameBalances] subscribeToUserBalance failed', error);
    return () => undefined;
  }
}
