// An in-memory stand-in for the hosted client's table calls, enough for the workspace stores:
// select with eq/neq/gt/in filters, order, limit, single/maybeSingle; insert, update, upsert and
// delete with a returning select. No row rules: tests of ownership run against the stand-in.
import { createHash } from 'node:crypto';
import type { SupabaseClient } from '@supabase/supabase-js';

type Row = Record<string, unknown>;
interface Failure {
  code?: string;
  message: string;
}

interface TableOptions {
  unique?: string[][];
  defaults?: () => Row;
  /** Columns the backend computes from the row (generated columns). */
  computed?: Record<string, (row: Row) => unknown>;
  /** What the backend's row trigger does to a row being added (previous null) or changed. */
  trigger?: (row: Row, previous: Row | null) => void;
}

/** The documents table as the backend holds it: one row per member, product and path digest. */
export const DOCUMENTS_TABLE: TableOptions = {
  unique: [['user_id', 'product_id', 'path_digest']],
  computed: { path_digest: (row) => `\\x${createHash('sha256').update(String(row.relative_path), 'utf8').digest('hex')}` },
  // The text's version: 1 when added, one more on each change of the text, never the client's.
  trigger: (row, previous) => {
    if (!previous) row.content_version = 1;
    else row.content_version = Number(previous.content_version ?? 1) + (row.content !== previous.content ? 1 : 0);
  },
};

export interface FakeHostedClient {
  client: SupabaseClient;
  tables: Record<string, Row[]>;
  /** The next call on the table answers this error instead. */
  failNext(table: string, failure: Failure, operation?: string): void;
  calls: { table: string; operation: string; filters: [string, string, unknown][] }[];
}

let counter = 0;
const newId = () => `00000000-0000-4000-8000-${String(++counter).padStart(12, '0')}`;

