// /realtime/v1/websocket: the channel protocol the client speaks, with
// postgres_changes streamed from a wal2json slot for the tables of the
// supabase_realtime publication. A change reaches a subscriber only when the
// binding's filter matches and the subscriber may read the row, and carries only
// the columns the subscriber may select.
import crypto from 'node:crypto';
import pg from 'pg';
import { WebSocketServer } from 'ws';
import { asCaller } from './caller.mjs';
import { originAllowed } from './http.mjs';

const identifier = /^[A-Za-z_][A-Za-z0-9_]{0,62}$/;
const filterOps = new Set(['eq', 'neq', 'lt', 'lte', 'gt', 'gte', 'in']);
const actions = { I: 'INSERT', U: 'UPDATE', D: 'DELETE' };
// The API roles a look at a changed row may take (a verified token carries one of them).
const apiRoles = new Set(['anon', 'authenticated', 'service_role']);
// Bindings one connection, and one member over all its connections, may hold: far above what a
// page joins, low enough that one member cannot slow every other member's delivery.
const bindingLimits = { perConnection: 100, perMember: 200 };

// wal2json writes the SQL type names; the client expects the internal ones.
const typeNames = {
  integer: 'int4', smallint: 'int2', bigint: 'int8', boolean: 'bool', real: 'float4',
  'double precision': 'float8', 'timestamp with time zone': 'timestamptz',
  'timestamp without time zone': 'timestamp', 'time with time zone': 'timetz',
  'time without time zone': 'time', 'character varying': 'varchar', character: 'bpchar',
};

function clientType(type) {
  const base = type.replace(/\(.*\)/, '').trim();
  if (base.endsWith('[]')) return `_${clientType(base.slice(0, -2))}`;
  return typeNames[base] || base;
}

function timestampText(value) {
  if (typeof value !== 'string') return value;
  let text = value.replace(' ', 'T');
  if (/[+-]\d\d$/.test(text)) text += ':00';
  return text;
}

function cellValue(type, value) {
  if (value === null || value === undefined) return null;
  const t = clientType(type);
  if (t === 'timestamptz' || t === 'timestamp') return timestampText(value);
  return value;
}

function quoteIdent(name) {
  return `"${name.replace(/"/g, '""')}"`;
}

export function parseFilter(text) {
  if (text === undefined || text === null || text === '') return null;
  const match = /^([A-Za-z_][A-Za-z0-9_]*)=([a-z]+)\.(.*)$/s.exec(String(text));
  if (!match || !filterOps.has(match[2])) throw new Error(`Invalid filter: ${text}`);
  const [, column, op, raw] = match;
  let value = raw;
  if (op === 'in') {
    const inner = /^\((.*)\)$/s.exec(raw);
    if (!inner) throw new Error(`Invalid filter: ${text}`);
    value = inner[1].split(',').map((v) => v.trim().replace(/^"(.*)"$/, '$1'));
  }
  return { column, op, value };
}

function compare(left, right) {
  const a = Number(left);
  const b = Number(right);
  if (left !== '' && right !== '' && !Number.isNaN(a) && !Number.isNaN(b)) return a - b;
  const x = String(left);
  const y = String(right);
  return x < y ? -1 : x > y ? 1 : 0;
}

export function filterMatches(filter, record) {
  if (!filter) return true;
  if (!record || !(filter.column in record)) return false;
  const value = record[filter.column];
  if (value === null) return false;
  const text = typeof value === 'string' ? value : String(value);
  switch (filter.op) {
    case 'eq': return text === filter.value;
    case 'neq': return text !== filter.value;
    case 'lt': return compare(text, filter.value) < 0;
    case 'lte': return compare(text, filter.value) <= 0;
    case 'gt': return compare(text, filter.value) > 0;
    case 'gte': return compare(text, filter.value) >= 0;
    case 'in': return filter.value.includes(text);
    default: return false;
  }
}

