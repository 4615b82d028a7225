// A hosted client for tests: records every query and rpc and answers them from handlers set by the test.
export interface RecordedQuery {
  table: string;
  columns: string;
  filters: [string, string, unknown][];
  order: [string, boolean] | null;
  limit: number | null;
  single: boolean;
}

export interface RecordedRpc {
  name: string;
  args: Record<string, unknown> | undefined;
}

type Answer = { data: unknown; error: { message: string } | null };

export const hosted = {
  configured: true,
  queries: [] as RecordedQuery[],
  rpcs: [] as RecordedRpc[],
  channels: [] as { name: string; binding: unknown; handler: (payload: unknown) => void; status: (s: string) => void }[],
  removed: [] as string[],
  invocations: [] as { name: string; body: unknown }[],
  onInvoke: (_call: { name: string; body: unknown }): { data: unknown; error: unknown } => ({ data: null, error: null }),
  onQuery: (_query: RecordedQuery): Answer => ({ data: [], error: null }),
  onRpc: (_call: RecordedRpc): Answer => ({ data: null, error: null }),
  reset() {
    this.configured = true;
    this.queries = [];
    this.rpcs = [];
    this.channels = [];
    this.removed = [];
    this.invocations = [];
    this.onInvoke = () => ({ data: null, error: null });
    live.length = 0;
    this.onQuery = () => ({ data: [], error: null });
    this.onRpc = () => ({ data: null, error: null });
  },
};

function builder(table: string) {
  const query: RecordedQuery = { table, columns: '', filters: [], order: null, limit: null, single: false };
  const run = () => {
    hosted.queries.push(query);
    return Promise.resolve(hosted.onQuery(query));
  };
  const chain = {
    select(columns: string) {
      query.columns = columns;
      return chain;
    },
    eq(column: string, value: unknown) {
      query.filters.push(['eq', column, value]);
      return chain;
    },
    in(column: string, values: unknown[]) {
      query.filters.push(['in', column, values]);
      return chain;
    },
    order(column: string, options?: { ascending?: boolean }) {
      query.order = [column, options?.ascending !== false];
      return chain;
    },
    limit(count: number) {
      query.limit = count;
      return chain;
    },
    maybeSingle() {
      query.single = true;
      return run();
    },
    then<T>(resolve: (answer: Answer) => T, reject?: (error: unknown) => T) {
      return run().then(resolve, reject);
    },
  };
  return chain;
}

export const supabase = {
  from: (table: string) => builder(table),
  rpc(name: string, args?: Record<string, unknown>) {
    const call = { name, args };
    hosted.rpcs.push(call);
    return Promise.resolve(hosted.onRpc(call));
  },
  // Like the real client: a name still held answers the existing channel, which refuses new
  // listeners once subscribed.
  channel(name: string) {
    const held = live.find((channel) => channel.name === name);
    if (held) return held;
    const entry = { name, binding: null as unknown, handler: (_: unknown) => undefined as void, status: (_: string) => undefined as void };
    hosted.channels.push(entry);
    let subscribed = false;
    const channel = {
      name,
      topic: `realtime:${name}`,
      on(_kind: string, binding: unknown, handler: (payload: unknown) => void) {
        if (subscribed) throw new Error(`cannot add \`postgres_changes\` callbacks for realtime:${name} after \`subscribe()\`.`);
        entry.binding = binding;
        entry.handler = handler;
        return channel;
      },
      subscribe(status?: (s: string) => void) {
        subscribed = true;
        if (status) entry.status = status;
        return channel;
      },
    };
    live.push(channel);
    return channel;
  },
  getChannels() {
    return [...live];
  },
  removeChannel(channel: { name: string }) {
    hosted.removed.push(channel.name);
    // The channel leaves the client only once the server has answered the leave, a moment later.
    return new Promise<string>((resolve) =>
      setTimeout(() => {
        const index = live.indexOf(channel as (typeof live)[number]);
        if (index >= 0) live.splice(index, 1);
        resolve('ok');
      }, 5),
    );
  },
  functions: {
    invoke(name: string, options?: { body?: unknown }) {
      hosted.invocations.push({ name, body: options?.body });
      return Promise.resolve(hosted.onInvoke({ name, body: options?.body }));
    },
  },
};

const live: { name: string; topic: string; on: (...args: never[]) => unknown; subscribe: (...args: never[]) => unknown }[] = [];

/** The channels the fake client still holds, as the real client's list. */
export const liveChannels = () => live.map((channel) => channel.name);

export function liveChannelName(topic: string, scope?: string): string {
  const suffix = crypto.randomUUID();
  return scope === undefined ? `${topic}:${suffix}` : `${topic}:${scope}:${suffix}`;
}

export const supabaseModule = {
  supabase,
  isSupabaseConfigured: () => hosted.configured,
  liveChannelName,
};

/**
 * Answers the leaderboard's member reads from a list already in board order (best first):
 * each page read its ranks, the standing read the count and the given member's place.
 */
export function serveDeskBoard(rows: Record<string, unknown>[], memberId: string | null = null, otherRpc?: (call: RecordedRpc) => Answer) {
  hosted.onRpc = (call) => {
    if (call.name === 'get_global_desk_internal_rows') {
      const offset = Number(call.args?.p_offset ?? 0);
      return { data: rows.slice(offset, offset + Number(call.args?.p_limit ?? 100)), error: null };
    }
    if (call.name === 'get_global_desk_standing') {
      const at = rows.findIndex((row) => row.user_id === memberId);
      return { data: { member_count: rows.length, member_rank: at < 0 ? null : at + 1, total_profit: at < 0 ? null : rows[at].total_profit }, error: null };
    }
    return otherRpc ? otherRpc(call) : { data: null, error: null };
  };
}
