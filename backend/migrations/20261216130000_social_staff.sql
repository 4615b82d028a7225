-- Staff posts, their comments and replies, members' notifications and the two staff
-- procedures. Who is staff, who owns a row and how long a text may be are decided here from
-- the caller's session; the page's own checks only shape the screen.

-- Backend-only settings (never exposed through the API). Other migrations create the same
-- table; whichever runs first makes it.
create schema if not exists private;
create table if not exists private.settings (key text primary key, value text not null);
revoke all on schema private from public, anon, authenticated;
comment on table private.settings is 'Backend settings: owner_account_id is the users id of the account that owns the community.';

-- Staff ---------------------------------------------------------------------------------------

-- Whether the caller is the owner account: a non-blank owner id matched exactly.
create function public.is_owner() returns boolean
  language sql
  stable
  security definer
  set search_path = public, pg_temp
as $$
  select auth.uid() is not null
     and exists (
       select 1 from private.settings s
        where s.key = 'owner_account_id'
          and btrim(s.value) <> ''
          and btrim(s.value) = auth.uid()::text
     )
$$;

-- Whether the caller is staff: a profile flagged is_admin, or the owner account's profile.
create function public.is_staff() returns boolean
  language sql
  stable
  security definer
  set search_path = public, pg_temp
as $$
  select exists (
    select 1 from public.users u
     where u.id = auth.uid()::text
       and (u.is_admin or public.is_owner())
  )
$$;
revoke execute on function public.is_owner(), public.is_staff() from public, anon;
grant execute on function public.is_owner(), public.is_staff() to authenticated;

-- Texts are counted as the page counts them: UTF-16 code units, so a character outside the
-- basic plane counts two.
create function public.utf16_length(p_text text) returns integer
  language sql
  immutable
  strict
  parallel safe
  set search_path = pg_catalog, pg_temp
as $$
  select char_length(p_text) + char_length(regexp_replace(p_text, '[^\U00010000-\U0010FFFF]', '', 'g'))
$$;

-- Posts ---------------------------------------------------------------------------------------

create table public.founder_updates (
  id             uuid primary key default gen_random_uuid(),
  body           text not null check (public.utf16_length(body) between 1 and 2000 and body ~ '[^[:space:]]'),
  author_user_id text not null references public.users (id) on delete cascade,
  created_at     timestamptz not null default now()
);
comment on table public.founder_updates is 'Title-less staff posts that every member reads in one feed.';
create index founder_updates_created_idx on public.founder_updates (created_at desc);

alter table public.founder_updates enable row level security;
revoke all on public.founder_updates from anon, authenticated;
grant select, delete on public.founder_updates to authenticated;
grant insert (body, author_user_id) on public.founder_updates to authenticated;
grant update (body) on public.founder_updates to authenticated;
grant all on public.founder_updates to service_role;

create policy "members read every post" on public.founder_updates
  for select to authenticated using (true);
create policy "staff publish as themselves" on public.founder_updates
  for insert to authenticated
  with check (public.is_staff() and author_user_id = auth.uid()::text);
create policy "the owner edits any post, other staff their own" on public.founder_updates
  for update to authenticated
  using (public.is_owner() or (public.is_staff() and author_user_id = auth.uid()::text))
  with check (public.is_owner() or (public.is_staff() and author_user_id = auth.uid()::text));
create policy "the owner deletes any post, other staff their own" on public.founder_updates
  for delete to authenticated
  using (public.is_owner() or (public.is_staff() and author_user_id = auth.uid()::text));

-- Comments and replies ------------------------------------------------------------------------

create table public.update_comments (
  id                uuid primary key default gen_random_uuid(),
  founder_update_id uuid not null references public.founder_updates (id) on delete cascade,
  user_id           text not null references public.users (id) on delete cascade,
  parent_id         uuid,
  body              text not null check (public.utf16_length(body) between 1 and 2000 and body ~ '[^[:space:]]'),
  created_at        timestamptz not null default now(),
  -- Target of the replies' reference, and the old row a delete publishes.
  constraint update_comments_id_post_key unique (id, founder_update_id),
  -- A reply answers a comment of the same post; removing a comment removes its replies.
  constraint update_comments_parent_fkey foreign key (parent_id, founder_update_id)
    references public.update_comments (id, founder_update_id) on delete cascade
);
comment on table public.update_comments is 'Comments on staff posts; parent_id names the comment a reply answers.';
create index update_comments_post_created_idx on public.update_comments (founder_update_id, created_at);
create index update_comments_parent_idx on public.update_comments (parent_id, founder_update_id);
-- A delete's old row carries the post id (and nothing else of the comment).
alter table public.update_comments replica identity using index update_comments_id_post_key;

