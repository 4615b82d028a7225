import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { after, describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';
import { freePort } from './ports.mjs';

const local = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', 'local');

// A process that ended but is not yet reaped by its parent counts as ended.
function alive(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return !/^\d+ \(.*\) [ZX] /s.test(stat);
  } catch {
    return false;
  }
}

// Processes whose command line names the folder (PostgreSQL, PostgREST, the gateway of a data folder).
function processesNaming(folder) {
  const found = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry) || !alive(Number(entry))) continue;
    try {
      if (fs.readFileSync(`/proc/${entry}/cmdline`, 'utf8').includes(folder)) found.push(Number(entry));
    } catch { /* ended meanwhile */ }
  }
  return found;
}

function occupy() {
  return new Promise((resolve) => {
    const server = net.createServer();
    server.listen(0, '127.0.0.1', () => resolve(server));
  });
}

describe('start and stop', () => {
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'zorva-standin-test-'));
  fs.chmodSync(dataDir, 0o711);
  const env = { ...process.env, ZORVA_BACKEND_EPHEMERAL: '1', AUTH_EMAIL_DOMAIN: 'example.invalid', OWNER_ACCOUNT_ID: '' };
  const start = (...args) => execFileSync(path.join(local, 'start'), ['--data-dir', dataDir, ...args], { env }).toString();
  after(() => execFileSync(process.execPath, [path.join(local, 'cli.mjs'), 'purge', '--data-dir', dataDir]));

  it('starts, reuses what runs, and stops every process it started', async () => {
    const port = freePort();
    const first = start('--port', String(port));
    const lines = first.trim().split('\n');
    assert.deepEqual(lines.map((l) => l.split('=')[0]), ['SUPABASE_URL', 'SUPABASE_ANON_KEY', 'AUTH_EMAIL_DOMAIN', 'OWNER_ACCOUNT_ID']);
    assert.equal(lines[0], `SUPABASE_URL=http://127.0.0.1:${port}`);
    assert.equal(lines[2], 'AUTH_EMAIL_DOMAIN=example.invalid');
    assert.equal(fs.readFileSync(path.join(dataDir, 'settings.env'), 'utf8'), first);
    assert.equal(fs.statSync(path.join(dataDir, 'secrets.json')).mode & 0o777, 0o600);

    const state = JSON.parse(fs.readFileSync(path.join(dataDir, 'state.json'), 'utf8'));
    const postmaster = Number(fs.readFileSync(path.join(state.cluster, 'data', 'postmaster.pid'), 'utf8').split('\n')[0]);
    const pids = [state.gatewayPid, state.postgrestPid, postmaster];
    for (const pid of pids) assert.ok(alive(pid), `process ${pid} runs`);

    assert.equal(start(), first, 'a second start reuses the running stand-in');
    const again = JSON.parse(fs.readFileSync(path.join(dataDir, 'state.json'), 'utf8'));
    assert.deepEqual([again.gatewayPid, again.postgrestPid], [state.gatewayPid, state.postgrestPid]);

    const health = await fetch(`http://127.0.0.1:${port}/health`);
    assert.equal(health.status, 200);

    execFileSync(path.join(local, 'stop'), ['--data-dir', dataDir]);
    for (const pid of pids) assert.ok(!alive(pid), `process ${pid} ended`);

    assert.equal(start('--port', String(port)), first, 'a stopped stand-in starts again with the same settings');
  });

  it('says whether the stand-in of a folder runs', () => {
    const status = () => spawnSync(process.execPath, [path.join(local, 'cli.mjs'), 'status', '--data-dir', dataDir], { encoding: 'utf8' });
    start('--port', String(freePort()));
    const running = status();
    assert.deepEqual([running.status, running.stdout], [0, 'running\n']);
    execFileSync(path.join(local, 'stop'), ['--data-dir', dataDir]);
    const stopped = status();
    assert.deepEqual([stopped.status, stopped.stdout], [3, 'stopped\n']);
  });

  it('refuses a taken port, names it, and leaves nothing of its own running', async () => {
    const taken = await occupy();
    const port = taken.address().port;
    const fresh = fs.mkdtempSync(path.join(os.tmpdir(), 'zorva-standin-port-'));
    fs.chmodSync(fresh, 0o711);
    try {
      const failed = spawnSync(path.join(local, 'start'), ['--data-dir', fresh, '--port', String(port)], { env, encoding: 'utf8' });
      assert.equal(failed.status, 1);
      assert.match(failed.stderr, new RegExp(`port ${port} on 127\\.0\\.0\\.1 is taken by another program`));
      assert.deepEqual(processesNaming(fresh), [], 'no PostgreSQL, PostgREST or gateway of the folder runs');

      // A running stand-in asked to move to the taken port stays as it was.
      const before = start('--port', String(freePort()));
      const pids = processesNaming(dataDir);
      const moved = spawnSync(path.join(local, 'start'), ['--data-dir', dataDir, '--port', String(port)], { env, encoding: 'utf8' });
      assert.equal(moved.status, 1);
      assert.match(moved.stderr, new RegExp(`port ${port}`));
      assert.deepEqual(processesNaming(dataDir), pids, 'what ran before still runs');
      assert.equal(start(), before);
    } finally {
      taken.close();
      execFileSync(process.execPath, [path.join(local, 'cli.mjs'), 'purge', '--data-dir', fresh]);
    }
  });
});
