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
  onQuery: (_query: RecordedQuery): Answer => ({ data: [], error: null }),
  onRpc: (_call: RecordedRpc): Answer => ({ data: null, error: null }),
  reset() {
    this.configured = true;
    this.queries = [];
    this.rpcs = [];
    this.channels = [];
    this.removed = [];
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
  channel(name: string) {
    const entry = { name, binding: null as unknown, handler: (_: unknown) => undefined as void, status: (_: string) => undefined as void };
    hosted.channels.push(entry);
    const channel = {
      name,
      on(_kind: string, binding: unknown, handler: (payload: unknown) => void) {
        entry.binding = binding;
        entry.handler = handler;
        return channel;
      },
      subscribe(status: (s: string) => void) {
        entry.status = status;
        return channel;
      },
    };
    return channel;
  },
  removeChannel(channel: { name: string }) {
    hosted.removed.push(channel.name);
    return Promise.resolve('ok');
  },
};

export function liveChannelName(topic: string, scope?: string): string {
  const suffix = crypto.randomUUID();
  return scope === undefined ? `${topic}:${suffix}` : `${topic}:${scope}:${suffix}`;
}

export const supabaseModule = {
  supabase,
  isSupabaseConfigured: () => hosted.configured,
  liveChannelName,
};
