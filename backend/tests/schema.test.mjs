// The checked-in schema snapshot is what the migrations make: written afresh and compared.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';
import { normaliseDump } from '../local/schema.mjs';

const backend = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const command = 'node backend/local/cli.mjs schema';

describe('schema snapshot', () => {
  const out = fs.mkdtempSync(path.join(os.tmpdir(), 'zorva-schema-check-'));
  after(() => fs.rmSync(out, { recursive: true, force: true }));

  it('matches what the migrations make on a fresh stand-in', () => {
    const written = spawnSync(process.execPath, [path.join(backend, 'local', 'cli.mjs'), 'schema', '--out', out], { encoding: 'utf8' });
    assert.equal(written.status, 0, written.stderr);
    const diff = spawnSync('diff', ['-ruN', path.join(backend, 'schema'), out], { encoding: 'utf8' });
    assert.equal(diff.status, 0, `backend/schema is stale; write it again with: ${command}\n${diff.stdout.slice(0, 20000)}`);
  });

  it('drops only what differs between two dumps of the same schema', () => {
    const dump = [
      '--', '-- PostgreSQL database dump', '--', '', '\\restrict Zk3kq0', '', '-- Dumped from database version 15.18',
      '-- Dumped by pg_dump version 15.18', '', "SET statement_timeout = 0;", "SELECT pg_catalog.set_config('search_path', '', false);",
      '', '--', '-- Name: t; Type: TABLE; Schema: public; Owner: postgres', '--', '', '', '', 'CREATE TABLE public.t (', '    id integer', ');',
      '', '--', '-- PostgreSQL database dump complete', '--', '', '\\unrestrict Zk3kq0', '',
    ].join('\n');
    assert.equal(normaliseDump(dump), '-- Name: t; Type: TABLE; Schema: public\n--\n\nCREATE TABLE public.t (\n    id integer\n);\n');
  });
});