alter table public.update_comments enable row level security;
revoke all on public.update_comments from anon, authenticated;
grant select, delete on public.update_comments to authenticated;
grant insert (founder_update_id, user_id, parent_id, body) on public.update_comments to authenticated;
grant update (body) on public.update_comments to authenticated;
grant all on public.update_comments to service_role;

create policy "members read every comment" on public.update_comments
  for select to authenticated using (true);
create policy "members comment as themselves" on public.update_comments
  for insert to authenticated with check (user_id = auth.uid()::text);
create policy "members edit their own comments" on public.update_comments
  for update to authenticated
  using (user_id = auth.uid()::text)
  with check (user_id = auth.uid()::text);
create policy "members delete their own comments" on public.update_comments
  for delete to authenticated using (user_id = auth.uid()::text);

-- Notifications -------------------------------------------------------------------------------

create table public.notifications (
  id         uuid primary key default gen_random_uuid(),
  user_id    text not null references public.users (id) on delete cascade,
  actor_id   text references public.users (id) on delete set null,
  type       text not null check (type in ('FOLLOW', 'LIKE', 'INVESTMENT', 'APP_SUBMISSION',
                                           'APP_SUBMISSION_DECISION', 'UPDATE_POST', 'UPDATE_COMMENT_REPLY')),
  metadata   jsonb not null default '{}'::jsonb check (jsonb_typeof(metadata) = 'object'),
  read       boolean not null default false,
  created_at timestamptz not null default now()
);
comment on table public.notifications is 'What others did that concerns a member; rows come only from the backend''s triggers.';
create index notifications_user_created_idx on public.notifications (user_id, created_at desc);
create index notifications_user_unread_idx on public.notifications (user_id) where not read;

alter table public.notifications enable row level security;
revoke all on public.notifications from anon, authenticated;
grant select, delete on public.notifications to authenticated;
grant update (read) on public.notifications to authenticated;
grant all on public.notifications to service_role;

create policy "members read their own notifications" on public.notifications
  for select to authenticated using (user_id = auth.uid()::text);
create policy "members mark their own notifications read" on public.notifications
  for update to authenticated
  using (user_id = auth.uid()::text)
  with check (user_id = auth.uid()::text);
create policy "members delete their own notifications" on public.notifications
  for delete to authenticated using (user_id = auth.uid()::text);

-- A new post tells every other member.
create function public.notify_founder_update_inserted() returns trigger
  language plpgsql
  security definer
  set search_path = public, pg_temp
as $$
begin
  insert into public.notifications (user_id, actor_id, type, metadata)
  select u.id, new.author_user_id, 'UPDATE_POST', jsonb_build_object('founder_update_id', new.id::text)
    from public.users u
   where u.id <> new.author_user_id;
  return null;
end;
$$;

-- A new comment tells the post's author, and a reply also the author of the comment answered;
-- nobody is told of their own comment, and nobody twice.
create function public.notify_update_comment_inserted() returns trigger
  language plpgsql
  security definer
  set search_path = public, pg_temp
as $$
declare
  post_author   text;
  parent_author text;
begin
  select f.author_user_id into post_author from public.founder_updates f where f.id = new.founder_update_id;
  if post_author is not null and post_author <> new.user_id then
    insert into public.notifications (user_id, actor_id, type, metadata)
    values (post_author, new.user_id, 'UPDATE_COMMENT_REPLY', jsonb_build_object(
      'founder_update_id', new.founder_update_id::text,
      'reply_comment_id', new.id::text,
      'for_post_author', true,
      'comment_is_root', new.parent_id is null));
  end if;
  if new.parent_id is not null then
    select c.user_id into parent_author from public.update_comments c where c.id = new.parent_id;
    if parent_author is not null and parent_author <> new.user_id and parent_author is distinct from post_author then
      insert into public.notifications (user_id, actor_id, type, metadata)
      values (parent_author, new.user_id, 'UPDATE_COMMENT_REPLY', jsonb_build_object(
        'founder_update_id', new.founder_update_id::text,
        'reply_comment_id', new.id::text,
        'for_post_author', false,
        'comment_is_root', false));
    end if;
  end if;
  return null;
end;
$$;

-- A new follower, unless the edge asks for silence (the default follow at sign-up).
create function public.notify_follow_inserted() returns trigger
  language plpgsql
  security definer
  set search_path = public, pg_temp
