// Live-channel latency of the stand-in: an insert made through the gateway reaching a subscribed
// member, against a bare LISTEN/NOTIFY round trip on the same database in the same run; and an
// insert made straight in the database, which reaches the gateway's change stream the same way.
// Each insert is timed to its answer and to the event; an event may come before the gateway's
// answer does (the answer still travels back through PostgREST and the gateway).
// Usage: scripts/with-standin node bench/backend/live.mjs [--rounds N]
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
if (!process.env.ZORVA_SETTINGS_ENV) throw new Error('run under scripts/with-standin');
process.env.ZORVA_BACKEND_DATA_DIR = path.dirname(process.env.ZORVA_SETTINGS_ENV);
const { newMember, serviceClient, withDatabase, sleep } = await import(path.join(root, 'backend/tests/helpers.mjs'));
const pg = createRequire(path.join(root, 'backend/package.json'))('pg');

const roundsArg = process.argv.indexOf('--rounds');
const rounds = roundsArg > 0 ? Number(process.argv[roundsArg + 1]) : 100;

const quantile = (values, q) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
};

const member = await newMember();
const service = serviceClient();
let arrived = null;
const channel = member.client
  .channel(`bench-live-${member.id}`)
  .on('postgres_changes', { event: 'INSERT', schema: 'public', table: 'founder_updates' }, () => arrived?.())
  .subscribe();
while (channel.state !== 'joined') await sleep(20);
await sleep(300);

async function timed(write) {
  const times = [];
  const writeTimes = [];
  times.writes = writeTimes;
  for (let i = 0; i < rounds + 5; i += 1) {
    const got = new Promise((resolve) => { arrived = resolve; });
    const t = performance.now();
    await write(i);
    const written = performance.now();
    await got;
    if (i >= 5) times.push(performance.now() - t);
    if (i >= 5) writeTimes.push(written - t);
    await sleep(5);
  }
  return times;
}

const viaGateway = await timed(async (i) => {
  const { error } = await service.from('founder_updates').insert({ body: `bench ${i}`, author_user_id: member.id });
  if (error) throw new Error(error.message);
});
const straight = await withDatabase((db) =>
  timed((i) => db.query('insert into public.founder_updates (body, author_user_id) values ($1, $2)', [`direct ${i}`, member.id])));

// NOTIFY twice: back to back, and paced like the inserts (5 ms apart), since a connection woken
// after a pause answers slower than a busy one.
async function notifyRounds(pause) {
  return withDatabase(async (listener) => {
    await listener.query('listen bench_live');
    return withDatabase(async (sender) => {
      const times = [];
      for (let i = 0; i < rounds + 5; i += 1) {
        const got = new Promise((resolve) => listener.once('notification', resolve));
        const t = performance.now();
        await sender.query("notify bench_live, 'x'");
        await got;
        if (i >= 5) times.push(performance.now() - t);
        if (pause) await sleep(pause);
      }
      return times;
    });
  });
}
const notify = await notifyRounds(0);
const notifyPaced = await notifyRounds(5);

const afterAnswer = (times) => times.map((t, i) => t - times.writes[i]);
const row = (name, times) =>
  `  ${name.padEnd(34)} median ${quantile(times, 0.5).toFixed(2).padStart(6)} ms   p95 ${quantile(times, 0.95).toFixed(2).padStart(6)} ms`;
console.log(`live insert to a subscribed member, ${rounds} rounds:`);
console.log(row('insert through the gateway', viaGateway));
console.log(row('  the write\'s answer', viaGateway.writes));
console.log(row('  after the answer', afterAnswer(viaGateway)));
console.log(row('insert straight in the database', straight));
console.log(row('  the write\'s answer', straight.writes));
console.log(row('  after the answer', afterAnswer(straight)));
console.log(row('LISTEN/NOTIFY round trip', notify));
console.log(row('  paced like the inserts', notifyPaced));
const ratio = (times, against) => (quantile(afterAnswer(times), 0.5) / quantile(against, 0.5)).toFixed(2);
console.log(`  after the answer / NOTIFY (medians): gateway ${ratio(viaGateway, notify)}, direct ${ratio(straight, notify)};`
  + ` against the paced NOTIFY ${ratio(viaGateway, notifyPaced)}, ${ratio(straight, notifyPaced)}`);
await member.client.removeAllChannels();
process.exit(0);