export function createRealtime({ pool, connection, tokens, apiKeys }) {
  const sockets = new Set();
  const wss = new WebSocketServer({ noServer: true, maxPayload: 1024 * 1024 });
  let published = new Set();
  let publishedAt = 0;
  let closed = false;

  function encode(socket, message) {
    if (socket.vsn === '2.0.0') {
      return JSON.stringify([message.join_ref ?? null, message.ref ?? null, message.topic, message.event, message.payload]);
    }
    return JSON.stringify(message);
  }

  function decode(socket, text) {
    const value = JSON.parse(text);
    if (Array.isArray(value)) {
      const [join_ref, ref, topic, event, payload] = value;
      return { join_ref, ref, topic, event, payload };
    }
    return value;
  }

  function send(socket, message) {
    if (socket.ws.readyState === socket.ws.OPEN) socket.ws.send(encode(socket, message));
  }

  function reply(socket, message, status, response = {}) {
    send(socket, { join_ref: message.join_ref, ref: message.ref, topic: message.topic, event: 'phx_reply', payload: { status, response } });
  }

  async function claimsFor(token) {
    const claims = await tokens.verify(token);
    return claims || null;
  }

  // Whether the caller may select the column, asked as the caller: a filter on a
  // column it may not read would tell it the column's values.
  async function mayFilterOn(claims, schema, table, column) {
    try {
      return await asCaller(pool, claims, async (client) => {
        const { rows } = await client.query(
          `select exists (
             select 1 from pg_attribute a
              where a.attrelid = to_regclass($1) and a.attname = $2 and a.attnum > 0 and not a.attisdropped
                and has_column_privilege(a.attrelid, a.attnum, 'SELECT')) as allowed`,
          [`${quoteIdent(schema)}.${quoteIdent(table)}`, column],
        );
        return rows[0].allowed;
      });
    } catch {
      return false;
    }
  }

  // Why a join that brings `count` bindings on `topic` is refused, or null. A join again on the
  // same topic replaces that channel's bindings.
  function overLimit(socket, topic, claims, count) {
    const held = (state) => [...state.channels].filter(([name]) => state !== socket || name !== topic);
    const onSocket = held(socket).reduce((sum, [, channel]) => sum + channel.bindings.length, 0);
    if (onSocket + count > bindingLimits.perConnection) {
      return `Too many postgres_changes bindings on this connection (at most ${bindingLimits.perConnection})`;
    }
    const member = claims.sub;
    if (!member) return null;
    let ofMember = 0;
    for (const state of sockets) {
      for (const [, channel] of held(state)) if (channel.claims.sub === member) ofMember += channel.bindings.length;
    }
    if (ofMember + count > bindingLimits.perMember) {
      return `Too many postgres_changes bindings for this member (at most ${bindingLimits.perMember})`;
    }
    return null;
  }

  async function join(socket, message) {
    const payload = message.payload || {};
    const config = payload.config || {};
    const token = payload.access_token || socket.apiKey;
    const claims = await claimsFor(token);
    if (!claims) return reply(socket, message, 'error', { reason: 'Invalid token' });
    const bindings = [];
    const echoed = [];
    for (const binding of Array.isArray(config.postgres_changes) ? config.postgres_changes : []) {
      const event = String(binding.event || '*').toUpperCase();
      const schema = binding.schema || 'public';
      const table = binding.table;
      if (!['*', 'INSERT', 'UPDATE', 'DELETE'].includes(event) || !identifier.test(schema) || (table !== undefined && table !== '*' && !identifier.test(table))) {
        return reply(socket, message, 'error', { reason: 'Invalid postgres_changes binding' });
      }
      let filter;
      try {
        filter = parseFilter(binding.filter);
      } catch (error) {
        return reply(socket, message, 'error', { reason: error.message });
      }
      const named = table !== undefined && table !== '*';
      if (filter && named && !(await mayFilterOn(claims, schema, table, filter.column))) {
        return reply(socket, message, 'error', {
          reason: `Unable to subscribe to changes with given parameters: column ${filter.column} of ${schema}.${table} does not exist or may not be read`,
        });
      }
      const id = crypto.randomInt(1, 2 ** 31);
      bindings.push({ id, event, schema, table: table === '*' ? undefined : table, filter });
      echoed.push({ id, event: binding.event, schema: binding.schema, table: binding.table, ...(binding.filter !== undefined ? { filter: binding.filter } : {}) });
    }
    const over = overLimit(socket, message.topic, claims, bindings.length);
    if (over) return reply(socket, message, 'error', { reason: over });
    socket.channels.set(message.topic, { joinRef: message.join_ref ?? message.ref, claims, bindings });
    bindingsChanged();
    reply(socket, message, 'ok', { postgres_changes: echoed });
    if (bindings.length) {
      send(socket, {
        join_ref: message.join_ref, ref: null, topic: message.topic, event: 'system',
        payload: { status: 'ok', message: 'Subscribed to PostgreSQL', extension: 'postgres_changes', channel: message.topic.replace(/^realtime:/, '') },
      });
    }
  }

  async function onMessage(socket, text) {
    let message;
    try {
      message = decode(socket, text);
    } catch {
      return;
    }
    if (!message || typeof message.topic !== 'string') return;
    if (message.topic === 'phoenix' && message.event === 'heartbeat') return reply(socket, message, 'ok');
    const channel = socket.channels.get(message.topic);
    switch (message.event) {
      case 'phx_join':
        return join(socket, message);
      case 'phx_leave':
        socket.channels.delete(message.topic);
        bindingsChanged();
        reply(socket, message, 'ok');
        return send(socket, { join_ref: message.join_ref, ref: null, topic: message.topic, event: 'phx_close', payload: {} });
      case 'access_token': {
        if (!channel) return;
        const claims = await claimsFor(message.payload?.access_token);
        if (claims) channel.claims = claims;
        return;
      }
      default:
        // Broadcast and presence are not used by the page; acknowledge them.
        if (channel && message.ref) reply(socket, message, 'ok');
    }
  }

  function upgrade(req, socket, head, url) {
    const apiKey = url.searchParams.get('apikey');
    const origin = req.headers.origin;
    if (!apiKeys.includes(apiKey) || (origin !== undefined && !originAllowed(origin))) {
      socket.write('HTTP/1.1 401 Unauthorized\r\nConnection: close\r\n\r\n');
      socket.destroy();
      return;
    }
    wss.handleUpgrade(req, socket, head, (ws) => {
      const state = { ws, vsn: url.searchParams.get('vsn') || '1.0.0', apiKey, channels: new Map() };
      sockets.add(state);
      ws.on('message', (data) => onMessage(state, data.toString()).catch(() => {}));
      const gone = () => {
        sockets.delete(state);
        bindingsChanged();
      };
      ws.on('close', gone);
      ws.on('error', gone);
    });
  }

  async function refreshPublication() {
    const asked = Date.now();
    const { rows } = await pool.query("select schemaname, tablename from pg_publication_tables where pubname = 'supabase_realtime'");
    published = new Set(rows.map((r) => `${r.schemaname}.${r.tablename}`));
    publishedAt = asked;
  }

  // Looks at changed rows take connections of their own, kept open: the first change after a quiet
  // spell should not wait for a new connection's sign-in.
  const lookConnections = 4;
  const lookPool = new pg.Pool({ ...connection, max: lookConnections, idleTimeoutMillis: 0 });
  lookPool.on('error', () => {});
  // Look connections that hold the looks function.
  const readyClients = new WeakSet();

  // Changes judged for all their subscribers in one round trip. Each item is one change for one
  // caller: the table, the writer's transaction (wal2json's 32-bit xid, or null), the look (a key of
  // p_looks), the change's values and the caller's role and claims. Whether every writer's
  // transaction is in the snapshot yet comes first (the epoch is the snapshot's, one less for an xid
  // from before its wraparound): a commit reaches the stream a moment before other sessions see it,
  // and until then only that is answered, unless p_anyway. Then, for each item, as its caller:
  // whether the look finds the row, and the columns the role may select. A look that fails (no
  // privilege on the key, say) finds nothing. The role and claims are the statement's own: its
  // transaction ends with it.
  const looksFunction = `create or replace function pg_temp.realtime_looks(p_looks jsonb, p_items jsonb, p_anyway boolean)
    returns table (visible boolean, readable boolean, columns text[]) language plpgsql as $f$
    declare
      v_item jsonb;
      v_role text;
      v_key text;
      v_known jsonb := '{}';
      v_caller text;
    begin
      if not p_anyway then
        select coalesce(bool_and(coalesce(pg_visible_in_snapshot(((((pg_snapshot_xmax(s)::text::bigint >> 32)
                 - case when x.xid > (pg_snapshot_xmax(s)::text::bigint & 4294967295) then 1 else 0 end) << 32)
                 | x.xid)::text::xid8, s), true)), true)
          into visible
          from pg_current_snapshot() s,
               (select distinct (i ->> 'xid')::bigint as xid from jsonb_array_elements(p_items) i where i ->> 'xid' is not null) x;
        if not visible then
          return next;
          return;
        end if;
      end if;
      visible := true;
      for v_item in select value from jsonb_array_elements(p_items) loop
        v_role := v_item ->> 'role';
        if v_caller is distinct from v_role || (v_item ->> 'claims') then
          v_caller := v_role || (v_item ->> 'claims');
          perform set_config('role', v_role, true), set_config('request.jwt.claims', v_item ->> 'claims', true);
        end if;
        v_key := (v_item ->> 'relation') || ' ' || v_role;
        if not v_known ? v_key then
          v_known := v_known || jsonb_build_object(v_key, to_jsonb(array(
            select a.attname::text from pg_attribute a
             where a.attrelid = to_regclass(v_item ->> 'relation') and a.attnum > 0 and not a.attisdropped
               and has_column_privilege(a.attrelid, a.attnum, 'SELECT'))));
        end if;
        begin
          execute p_looks ->> (v_item ->> 'look') into readable
            using array(select jsonb_array_elements_text(v_item -> 'values'));
        exception when others then
          readable := false;
        end;
        columns := case when readable then array(select jsonb_array_elements_text(v_known -> v_key)) end;
        return next;
      end loop;
    end
    $f$`;

  // What decides whether a role may read a row of a table: whether row security applies to it,
  // the USING expressions of the select policies for it (either kind), and whether a delete's old
  // row carries every column (replica identity full). Looked up again after a second.
  const rowRules = new Map();
  async function rowRule(relation, role) {
    const key = `${relation} ${role}`;
    const cached = rowRules.get(key);
    if (cached && Date.now() - cached.at < 1000) return cached.value;
    const { rows } = await pool.query(
      `select c.relrowsecurity and not r.rolbypassrls as applies, c.relreplident = 'f' as full_identity,
              array(select coalesce(p.qual, 'false') from pg_policies p
                     where p.schemaname = n.nspname and p.tablename = c.relname and p.cmd in ('SELECT', 'ALL')
                       and p.permissive = 'PERMISSIVE' and p.roles && array[$2, 'public']::name[]) as permissive,
              array(select coalesce(p.qual, 'false') from pg_policies p
                     where p.schemaname = n.nspname and p.tablename = c.relname and p.cmd in ('SELECT', 'ALL')
                       and p.permissive = 'RESTRICTIVE' and p.roles && array[$2, 'public']::name[]) as restrictive
         from pg_class c join pg_namespace n on n.oid = c.relnamespace, pg_roles r
        where c.oid = to_regclass($1) and r.rolname = $2`,
      [relation, role],
    );
    const found = rows[0];
    let condition = 'false';
    if (found && !found.applies) condition = 'true';
    else if (found?.permissive.length) {
      condition = [found.permissive.map((q) => `(${q})`).join(' or '), ...found.restrictive.map((q) => `(${q})`)]
        .map((part) => `(${part})`)
        .join(' and ');
    }
    const value = { condition, fullIdentity: Boolean(found?.full_identity) };
    rowRules.set(key, { at: Date.now(), value });
    return value;
  }

  // The look at a change, asked as a subscriber of the role, with the change's values as $1. A
  // deleted row can no longer be read, so the table's select policies for the role are asked of its
  // old row instead: a delete reaches only those who could read the row (with replica identity
  // full; otherwise only where the policies need nothing but the key). Otherwise the row is looked
  // up by its key, each value cast to the key column's type.
  function lookText(change, relation, rule) {
    if (change.type === 'DELETE') {
      return `select exists (select 1 from jsonb_populate_record(null::${relation}, ($1)[1]::jsonb) as ${quoteIdent(change.table)}
                where ${rule.condition})`;
    }
    const conditions = change.pk.map((key, i) => `${quoteIdent(key.name)} = (($1)[${i + 1}])::${key.type}`).join(' and ');
    return `select exists (select 1 from ${relation} where ${conditions})`;
  }

  // What each subscriber (by claims) may see of each change, asked as that subscriber, all in one
  // call: the columns it may select (as a select through PostgREST would answer), or null when it
  // may not read the row. A deleted row can no longer be read; like the hosted service, its key is
  // sent, when the subscriber may select the key. jobs are { change, claimsList }; answers, for each
  // job, a Map from each of its claims to the columns.
  async function visibleColumns(jobs) {
    const answers = jobs.map(({ claimsList }) => new Map(claimsList.map((claims) => [claims, null])));
    const looks = {};
    const items = [];
    const itemOf = [];
    for (const [j, { change, claimsList }] of jobs.entries()) {
      if (!change.pk.length) continue;
      const relation = `${quoteIdent(change.schema)}.${quoteIdent(change.table)}`;
      const values = change.type === 'DELETE'
        ? [JSON.stringify(change.old)]
        : change.pk.map((key) => {
          const value = change.record[key.name];
          return value === null || value === undefined ? null : String(value);
        });
      const xid = change.type !== 'DELETE' && Number.isSafeInteger(change.xid) && change.xid > 0 ? change.xid : null;
      const lookOf = new Map();
      for (const claims of claimsList) {
        const role = apiRoles.has(claims?.role) ? claims.role : 'anon';
        if (!lookOf.has(role)) {
          let rule = null;
          if (change.type === 'DELETE') {
            try {
              rule = await rowRule(relation, role);
              change.fullIdentity = rule.fullIdentity;
            } catch {
              lookOf.set(role, null);
              continue;
            }
          }
          const text = lookText(change, relation, rule);
          const key = crypto.createHash('sha256').update(text).digest('hex').slice(0, 24);
          looks[key] = text;
          lookOf.set(role, key);
        }
        const look = lookOf.get(role);
        if (!look) continue;
        items.push({ relation, xid, look, values, role, claims: JSON.stringify(claims || { role: 'anon' }) });
        itemOf.push({ job: j, claims, change });
      }
    }
    if (!items.length) return answers;
    // A large fan-out is shared out over the look connections.
    const parts = Math.min(lookConnections, Math.ceil(items.length / 1000));
    const size = Math.ceil(items.length / parts);
    const answered = await Promise.all(Array.from({ length: parts }, (_, p) => askLooks(looks, items.slice(p * size, (p + 1) * size))));
    answered.flat().forEach(({ readable, columns }, i) => {
      if (!readable) return;
      const { job, claims, change } = itemOf[i];
      const names = new Set(columns);
      if (change.type === 'DELETE' && !change.pk.every((key) => names.has(key.name))) return;
      answers[job].set(claims, names);
    });
    return answers;
  }

  // The looks function's answer for the items, one row each; none readable when it fails.
  async function askLooks(looks, items) {
    const nothing = items.map(() => ({ readable: false }));
    let client;
    try {
      client = await lookPool.connect();
    } catch {
      return nothing;
    }
    let broken;
    try {
      if (!readyClients.has(client)) {
        await client.query(looksFunction);
        readyClients.add(client);
      }
      const payload = JSON.stringify(items);
      const deadline = Date.now() + 2000;
      for (;;) {
        const { rows } = await client.query({
          name: 'realtime_looks',
          text: 'select visible, readable, columns from pg_temp.realtime_looks($1, $2, $3)',
          values: [looks, payload, Date.now() > deadline],
        });
        if (rows[0]?.visible !== false) return rows;
        await new Promise((resolve) => setImmediate(resolve));
      }
    } catch (error) {
      // A table gone, say: nothing to see. A connection that failed (no SQLSTATE) is not reused.
      if (!error.code) broken = error;
      return nothing;
    } finally {
      client.release(broken);
    }
  }

  function only(columns, record) {
    return Object.fromEntries(Object.entries(record).filter(([name]) => columns.has(name)));
  }

  // The bindings by table, and the ones with an eq filter by column and value, so that a change
  // finds its subscribers without a pass over every channel. Made again after a join or a leave.
  let bindingIndex = null;
  function bindingsChanged() {
    bindingIndex = null;
  }
  function indexOfBindings() {
    if (bindingIndex) return bindingIndex;
    bindingIndex = new Map();
    for (const socket of sockets) {
      for (const [topic, channel] of socket.channels) {
        for (const binding of channel.bindings) {
          const key = `${binding.schema}.${binding.table ?? '*'}`;
          if (!bindingIndex.has(key)) bindingIndex.set(key, { all: [], eq: new Map() });
          const entry = bindingIndex.get(key);
          const held = { socket, topic, channel, binding };
          if (binding.filter?.op === 'eq') {
            const { column, value } = binding.filter;
            if (!entry.eq.has(column)) entry.eq.set(column, new Map());
            const byValue = entry.eq.get(column);
            if (!byValue.has(value)) byValue.set(value, []);
            byValue.get(value).push(held);
          } else {
            entry.all.push(held);
          }
        }
      }
    }
    return bindingIndex;
  }

  // The channels a change may go to, each with its bindings that match.
  function targetsOf(change) {
    const now = Math.floor(Date.now() / 1000);
    const row = change.type === 'DELETE' ? change.old : change.record;
    const index = indexOfBindings();
    const byChannel = new Map();
    for (const key of [`${change.schema}.${change.table}`, `${change.schema}.*`]) {
      const entry = index.get(key);
      if (!entry) continue;
      const candidates = [entry.all];
      for (const [column, byValue] of entry.eq) {
        const value = row?.[column];
        if (value === null || value === undefined) continue;
        const found = byValue.get(typeof value === 'string' ? value : String(value));
        if (found) candidates.push(found);
      }
      for (const list of candidates) {
        for (const { socket, topic, channel, binding } of list) {
          if (!sockets.has(socket) || socket.channels.get(topic) !== channel) continue;
          if (channel.claims.exp && channel.claims.exp < now) continue;
          if (binding.event !== '*' && binding.event !== change.type) continue;
          if (!filterMatches(binding.filter, row)) continue;
          if (!byChannel.has(channel)) byChannel.set(channel, { socket, topic, channel, matching: [] });
          byChannel.get(channel).matching.push(binding);
        }
      }
    }
    // A channel's bindings in the order it joined them.
    const targets = [...byChannel.values()];
    for (const target of targets) target.matching.sort((a, b) => target.channel.bindings.indexOf(a) - target.channel.bindings.indexOf(b));
    return targets;
  }

  // Delivers changes in their commit order, their looks all in one call.
  async function deliver(changes) {
    const jobs = [];
    for (const change of changes) {
      const targets = targetsOf(change);
      if (!targets.length) continue;
      // A table may have joined the publication since the last look: look again unless the last
      // look began after the change was committed. Leaving is noticed within a second.
      const key = `${change.schema}.${change.table}`;
      if (Date.now() - publishedAt > 1000 || (!published.has(key) && !(publishedAt > change.committedAt))) {
        await refreshPublication();
      }
      if (!published.has(key)) continue;
      // One look per set of claims.
      const byClaims = new Map();
      for (const target of targets) {
        const claimsKey = JSON.stringify(target.channel.claims);
        if (!byClaims.has(claimsKey)) byClaims.set(claimsKey, target.channel.claims);
        target.claims = byClaims.get(claimsKey);
      }
      jobs.push({ change, targets, claimsList: [...byClaims.values()] });
    }
    if (!jobs.length) return;
    const answers = await visibleColumns(jobs);
    for (const [j, { change, targets }] of jobs.entries()) sendChange(change, targets, answers[j]);
  }

  function sendChange(change, targets, seen) {
    for (const { socket, topic, channel, matching, claims } of targets) {
      const columns = seen.get(claims);
      if (!columns) continue;
      // A filter on a column the subscriber may not read never matches (a wildcard table, or a
      // privilege revoked since the subscription).
      const ids = matching.filter((b) => !b.filter || columns.has(b.filter.column)).map((b) => b.id);
      if (!ids.length) continue;
      // Of a full old row only the key is sent, as of a row without one.
      const sent = change.type === 'DELETE' && change.fullIdentity ? new Set(change.pk.map((key) => key.name)) : columns;
      send(socket, {
        join_ref: channel.joinRef, ref: null, topic, event: 'postgres_changes',
        payload: {
          ids,
          data: {
            schema: change.schema,
            table: change.table,
            commit_timestamp: change.commitTimestamp,
            type: change.type,
            columns: change.columns.filter((c) => sent.has(c.name)),
            record: change.type === 'DELETE' ? {} : only(columns, change.record),
            old_record: change.type === 'INSERT' ? {} : only(sent, change.old),
            errors: null,
          },
        },
      });
    }
  }


  function toChange(entry) {
    const type = actions[entry.action];
    if (!type) return null;
    const record = {};
    const columns = [];
    for (const column of entry.columns || []) {
      record[column.name] = cellValue(column.type, column.value);
      columns.push({ name: column.name, type: clientType(column.type) });
    }
    const old = {};
    for (const column of entry.identity || []) {
      old[column.name] = cellValue(column.type, column.value);
      if (!columns.some((c) => c.name === column.name)) columns.push({ name: column.name, type: clientType(column.type) });
    }
    const committedAt = entry.timestamp ? Date.parse(timestampText(entry.timestamp)) : Date.now();
    return {
      type,
      schema: entry.schema,
      table: entry.table,
      record,
      old,
      columns,
      pk: entry.pk || [],
      xid: entry.xid,
      commitTimestamp: new Date(committedAt).toISOString(),
      committedAt,
    };
  }

  // The changes stream from a temporary wal2json slot over a replication connection: the server
  // sends each transaction's changes as soon as its commit is flushed, whoever wrote them.
  let stream = null;
  let streamTimer = null;
  let feedbackTimer = null;
  // Positions in the WAL: the furthest the server has sent, and the furthest delivered.
  let sentLsn = 0n;
  let doneLsn = 0n;
  // Changes wait here in commit order; what has come in is delivered together.
  const queue = [];
  const queueHigh = 2000;
  const queueLow = 200;
  let draining = false;
  let paused = null;

  const postgresEpoch = 946684800000000n; // 2000-01-01 in microseconds since 1970

  function feedback(replyRequested = false) {
    if (!stream) return;
    const message = Buffer.alloc(34);
    message.write('r', 0);
    message.writeBigUInt64BE(doneLsn, 1); // written
    message.writeBigUInt64BE(doneLsn, 9); // flushed: the slot may let go of what came before
    message.writeBigUInt64BE(doneLsn, 17); // applied
    message.writeBigUInt64BE(BigInt(Date.now()) * 1000n - postgresEpoch, 25);
    message.writeUInt8(replyRequested ? 1 : 0, 33);
    stream.connection.sendCopyFromChunk(message);
  }

  // Changes judged together at most: what has come in while the last ones were delivered.
  const batchLimit = 500;

  async function drain() {
    if (draining) return;
    draining = true;
    try {
      while (queue.length) {
        const batch = queue.splice(0, batchLimit);
        if (queue.length < queueLow && paused) {
          paused.resume();
          paused = null;
        }
        const changes = [];
        for (const { data } of batch) {
          let entry;
          try { entry = JSON.parse(data); } catch { continue; }
          const change = toChange(entry);
          if (change) changes.push(change);
        }
        try {
          await deliver(changes);
        } catch (error) {
          process.stderr.write(`realtime: ${error.message}\n`);
        }
        const lsn = batch[batch.length - 1].lsn;
        if (lsn > doneLsn) doneLsn = lsn;
      }
      // Everything the server has sent is delivered.
      if (sentLsn > doneLsn) doneLsn = sentLsn;
    } finally {
      draining = false;
    }
  }

  function onCopyData(client, { chunk }) {
    const kind = chunk[0];
    if (kind === 0x77) { // 'w': a change
      const walEnd = chunk.readBigUInt64BE(9);
      queue.push({ lsn: chunk.readBigUInt64BE(1), data: chunk.toString('utf8', 25) });
      if (walEnd > sentLsn) sentLsn = walEnd;
      // A burst (a bulk write) waits in the server rather than here.
      if (queue.length >= queueHigh && !paused) {
        paused = client.connection.stream;
        paused.pause();
      }
      drain();
    } else if (kind === 0x6b) { // 'k': keepalive
      const walEnd = chunk.readBigUInt64BE(1);
      if (walEnd > sentLsn) sentLsn = walEnd;
      if (!queue.length && !draining && sentLsn > doneLsn) doneLsn = sentLsn;
      if (chunk[17]) feedback();
    }
  }


  // A lost stream is opened again (a new slot: what was written in between is not sent).
  function streamFailed(client, error) {
    if (!client || stream !== client) return;
    stream = null;
    paused = null;
    clearInterval(feedbackTimer);
    client.end().catch(() => {});
    if (closed) return;
    process.stderr.write(`realtime: ${error?.message || 'change stream ended'}\n`);
    streamTimer = setTimeout(() => openStream().catch(() => {}), 500);
  }

  async function openStream() {
    const client = new pg.Client({ ...connection, replication: 'database' });
    client.on('error', (error) => streamFailed(client, error));
    client.on('end', () => streamFailed(client, null));
    stream = client;
    try {
      await startStreaming(client);
    } catch (error) {
      streamFailed(client, error);
      throw error;
    }
  }

  async function startStreaming(client) {
    await client.connect();
    // Since 15.19 the server admits only listed output plugins; a superuser may list one for its
    // own session. Older servers do not know the setting.
    await client.query("select set_config('output_plugin_libraries', 'wal2json', false)").catch((error) => {
      if (error.code !== '42704') throw error;
    });
    await refreshPublication();
    const slot = `zorva_realtime_${process.pid}_${crypto.randomBytes(3).toString('hex')}`;
    await client.query(`CREATE_REPLICATION_SLOT ${slot} TEMPORARY LOGICAL wal2json NOEXPORT_SNAPSHOT`);
    client.connection.on('copyData', (message) => {
      if (stream === client) onCopyData(client, message);
    });
    // Answers only when the stream ends.
    client.query(`START_REPLICATION SLOT ${slot} LOGICAL 0/0 (
        "format-version" '2', "include-types" 'true', "include-timestamp" 'true',
        "include-pk" 'true', "include-xids" 'true', "include-transaction" 'false')`)
      .then(() => streamFailed(client, null), (error) => streamFailed(client, error));
    feedbackTimer = setInterval(() => feedback(), 10000);
  }

  return {
    upgrade,
    async start() {
      try {
        await openStream();
      } catch (error) {
        // At start the failure is the gateway's to report; no retry.
        closed = true;
        clearTimeout(streamTimer);
        throw error;
      }
    },
    async close() {
      closed = true;
      clearTimeout(streamTimer);
      clearInterval(feedbackTimer);
      for (const socket of sockets) socket.ws.terminate();
      const client = stream;
      stream = null;
      await client?.end().catch(() => {});
      await lookPool.end().catch(() => {});
    },
  };
}
