import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';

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

describe('start and stop', () => {
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'zorva-standin-test-'));
  fs.chmodSync(dataDir, 0o711);
  const env = { ...process.env, ZORVA_BACKEND_EPHEMERAL: '1', AUTH_EMAIL_DOMAIN: 'example.invalid', OWNER_ACCOUNT_ID: '' };
  const start = (...args) => execFileSync(path.join(local, 'start'), ['--data-dir', dataDir, ...args], { env }).toString();
  after(() => execFileSync(process.execPath, [path.join(local, 'cli.mjs'), 'purge', '--data-dir', dataDir]));

  it('starts, reuses what runs, and stops every process it started', async () => {
    const port = 40000 + Math.floor(Math.random() * 20000);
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
});
