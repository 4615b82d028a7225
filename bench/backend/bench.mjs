// Usage: bench/backend/run [--rounds N]
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const backend = path.join(root, 'backend');
const require = createRequire(path.join(backend, 'package.json'));
const pg = require('pg');

const roundsArg = process.argv.indexOf('--rounds');
const rounds = roundsArg > 0 ? Number(process.argv[roundsArg + 1]) : 200;

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

function freePort() {
  return Number(execFileSync(process.execPath, ['-e',
    "const s=require('net').createServer();s.listen(0,'127.0.0.1',()=>{console.log(s.address().port);s.close()})"]).toString());
}

const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'zorva-backend-bench-'));
fs.chmodSync(dataDir, 0o711);
const cli = path.join(backend, 'local', 'cli.mjs');
try {
  const started = performance.now();
  const out = execFileSync(path.join(backend, 'local', 'start'), ['--data-dir', dataDir, '--port', String(freePort())]).toString();
  const coldMs = performance.now() - started;
  const warmStarted = performance.now();
  execFileSync(path.join(backend, 'local', 'start'), ['--data-dir', dataDir]);
  const warmMs = performance.now() - warmStarted;

  const settings = Object.fromEntries(out.trim().split('\n').map((l) => [l.slice(0, l.indexOf('=')), l.slice(l.indexOf('=') + 1)]));
  const state = JSON.parse(fs.readFileSync(path.join(dataDir, 'state.json'), 'utf8'));
  const secrets = JSON.parse(fs.readFileSync(path.join(dataDir, 'secrets.json'), 'utf8'));
  const db = new pg.Client({ host: state.socketDir, port: state.pgPort, user: 'postgres', password: secrets.superuserPassword, database: 'postgres' });
  await db.connect();
  await db.query(`create function public.bench_echo(p_value integer) returns integer
    language sql stable as $$ select p_value + 1 $$`);
  await db.query("notify pgrst, 'reload schema'");
  await db.end();

  const anon = settings.SUPABASE_ANON_KEY;
  const signUp = await fetch(`${settings.SUPABASE_URL}/auth/v1/signup`, {
    method: 'POST', headers: { apikey: anon, 'content-type': 'application/json' },
    body: JSON.stringify({ email: `bench_user@${settings.AUTH_EMAIL_DOMAIN}`, password: 'password-1' }),
  }).then((r) => r.json());
  const token = signUp.access_token;
  const id = signUp.user.id;
  const headers = { apikey: anon, authorization: `Bearer ${token}`, 'content-type': 'application/json', accept: 'application/json' };
  await fetch(`${settings.SUPABASE_URL}/rest/v1/users`, {
    method: 'POST', headers,
    body: JSON.stringify({ id, auth_user_id: id, workspace_path: 'Documents/ZORVA', display_name: 'bench_user', username: 'bench_user' }),
  });
  await new Promise((r) => setTimeout(r, 300));

  const gateway = `${settings.SUPABASE_URL}/rest/v1`;
  const direct = `http://127.0.0.1:${state.restPort}`;
  const select = (base) => fetch(`${base}/users?select=id,username,follower_count&id=eq.${id}`, { headers: { ...headers, accept: 'application/vnd.pgrst.object+json' } });
  const rpc = (base) => fetch(`${base}/rpc/bench_echo`, { method: 'POST', headers, body: '{"p_value":41}' });

  async function measure(call) {
    for (let i = 0; i < 20; i += 1) await (await call()).arrayBuffer();
    const times = [];
    for (let i = 0; i < rounds; i += 1) {
      const t = performance.now();
      const response = await call();
      await response.arrayBuffer();
      if (!response.ok) throw new Error(`HTTP ${response.status}`);
      times.push(performance.now() - t);
    }
    return median(times);
  }

  const rows = [];
  for (const [name, call] of [['select by id', select], ['rpc', rpc]]) {
    const viaGateway = await measure(() => call(gateway));
    const straight = await measure(() => call(direct));
    rows.push({ name, viaGateway, straight, ratio: viaGateway / straight });
  }
  console.log(`stand-in cold start: ${coldMs.toFixed(0)} ms; reuse: ${warmMs.toFixed(0)} ms`);
  console.log(`median of ${rounds} round trips (ms):`);
  for (const row of rows) {
    console.log(`  ${row.name.padEnd(13)} gateway ${row.viaGateway.toFixed(2)}  PostgREST ${row.straight.toFixed(2)}  ratio ${row.ratio.toFixed(2)}`);
  }
} finally {
  execFileSync(process.execPath, [cli, 'purge', '--data-dir', dataDir]);
}
