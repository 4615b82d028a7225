// /realtime/v1/websocket: live channels with postgres_changes of the tables of the supabase_realtime
// publication. The pieces, each in realtime/: the channel protocol (protocol.mjs), the change stream
// from a wal2json slot (stream.mjs), which channels a change may go to and what each is sent
// (fanout.mjs), and what each subscriber may see of a change (visibility.mjs). A change reaches a
// subscriber only when a binding's filter matches and the subscriber may read that version of the
// row, and carries only the columns the subscriber may select; each subscriber gets its changes in
// commit order.
import { asCaller } from './caller.mjs';
import { createChannels } from './realtime/protocol.mjs';
import { changeMessage, createFanout } from './realtime/fanout.mjs';
import { createChangeStream } from './realtime/stream.mjs';
import { createVisibility, quoteIdent } from './realtime/visibility.mjs';

// The waits before each new try of a batch that could not be judged.
export const retryDelays = [100, 400, 1600];

export function createRealtime({ pool, connection, tokens, apiKeys, log = (text) => process.stderr.write(`${text}\n`) }) {
  // Whether the caller may select the column, asked as the caller: a filter on a column it may not
  // read would tell it the column's values.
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

  const channels = createChannels({ tokens, apiKeys, mayFilterOn, changed: () => fanout.changed() });
  const fanout = createFanout({ channels: channels.channels, live: channels.live });
  const visibility = createVisibility({ pool, connection });

  // The tables of the publication, looked up again after a second, or at once for a change of a
  // table not in it that was committed after the last look began (it may have just joined).
  let published = new Set();
  let publishedAt = 0;
  async function refreshPublication() {
    const asked = Date.now();
    const { rows } = await pool.query("select schemaname, tablename from pg_publication_tables where pubname = 'supabase_realtime'");
    published = new Set(rows.map((r) => `${r.schemaname}.${r.tablename}`));
    publishedAt = asked;
  }

  // Each connection's turn: the last batch that may send to it. A batch sends on a connection once
  // the batches before it that may have sent on it are done, so that every subscriber gets its
  // changes in commit order, over all its channels, while a slow batch holds up only the connections
  // it may send on.
  const turns = new WeakMap();
  function takeTurns(held) {
    const taken = new Map();
    for (const socket of held) {
      let done;
      const mine = new Promise((resolve) => { done = resolve; });
      taken.set(socket, { before: turns.get(socket), done });
      turns.set(socket, mine);
    }
    return taken;
  }

  // The messages of a batch, as [target, message] in commit order: its changes judged together for
  // the channels they may go to.
  async function judged(planned) {
    const jobs = [];
    for (const { change, targets } of planned) {
      const key = `${change.schema}.${change.table}`;
      if (Date.now() - publishedAt > 1000 || (!published.has(key) && !(publishedAt > change.committedAt))) {
        await refreshPublication();
      }
      if (!published.has(key)) continue;
      // One judgement per set of claims.
      const byClaims = new Map();
      const claimsOf = new Map();
      for (const target of targets) {
        const claimsKey = JSON.stringify(target.channel.claims);
        if (!byClaims.has(claimsKey)) byClaims.set(claimsKey, target.channel.claims);
        claimsOf.set(target, byClaims.get(claimsKey));
      }
      jobs.push({ change, targets, claimsOf, claimsList: [...byClaims.values()] });
    }
    if (!jobs.length) return [];
    const answers = await visibility.judge(jobs);
    const messages = [];
    for (const [j, { change, targets, claimsOf }] of jobs.entries()) {
      for (const target of targets) {
        const seen = answers[j].get(claimsOf.get(target));
        if (!seen) continue;
        const message = changeMessage(change, target, seen);
        if (message) messages.push([target, message]);
      }
    }
    return messages;
  }

  // Delivers a batch of changes, in commit order on each connection. A batch that cannot be judged
  // is tried again after each of retryDelays, holding its connections' turns; one that still fails
  // is undelivered, and its channels are told.
  async function deliver(changes) {
    const planned = [];
    const held = new Set();
    for (const change of changes) {
      const targets = fanout.targetsOf(change);
      if (!targets.length) continue;
      planned.push({ change, targets });
      for (const target of targets) held.add(target.socket);
    }
    if (!planned.length) return;
    const taken = takeTurns(held);
    try {
      let messages;
      for (let attempt = 0; !messages; attempt += 1) {
        try {
          messages = await judged(planned);
        } catch (error) {
          log(`realtime: ${changes.length} changes not judged: ${error.message}`);
          if (attempt >= retryDelays.length) {
            await Promise.all([...taken.values()].map((turn) => turn.before));
            undelivered(changes);
            return;
          }
          await new Promise((resolve) => setTimeout(resolve, retryDelays[attempt]));
        }
      }
      const bySocket = new Map();
      for (const [target, message] of messages) {
        if (!bySocket.has(target.socket)) bySocket.set(target.socket, []);
        bySocket.get(target.socket).push([target, message]);
      }
      await Promise.all([...taken].map(async ([socket, turn]) => {
        await turn.before;
        for (const [target, message] of bySocket.get(socket) || []) {
          // A channel that ended meanwhile is sent nothing more.
          if (channels.live(target)) channels.send(target.socket, message);
        }
        turn.done();
      }));
    } finally {
      for (const turn of taken.values()) turn.done();
    }
  }

  // Changes that could not be delivered: each channel bound to one of their tables is told, with a
  // system error and its close, so that its page reads again what it shows. A filter is not looked
  // at, nor whether the subscriber could read the row: that a channel is closed says only that its
  // table had a change.
  function undelivered(changes) {
    const tables = new Set(changes.map((change) => `${change.schema}.${change.table}`));
    const schemas = new Set(changes.map((change) => change.schema));
    channels.end((channel) => channel.bindings.some((binding) => (binding.table === undefined
      ? schemas.has(binding.schema)
      : tables.has(`${binding.schema}.${binding.table}`))), 'Changes could not be delivered: read again what the channel shows');
  }

  const stream = createChangeStream({ connection, deliver, undelivered, log });

  return {
    upgrade: channels.upgrade,
    async start() {
      await refreshPublication();
      await stream.start();
    },
    async close() {
      channels.close();
      await stream.close();
      await visibility.close();
    },
  };
}
