// Over a database filled under the earlier release (backend/test --filled): the newer migrations
// kept every row, and left none that their rules refuse.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { filledAccounts } from './fill/fill-size.mjs';
import { settings, sql } from './helpers.mjs';

const filled = process.env.ZORVA_BACKEND_FILLED === '1';

describe('a database filled under the earlier release', { skip: !filled && 'only in backend/test --filled' }, () => {
  it('keeps every filled profile and its own pictures, and drops the addresses and paths the rules refuse', async () => {
    const [row] = await sql(
      `select count(*)::int as profiles,
              count(*) filter (where avatar_url is not null)::int as pictures,
              count(*) filter (where avatar_url like $1 || '/storage/v1/object/public/avatars/' || id || '.png?v=%')::int as own,
              count(*) filter (where char_length(workspace_path) > 1024)::int as long_paths,
              count(*) filter (where workspace_path = 'Documents/ZORVA')::int as reset_paths,
              count(*) filter (where location = 'Oslo')::int as located
         from public.users where username like 'fill\\_%'`,
      [settings.SUPABASE_URL],
    );
    assert.deepEqual(row, {
      profiles: filledAccounts,
      pictures: filledAccounts / 10,
      own: filledAccounts / 10,
      long_paths: 0,
      reset_paths: filledAccounts / 100,
      located: Math.floor(filledAccounts / 3),
    });
    const [follows] = await sql("select count(*)::int as n from public.follows where follower_id like '00000000-0000-4000-a000-%'");
    assert.equal(follows.n, filledAccounts);
  });
});
