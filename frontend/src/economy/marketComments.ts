// Members' comments on a market's event (the "war log"), read directly and written through the procedure.
import { isSupabaseConfigured, supabase } from '../backend';

export interface MarketComment {
  source: 'gamma' | 'zorva';
  id: string;
  body: string;
  createdAt: string | null;
  authorLabel: string;
  avatarUrl: string | null;
}

export const COMMENT_MAX_LENGTH = 2000;

const text = (value: unknown) => (typeof value === 'string' ? value.trim() : '');
// Only web addresses are shown as pictures: a data: or javascript: address from another member is not.
const webAddress = (value: unknown) => {
  const address = text(value);
  return /^https?:\/\//i.test(address) ? address : null;
};

export async function fetchMarketComments(eventId: unknown, limit = 80): Promise<MarketComment[]> {
  const id = text(eventId);
  if (!id || !isSupabaseConfigured()) return [];
  const count = Math.min(200, Math.max(1, Math.floor(Number(limit) || 1)));
  try {
    const { data, error } = await supabase
      .from('poly_terminal_event_comments')
      .select('id, body, created_at, users(display_name, username, avatar_url)')
      .eq('gamma_event_external_id', id)
      .order('created_at', { ascending: true })
      .limit(count);
    if (error) {
      console.error('[polyTerminalEventComments] fetch', error.message);
      return [];
    }
    return ((data ?? []) as Record<string, unknown>[]).map((row) => {
      const author = (Array.isArray(row.users) ? row.users[0] : row.users) as Record<string, unknown> | null | undefined;
      return {
        source: 'zorva' as const,
        id: String(row.id ?? ''),
        body: typeof row.body === 'string' ? row.body : '',
        createdAt: row.created_at === null || row.created_at === undefined ? null : String(row.created_at),
        authorLabel: text(author?.username) || text(author?.display_name) || 'Trader',
        avatarUrl: webAddress(author?.avatar_url),
      };
    });
  } catch (error) {
    console.error('[polyTerminalEventComments] fetch', error);
    return [];
  }
}

export async function postMarketComment(eventId: unknown, body: unknown): Promise<void> {
  if (!isSupabaseConfigured()) throw new Error('Supabase is not configured.');
  const id = text(eventId);
  const trimmed = text(body);
  if (!id) throw new Error('Missing event.');
  if (trimmed.length < 1 || trimmed.length > COMMENT_MAX_LENGTH) throw new Error('Comment must be 1–2000 characters.');
  const { error } = await supabase.rpc('post_poly_terminal_event_comment', { p_gamma_event_external_id: id, p_body: trimmed });
  if (error) throw new Error(error.message || 'Could not post comment.');
}
