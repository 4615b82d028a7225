// Fan-out: which channels a change may go to (by table, event and filter), and the message each
// is sent once its subscriber's look has said which columns it may see.
const filterOps = new Set(['eq', 'neq', 'lt', 'lte', 'gt', 'gte', 'in']);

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

// The bindings of channels(), by table, and the ones with an eq filter by column and value, so that a
// change finds its subscribers without a pass over every channel. Made again after changed().
// channels() yields { socket, topic, channel } of the open channels; live(held) says whether one is
// still open as it was.
export function createFanout({ channels, live }) {
  let index = null;

  function build() {
    index = new Map();
    for (const { socket, topic, channel } of channels()) {
      for (const binding of channel.bindings) {
        const key = `${binding.schema}.${binding.table ?? '*'}`;
        if (!index.has(key)) index.set(key, { all: [], eq: new Map() });
        const entry = index.get(key);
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
    return index;
  }

  // The channels a change may go to, each with its bindings that match (in the order it joined them).
  // An insert or update matches by its new row, a delete by its old one.
  function targetsOf(change, now = Math.floor(Date.now() / 1000)) {
    const row = change.type === 'DELETE' ? change.old : change.record;
    const byChannel = new Map();
    for (const key of [`${change.schema}.${change.table}`, `${change.schema}.*`]) {
      const entry = (index || build()).get(key);
      if (!entry) continue;
      const candidates = [entry.all];
      for (const [column, byValue] of entry.eq) {
        const value = row?.[column];
        if (value === null || value === undefined) continue;
        const found = byValue.get(typeof value === 'string' ? value : String(value));
        if (found) candidates.push(found);
      }
      for (const list of candidates) {
        for (const held of list) {
          const { channel, binding } = held;
          if (!live(held)) continue;
          if (channel.claims.exp && channel.claims.exp < now) continue;
          if (binding.event !== '*' && binding.event !== change.type) continue;
          if (!filterMatches(binding.filter, row)) continue;
          if (!byChannel.has(channel)) byChannel.set(channel, { socket: held.socket, topic: held.topic, channel, matching: [] });
          byChannel.get(channel).matching.push(binding);
        }
      }
    }
    const targets = [...byChannel.values()];
    for (const target of targets) {
      if (target.matching.length > 1) target.matching.sort((a, b) => target.channel.bindings.indexOf(a) - target.channel.bindings.indexOf(b));
    }
    return targets;
  }

  return {
    targetsOf,
    changed() {
      index = null;
    },
  };
}

function only(columns, record) {
  return Object.fromEntries(Object.entries(record).filter(([name]) => columns.has(name)));
}

// The postgres_changes message of a change for one channel, whose subscriber may see `columns` (and
// `fullIdentity`: the old row carries every column), or null when none of its matching bindings may
// have it. A filter on a column the subscriber may not
// read never matches (a wildcard table, or a privilege revoked since the subscription). Of an old row
// that carries every column (replica identity full) only the key is sent, as of a row without one:
// the old version of an update need not be one the subscriber could read.
export function changeMessage(change, { topic, channel, matching }, { columns, fullIdentity }) {
  const ids = matching.filter((b) => !b.filter || columns.has(b.filter.column)).map((b) => b.id);
  if (!ids.length) return null;
  const sent = fullIdentity ? new Set(change.pk.map((key) => key.name).filter((name) => columns.has(name))) : columns;
  return {
    join_ref: channel.joinRef, ref: null, topic, event: 'postgres_changes',
    payload: {
      ids,
      data: {
        schema: change.schema,
        table: change.table,
        commit_timestamp: change.commitTimestamp,
        type: change.type,
        columns: change.columns.filter((c) => (change.type === 'DELETE' ? sent : columns).has(c.name)),
        record: change.type === 'DELETE' ? {} : only(columns, change.record),
        old_record: change.type === 'INSERT' ? {} : only(sent, change.old),
        errors: null,
      },
    },
  };
}