as $$
begin
  if not new.suppress_follow_notification and new.follower_id <> new.following_id then
    insert into public.notifications (user_id, actor_id, type, metadata)
    values (new.following_id, new.follower_id, 'FOLLOW', '{}'::jsonb);
  end if;
  return null;
end;
$$;
revoke execute on function public.notify_founder_update_inserted(), public.notify_update_comment_inserted(),
  public.notify_follow_inserted() from public, anon, authenticated;

create trigger founder_updates_notify
  after insert on public.founder_updates
  for each row execute function public.notify_founder_update_inserted();
create trigger update_comments_notify
  after insert on public.update_comments
  for each row execute function public.notify_update_comment_inserted();
create trigger follows_notify
  after insert on public.follows
  for each row execute function public.notify_follow_inserted();

alter publication supabase_realtime add table public.founder_updates, public.update_comments, public.notifications;

-- Staff procedures ----------------------------------------------------------------------------

-- Growth and activity figures for the staff console. Days are UTC days; an account is active
-- on a day when it signed in or refreshed a session then. The money and ranking figures are
-- filled in by the game economy; until then they are 0, empty or null.
create function public.admin_command_center_snapshot() returns jsonb
  language plpgsql
  stable
  security definer
  set search_path = public, pg_temp
as $$
declare
  today date := (now() at time zone 'utc')::date;
  result jsonb;
begin
  if not public.is_staff() then
    return jsonb_build_object('allowed', false);
  end if;

  with activity as (
    select t.user_id::text as account, (t.created_at at time zone 'utc')::date as day
      from auth.refresh_tokens t
     where t.created_at >= (today - 13)::timestamp at time zone 'utc'
    union
    select a.id::text, (a.last_sign_in_at at time zone 'utc')::date
      from auth.users a
     where a.last_sign_in_at >= (today - 13)::timestamp at time zone 'utc'
  ),
  days as (
    select d::date as day from generate_series(today - 13, today, interval '1 day') d
  )
  select jsonb_build_object(
    'allowed', true,
    'generated_at', to_jsonb(now()),
    'total_registered_users', (select count(*) from public.users),
    'dau_today', (select count(distinct account) from activity where day = today),
    'dau_yesterday', (select count(distinct account) from activity where day = today - 1),
    'wau_7d', (select count(distinct account) from activity where day > today - 7),
    'wau_prev_7d', (select count(distinct account) from activity where day <= today - 7 and day > today - 14),
    'signups_roll_7d', (select count(*) from public.users where created_at >= now() - interval '7 days'),
    'signups_prev_7d', (select count(*) from public.users
                         where created_at >= now() - interval '14 days' and created_at < now() - interval '7 days'),
    'signups_chart', (select coalesce(jsonb_agg(jsonb_build_object('date', to_char(days.day, 'YYYY-MM-DD'), 'count', (
                         select count(*) from public.users u where (u.created_at at time zone 'utc')::date = days.day))
                       order by days.day), '[]'::jsonb) from days),
    'recent_signups', (select coalesce(jsonb_agg(jsonb_build_object('username', r.username, 'created_at', r.created_at)
                        order by r.created_at desc), '[]'::jsonb)
                         from (select username, created_at from public.users
                                where created_at >= now() - interval '24 hours'
                                order by created_at desc limit 50) r),
    'total_zorva_distributed', 0,
    'whop_credits_today', 0,
    'whop_credits_week', 0,
    'whop_credits_all_time', 0,
    'packs_sold_today', 0,
    'packs_sold_week', 0,
    'avg_zorva_per_user', null,
    'whop_roll_7d', 0,
    'whop_prev_7d', 0,
    'whop_chart', '[]'::jsonb,
    'recent_purchases', '[]'::jsonb,
    'top_whales', '[]'::jsonb,
    'top10_leaderboard', '[]'::jsonb
  ) into result;
  return result;
end;
$$;

-- Every member for the staff console's directory, newest first.
create function public.admin_list_users_directory()
  returns table (username text, location text, created_at timestamptz, last_sign_in_at timestamptz)
  language plpgsql
  stable
  security definer
  set search_path = public, pg_temp
as $$
begin
  if not public.is_staff() then
    raise exception 'Admin access only.' using errcode = '42501';
  end if;
  return query
    select u.username, u.location, u.created_at, a.last_sign_in_at
      from public.users u
      left join auth.users a on a.id::text = u.auth_user_id
     order by u.created_at desc, u.id;
end;
$$;
revoke execute on function public.admin_command_center_snapshot(), public.admin_list_users_directory()
  from public, anon, service_role;
grant execute on function public.admin_command_center_snapshot(), public.admin_list_users_directory() to authenticated;
