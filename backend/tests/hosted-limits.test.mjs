// The stand-in holds the API roles to a hosted project's limits, so that a fault a hosted project
// would show shows in these tests too.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { newClient, newMember, sql, waitUntil } from './helpers.mjs';

describe('hosted limits', () => {
  let member;
  before(async () => {
    member = await newMember();
    // A probe that waits and then answers the statement bound it ran under.
    await sql(`create function public.standin_probe_wait(p_seconds double precision) returns text
                 language sql as $$ select pg_sleep(p_seconds); select current_setting('statement_timeout') $$`);
    await sql('grant execute on function public.standin_probe_wait(double precision) to anon, authenticated');
    await waitUntil(async () => !(await newClient().rpc('standin_probe_wait', { p_seconds: 0 })).error, 10000);
  });
  after(() => sql('drop function if exists public.standin_probe_wait(double precision)'));

  it('ends a request\'s statement after 3 s for anon and 8 s for members', async () => {
    const cases = [
      { name: 'anon, at once', client: () => newClient(), seconds: 0, data: '3s' },
      { name: 'member, at once', client: () => member.client, seconds: 0, data: '8s' },
      { name: 'anon, past its bound', client: () => newClient(), seconds: 3.5, code: '57014' },
      { name: 'member, past the anon bound', client: () => member.client, seconds: 3.5, data: '8s' },
    ];
    for (const row of cases) {
      const { data, error } = await row.client().rpc('standin_probe_wait', { p_seconds: row.seconds });
      if (row.code) assert.equal(error?.code, row.code, row.name);
      else assert.deepEqual({ data, error }, { data: row.data, error: null }, row.name);
    }
  });

  it('keeps the cryptography extension out of the API\'s schema, still usable by the backend', async () => {
    for (const [name, args] of [['armor', { data: 'x' }], ['dearmor', { data: 'x' }], ['pgp_key_id', { data: 'x' }], ['gen_salt', { type: 'bf' }], ['digest', { data: 'x', type: 'sha256' }]]) {
      for (const client of [newClient(), member.client]) {
        const { error } = await client.rpc(name, args);
        assert.equal(error?.code, 'PGRST202', `${name} is not callable`);
      }
    }
    const [row] = await sql(`select n.nspname as schema, extensions.crypt('pw', extensions.gen_salt('bf', 4)) like '$2a$04$%' as works
                               from pg_extension e join pg_namespace n on n.oid = e.extnamespace where e.extname = 'pgcrypto'`);
    assert.deepEqual(row, { schema: 'extensions', works: true });
  });
});
