// Live-channel latency of the stand-in: an insert made through the gateway reaching a subscribed
// member, against a bare LISTEN/NOTIFY round trip on the same database in the same run; and an
// insert made straight in the database (found by the gateway's timer, not woken by a request).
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

const notify = await withDatabase(async (listener) => {
  await listener.query('listen bench_live');
  return withDatabase(async (sender) => {
    const times = [];
    for (let i = 0; i < rounds + 5; i += 1) {
      const got = new Promise((resolve) => listener.once('notification', resolve));
      const t = performance.now();
      await sender.query("notify bench_live, 'x'");
      await got;
      if (i >= 5) times.push(performance.now() - t);
    }
    return times;
  });
});

const row = (name, times) =>
  `  ${name.padEnd(34)} median ${quantile(times, 0.5).toFixed(1).padStart(6)} ms   p95 ${quantile(times, 0.95).toFixed(1).padStart(6)} ms`;
console.log(`live insert to a subscribed member, ${rounds} rounds:`);
console.log(row('insert through the gateway', viaGateway));
console.log(row('insert straight in the database', straight));
const afterAnswer = (times) => times.map((t, i) => t - times.writes[i]);
console.log(row('  after the gateway insert answered', afterAnswer(viaGateway)));
console.log(row('  after the direct insert answered', afterAnswer(straight)));
console.log(row('LISTEN/NOTIFY round trip', notify));
console.log(`  after the gateway insert / NOTIFY (medians): ${(quantile(afterAnswer(viaGateway), 0.5) / quantile(notify, 0.5)).toFixed(2)}`);
await member.client.removeAllChannels();
process.exit(0);
