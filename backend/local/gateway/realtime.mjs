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

export function createRealtime({ pool, connection, tokens, apiKeys }) {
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

  // Delivers changes in their commit order, all judged together.
  async function deliver(changes) {
    const jobs = [];
    for (const change of changes) {
      const targets = fanout.targetsOf(change);
      if (!targets.length) continue;
      const key = `${change.schema}.${change.table}`;
      if (Date.now() - publishedAt > 1000 || (!published.has(key) && !(publishedAt > change.committedAt))) {
        await refreshPublication();
      }
      if (!published.has(key)) continue;
      // One judgement per set of claims.
      const byClaims = new Map();
      for (const target of targets) {
        const claimsKey = JSON.stringify(target.channel.claims);
        if (!byClaims.has(claimsKey)) byClaims.set(claimsKey, target.channel.claims);
        target.claims = byClaims.get(claimsKey);
      }
      jobs.push({ change, targets, claimsList: [...byClaims.values()] });
    }
    if (!jobs.length) return;
    const answers = await visibility.judge(jobs);
    for (const [j, { change, targets }] of jobs.entries()) {
      for (const target of targets) {
        const columns = answers[j].get(target.claims);
        if (!columns) continue;
        const message = changeMessage(change, target, columns);
        if (message) channels.send(target.socket, message);
      }
    }
  }

  const stream = createChangeStream({ connection, deliver });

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
