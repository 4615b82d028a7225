// The change stream: a temporary wal2json slot read over a replication connection. The server sends
// each transaction's changes as soon as its commit is flushed, whoever wrote them; they are handed on
// in commit order, as many as have come in at once, and acknowledged once they and all before them
// are delivered. A batch whose delivery fails is handed to undelivered(changes), whose subscribers
// are told: it is never acknowledged as if they had it.
import crypto from 'node:crypto';
import pg from 'pg';

const actions = { I: 'INSERT', U: 'UPDATE', D: 'DELETE' };

// wal2json writes the SQL type names; the client expects the internal ones.
const typeNames = {
  integer: 'int4', smallint: 'int2', bigint: 'int8', boolean: 'bool', real: 'float4',
  'double precision': 'float8', 'timestamp with time zone': 'timestamptz',
  'timestamp without time zone': 'timestamp', 'time with time zone': 'timetz',
  'time without time zone': 'time', 'character varying': 'varchar', character: 'bpchar',
};

export function clientType(type) {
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

// One wal2json (format 2) entry as a change: its values as the client is sent them, the old row as
// far as the table's replica identity carries it, and the key.
export function toChange(entry) {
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

const postgresEpoch = 946684800000000n; // 2000-01-01 in microseconds since 1970

// Streams changes to deliver(changes), called in commit order, with up to `inFlightLimit` batches
// delivering at once: deliver keeps each subscriber's order. A lost stream is opened again (a new
// slot: what was written in between is not sent).
export function createChangeStream({ connection, deliver, undelivered, log = (text) => process.stderr.write(`${text}\n`) }) {
  let stream = null;
  let streamTimer = null;
  let feedbackTimer = null;
  let closed = false;
  // Positions in the WAL: the furthest the server has sent, and the furthest delivered.
  let sentLsn = 0n;
  let doneLsn = 0n;
  // Changes wait here in commit order; what has come in is delivered together.
  const queue = [];
  const queueHigh = 4000;
  const queueLow = 500;
  // Changes handed on together at most.
  const batchLimit = 1000;
  let draining = false;
  let paused = null;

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

  // Batches being delivered, and those delivered after one still being delivered, in commit order,
  // as { lsn, done, delivered }.
  const inFlight = [];
  const inFlightLimit = 4;

  async function deliverOrTell(changes) {
    try {
      await deliver(changes);
    } catch (error) {
      log(`realtime: ${changes.length} changes not delivered: ${error.message}`);
      try {
        undelivered(changes);
      } catch (failure) {
        log(`realtime: ${failure.message}`);
      }
    }
  }

  // What is done in order is acknowledged.
  function settle() {
    while (inFlight.length && inFlight[0].done) {
      const { lsn } = inFlight.shift();
      if (lsn > doneLsn) doneLsn = lsn;
    }
    // Everything the server has sent is delivered.
    if (!inFlight.length && !queue.length && sentLsn > doneLsn) doneLsn = sentLsn;
  }

  async function drain() {
    if (draining) return;
    draining = true;
    try {
      while (queue.length) {
        const delivering = inFlight.filter((batch) => !batch.done);
        if (delivering.length >= inFlightLimit) {
          await Promise.race(delivering.map((batch) => batch.delivered));
          continue;
        }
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
        const held = { lsn: batch[batch.length - 1].lsn, done: false };
        held.delivered = deliverOrTell(changes).then(() => {
          held.done = true;
          settle();
        });
        inFlight.push(held);
      }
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
      if (!queue.length && !inFlight.length && sentLsn > doneLsn) doneLsn = sentLsn;
      if (chunk[17]) feedback();
    }
  }

  function streamFailed(client, error) {
    if (!client || stream !== client) return;
    stream = null;
    paused = null;
    clearInterval(feedbackTimer);
    client.end().catch(() => {});
    if (closed) return;
    log(`realtime: ${error?.message || 'change stream ended'}`);
    streamTimer = setTimeout(() => open().catch(() => {}), 500);
  }

  async function open() {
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
    async start() {
      try {
        await open();
      } catch (error) {
        // At start the failure is the caller's to report; no retry.
        closed = true;
        clearTimeout(streamTimer);
        throw error;
      }
    },
    async close() {
      closed = true;
      clearTimeout(streamTimer);
      clearInterval(feedbackTimer);
      const client = stream;
      stream = null;
      await client?.end().catch(() => {});
    },
  };
}
