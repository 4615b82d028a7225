// The bet history's reads of the market mirror: end dates and the live channel on mirror updates.
import { isSupabaseConfigured, supabase } from '../backend';

/** End dates of the given mirror rows; rows without one are left out; a failure gives none. */
export async function fetchMirrorEndDates(ids: readonly string[]): Promise<Map<string, string> | null> {
  const wanted = [...new Set(ids.map((id) => id.trim()).filter(Boolean))];
  if (wanted.length === 0 || !isSupabaseConfigured()) return new Map();
  try {
    const { data, error } = await supabase.from('market_events').select('id, end_date').in('id', wanted);
    if (error) {
      console.error('[Dashboard] ledger market end_date fetch', error.message);
      return null;
    }
    const dates = new Map<string, string>();
    for (const row of (data ?? []) as Record<string, unknown>[]) {
      const end = typeof row.end_date === 'string' ? row.end_date.trim() : '';
      if (end) dates.set(String(row.id), end);
    }
    return dates;
  } catch (error) {
    console.error('[Dashboard] ledger market end_date fetch', error);
    return null;
  }
}

export const ledgerChannelName = (memberId: string) => `market_events_trade_ledger_${memberId}`;

type RemovableChannel = Parameters<typeof supabase.removeChannel>[0];
// Removals still running, by channel name. The client hands back a still-joined channel of the same
// name instead of a new one, and adding a listener to that throws; so a channel is made only after
// the removal of its namesake has finished.
const removals = new Map<string, Promise<unknown>>();

function removeQuietly(channel: RemovableChannel): Promise<unknown> {
  try {
    return Promise.resolve(supabase.removeChannel(channel)).catch(() => undefined);
  } catch {
    return Promise.resolve();
  }
}

async function removeNamesakes(name: string): Promise<void> {
  await removals.get(name);
  const client = supabase as unknown as { getChannels?: () => { topic?: string }[] };
  const stale = (client.getChannels?.() ?? []).filter((channel) => channel.topic === `realtime:${name}`);
  await Promise.all(stale.map((channel) => removeQuietly(channel as RemovableChannel)));
}

/**
 * Listens to updates of mirror rows for one member and calls back with each updated row's id.
 * Answers the close operation; closing before the channel exists cancels it.
 */
export function subscribeToLedgerMirrorUpdates(memberId: string, onUpdate: (rowId: string) => void): () => void {
  const id = memberId.trim();
  if (!id || !isSupabaseConfigured()) return () => undefined;
  const name = ledgerChannelName(id);
  let closed = false;
  let channel: RemovableChannel | null = null;
  const opened = removeNamesakes(name).then(() => {
    if (closed) return;
    try {
      channel = supabase
        .channel(name)
        .on('postgres_changes', { event: 'UPDATE', schema: 'public', table: 'market_events' }, (payload: { new?: { id?: unknown } }) => {
          const rowId = payload?.new?.id;
          if (rowId !== undefined && rowId !== null) onUpdate(String(rowId));
        })
        .subscribe((status: string) => {
          if (status === 'CHANNEL_ERROR' || status === 'TIMED_OUT') console.warn('[Dashboard] trade ledger mirror channel', status);
        }) as RemovableChannel;
    } catch (error) {
      console.error('[Dashboard] trade ledger mirror channel', error);
    }
  });
  return () => {
    closed = true;
    const removal = opened.then(() => (channel ? removeQuietly(channel) : undefined));
    removals.set(name, removal);
    void removal.finally(() => {
      if (removals.get(name) === removal) removals.delete(name);
    });
  };
}
