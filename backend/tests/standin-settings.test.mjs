// The stand-in's start keeps a data folder's cluster settings and backend origins current.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';
import pg from 'pg';
import { catalogueUrl } from './catalogue.mjs';
import { freePort } from './ports.mjs';

const local = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', 'local');

describe('stand-in settings', () => {
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'zorva-standin-settings-'));
  fs.chmodSync(dataDir, 0o711);
  const port = freePort();
  const baseEnv = { ...process.env, ZORVA_BACKEND_EPHEMERAL: '1', AUTH_EMAIL_DOMAIN: 'zorva.invalid', OWNER_ACCOUNT_ID: '' };
  delete baseEnv.POLYMARKET_GAMMA_ORIGIN;
  delete baseEnv.POLYMARKET_WEB_ORIGIN;
  const start = (env = {}) => spawnSync(path.join(local, 'start'), ['--data-dir', dataDir, '--port', String(port)], {
    env: { ...baseEnv, ...env }, encoding: 'utf8',
  });
  const query = async (sql) => {
    const state = JSON.parse(fs.readFileSync(path.join(dataDir, 'state.json'), 'utf8'));
    const secrets = JSON.parse(fs.readFileSync(path.join(dataDir, 'secrets.json'), 'utf8'));
    const client = new pg.Client({ host: state.socketDir, port: state.pgPort, user: 'postgres', password: secrets.superuserPassword, database: 'postgres' });
    await client.connect();
    try { return (await client.query(sql)).rows; } finally { await client.end(); }
  };
  const origins = async () => Object.fromEntries((await query("select key, value from private.settings where key in ('catalogue_origin', 'web_origin') order by key")).map((r) => [r.key, r.value]));
  after(() => execFileSync(process.execPath, [path.join(local, 'cli.mjs'), 'purge', '--data-dir', dataDir]));

  it('writes the backend origins at every start, and refuses one that is no origin', async () => {
    const cases = [
      [{ POLYMARKET_GAMMA_ORIGIN: catalogueUrl }, { catalogue_origin: catalogueUrl, web_origin: 'https://polymarket.com' }],
      [{ POLYMARKET_GAMMA_ORIGIN: 'http://127.0.0.1:9/', POLYMARKET_WEB_ORIGIN: 'https://web.example' },
        { catalogue_origin: 'http://127.0.0.1:9', web_origin: 'https://web.example' }],
      [{}, { catalogue_origin: 'https://gamma-api.polymarket.com', web_origin: 'https://polymarket.com' }],
    ];
    for (const [env, expected] of cases) {
      const result = start(env);
      assert.equal(result.status, 0, result.stderr);
      assert.deepEqual(await origins(), expected, JSON.stringify(env));
    }
    for (const bad of ['http://127.0.0.1:9/events?id=1', "https://x.example'--", 'file:///etc']) {
      const result = start({ POLYMARKET_GAMMA_ORIGIN: bad });
      assert.notEqual(result.status, 0, bad);
      assert.match(result.stderr, /POLYMARKET_GAMMA_ORIGIN is not an origin/);
    }
    assert.equal((await origins()).catalogue_origin, 'https://gamma-api.polymarket.com');
  });

  it('gives an older cluster the scheduler on its next start, running or stopped', async () => {
    const state = JSON.parse(fs.readFileSync(path.join(dataDir, 'state.json'), 'utf8'));
    const conf = path.join(state.cluster, 'data', 'postgresql.conf');
    const strip = () => fs.writeFileSync(conf, fs.readFileSync(conf, 'utf8').split('\n')
      .filter((l) => !/^(shared_preload_libraries|cron\.)/.test(l)).join('\n'));
    const postmaster = () => fs.readFileSync(path.join(state.cluster, 'data', 'postmaster.pid'), 'utf8').split('\n')[0];
    for (const stopped of [false, true]) {
      if (stopped) execFileSync(path.join(local, 'stop'), ['--data-dir', dataDir]);
      strip();
      const before = stopped ? null : postmaster();
      const result = start();
      if (!stopped) assert.notEqual(postmaster(), before, 'a running cluster is restarted');
      assert.equal(result.status, 0, result.stderr);
      assert.deepEqual(await query('show shared_preload_libraries'), [{ shared_preload_libraries: 'pg_cron' }]);
      assert.deepEqual(await query("select active from cron.job where jobname = 'refresh-market-mirror'"), [{ active: true }]);
      assert.equal(fs.readFileSync(conf, 'utf8').match(/^shared_preload_libraries = /gm).length, 1);
    }
  });
});