/** `maxRows` caps every answer as the backend's row limit does (unset: no cap). */
export function createFakeHostedClient(options: Record<string, TableOptions> = {}, maxRows?: number): FakeHostedClient {
  const tables: Record<string, Row[]> = {};
  const failures: { table: string; operation?: string; failure: Failure }[] = [];
  const calls: FakeHostedClient['calls'] = [];
  const rowsOf = (table: string) => (tables[table] ??= []);

  function from(table: string) {
    let operation = 'select';
    let columns: string[] | null = null;
    let returning = false;
    let values: Row | Row[] | null = null;
    let conflict: string[] = [];
    let ignoreDuplicates = false;
    const filters: [string, string, unknown][] = [];
    const orders: [string, boolean][] = [];
    let limit: number | null = null;
    let offset = 0;
    let mode: 'many' | 'single' | 'maybe' = 'many';

    const valueOf = (row: Row, column: string) => {
      const compute = options[table]?.computed?.[column];
      return compute ? compute(row) : row[column];
    };
    const matches = (row: Row) =>
      filters.every(([column, op, value]) => {
        const cell = valueOf(row, column);
        if (op === 'eq') return String(cell) === String(value);
        if (op === 'neq') return String(cell) !== String(value);
        if (op === 'in') return (value as unknown[]).map(String).includes(String(cell));
        if (op === 'gt') return String(cell) > String(value);
        return false;
      });
    const project = (row: Row): Row => {
      if (!columns) return { ...row };
      const out: Row = {};
      for (const c of columns) out[c] = row[c];
      return out;
    };
    const uniqueClash = (candidate: Row, except?: Row) => {
      for (const key of options[table]?.unique ?? []) {
        const clash = rowsOf(table).find((row) => row !== except && key.every((c) => String(valueOf(row, c)) === String(valueOf(candidate, c))));
        if (clash) return clash;
      }
      return undefined;
    };

    function run(): { data: unknown; error: Failure | null } {
      calls.push({ table, operation, filters: [...filters] });
      const failureAt = failures.findIndex((f) => f.table === table && (!f.operation || f.operation === operation));
      if (failureAt >= 0) return { data: null, error: failures.splice(failureAt, 1)[0].failure };
      let result: Row[] = [];
      const now = new Date().toISOString();
      if (operation === 'select') {
        result = rowsOf(table).filter(matches);
      } else if (operation === 'insert' || operation === 'upsert') {
        for (const value of Array.isArray(values) ? values : [values as Row]) {
          const row: Row = { id: newId(), created_at: now, updated_at: now, ...(options[table]?.defaults?.() ?? {}), ...value };
          const existing = operation === 'upsert' ? rowsOf(table).find((r) => conflict.every((c) => String(valueOf(r, c)) === String(valueOf(row, c)))) : undefined;
          if (existing) {
            if (ignoreDuplicates) continue;
            const next = { ...existing, ...value };
            options[table]?.trigger?.(next, existing);
            Object.assign(existing, next);
            result.push(existing);
            continue;
          }
          options[table]?.trigger?.(row, null);
          if (uniqueClash(row)) return { data: null, error: { code: '23505', message: `duplicate key value violates unique constraint on ${table}` } };
          rowsOf(table).push(row);
          result.push(row);
        }
      } else if (operation === 'update') {
        for (const row of rowsOf(table).filter(matches)) {
          const next = { ...row, ...(values as Row) };
          options[table]?.trigger?.(next, row);
          if (uniqueClash(next, row)) return { data: null, error: { code: '23505', message: `duplicate key value violates unique constraint on ${table}` } };
          Object.assign(row, next);
          result.push(row);
        }
      } else if (operation === 'delete') {
        result = rowsOf(table).filter(matches);
        tables[table] = rowsOf(table).filter((row) => !matches(row));
      }
      for (const [column, ascending] of [...orders].reverse()) {
        result = [...result].sort((a, b) => {
          const x = a[column] as string | number;
          const y = b[column] as string | number;
          return (x < y ? -1 : x > y ? 1 : 0) * (ascending ? 1 : -1);
        });
      }
      if (offset > 0) result = result.slice(offset);
      if (limit !== null) result = result.slice(0, limit);
      if (maxRows !== undefined && operation === 'select') result = result.slice(0, maxRows);
      const data = operation === 'select' || returning ? result.map(project) : null;
      if (mode === 'single' || mode === 'maybe') {
        const list = (data ?? []) as Row[];
        if (list.length > 1) return { data: null, error: { code: 'PGRST116', message: 'JSON object requested, multiple (or no) rows returned' } };
        if (list.length === 0 && mode === 'single') return { data: null, error: { code: 'PGRST116', message: 'JSON object requested, multiple (or no) rows returned' } };
        return { data: list[0] ?? null, error: null };
      }
      return { data, error: null };
    }

    const builder = {
      select(list = '*') {
        if (operation === 'select') columns = list === '*' ? null : list.split(',').map((c) => c.trim());
        else {
          returning = true;
          columns = list === '*' ? null : list.split(',').map((c) => c.trim());
        }
        return builder;
      },
      insert(value: Row | Row[]) {
        operation = 'insert';
        values = value;
        return builder;
      },
      upsert(value: Row | Row[], opts: { onConflict?: string; ignoreDuplicates?: boolean } = {}) {
        operation = 'upsert';
        values = value;
        ignoreDuplicates = opts.ignoreDuplicates === true;
        conflict = (opts.onConflict ?? 'id').split(',').map((c) => c.trim());
        return builder;
      },
      update(value: Row) {
        operation = 'update';
        values = value;
        return builder;
      },
      delete() {
        operation = 'delete';
        return builder;
      },
      eq(column: string, value: unknown) {
        filters.push([column, 'eq', value]);
        return builder;
      },
      neq(column: string, value: unknown) {
        filters.push([column, 'neq', value]);
        return builder;
      },
      gt(column: string, value: unknown) {
        filters.push([column, 'gt', value]);
        return builder;
      },
      in(column: string, value: unknown[]) {
        filters.push([column, 'in', value]);
        return builder;
      },
      order(column: string, opts: { ascending?: boolean } = {}) {
        orders.push([column, opts.ascending !== false]);
        return builder;
      },
      limit(n: number) {
        limit = n;
        return builder;
      },
      range(from: number, to: number) {
        offset = from;
        limit = to - from + 1;
        return builder;
      },
      single() {
        mode = 'single';
        return builder;
      },
      maybeSingle() {
        mode = 'maybe';
        return builder;
      },
      then<T>(resolve: (value: { data: unknown; error: Failure | null }) => T, reject?: (reason: unknown) => T) {
        return Promise.resolve().then(run).then(resolve, reject);
      },
    };
    return builder;
  }

  return {
    client: { from } as unknown as SupabaseClient,
    tables,
    calls,
    failNext(table, failure, operation) {
      failures.push({ table, operation, failure });
    },
  };
}
