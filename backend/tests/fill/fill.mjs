// Fills a stand-in whose migrations stop at an earlier release (backend/test --filled) with rows
// as members of that release could have left them, 10,000 accounts of them, before the newer
// migrations run over them. Among them, rows the newer rules refuse: a picture elsewhere, one
// past the bound, a workspace path past its bound.
import { settings, withDatabase } from '../helpers.mjs';

import { filledAccounts } from './fill-size.mjs';

await withDatabase(async (db) => {
  await db.query('begin');
  await db.query(
    `insert into auth.users (id, email, encrypted_password, email_confirmed_at)
     select ('00000000-0000-4000-a000-' || lpad(n::text, 12, '0'))::uuid, 'fill_' || n || '@' || $2, 'x', now()
       from generate_series(1, $1) n`,
    [filledAccounts, settings.AUTH_EMAIL_DOMAIN],
  );
  await db.query(
    `insert into public.users (id, auth_user_id, workspace_path, display_name, username, avatar_url, location)
     select id, id, w, 'fill_' || n, 'fill_' || n, a, case when n % 3 = 0 then 'Oslo' end
       from (select n, '00000000-0000-4000-a000-' || lpad(n::text, 12, '0') as id from generate_series(1, $1) n) s,
            lateral (select case when n % 100 = 0 then repeat('p', 5000) else 'Documents/ZORVA/accounts/' || s.id end as w,
                            case when n % 10 = 1 then 'https://tracker.invalid/p.gif?m=' || n
                                 when n % 10 = 2 then $2 || '/storage/v1/object/public/avatars/' || s.id || '.png?v=' || n
                                 when n % 10 = 3 then $2 || '/storage/v1/object/public/avatars/' || s.id || '.png?v=' || repeat('1', 3000)
                            end as a) v`,
    [filledAccounts, settings.SUPABASE_URL],
  );
  await db.query(
    `insert into public.follows (follower_id, following_id)
     select '00000000-0000-4000-a000-' || lpad(n::text, 12, '0'), '00000000-0000-4000-a000-' || lpad((n % $1 + 1)::text, 12, '0')
       from generate_series(1, $1) n`,
    [filledAccounts],
  );
  await db.query(
    `insert into private.checkouts (session_id, user_id, plan_id, price, provider_checkout_id)
     select 'fill-session-' || n, '00000000-0000-4000-a000-' || lpad(n::text, 12, '0'), 'plan_test_10', 10, 'fill_ch_' || n
       from generate_series(1, 100) n`,
  );
  await db.query('commit');
});
process.stdout.write(`filled ${filledAccounts} accounts\n`);
