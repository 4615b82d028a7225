-- Bounds on follows and market comments: no member follows itself, a follower tells a member of a
-- new follow at most once a day however often it unfollows and follows again, and a market comment
-- names an event of the mirror.

-- Follows --------------------------------------------------------------------------------------

-- Edges from a member to itself came from no screen; removing them lets the delete trigger take
-- them out of both counts.
delete from public.follows where follower_id = following_id;
alter table public.follows
  add constraint follows_not_self check (follower_id <> following_id);

-- When each follower last told each member of a follow. One row per pair, so it stays as small as
-- the edges that were ever made.
create table private.follow_notices (
  follower_id  text not null references public.users (id) on delete cascade,
  following_id text not null references public.users (id) on delete cascade,
  notified_at  timestamptz not null,
  primary key (follower_id, following_id)
);
revoke all on private.follow_notices from public;
comment on table private.follow_notices is 'The last FOLLOW notification of each follower and followed member; at most one a day.';

-- A new follower, unless the edge asks for silence (the default follow at sign-up) or the same
-- follower told the same member within the last day.
create or replace function public.notify_follow_inserted() returns trigger
  language plpgsql
  security definer
  set search_path = public, pg_temp
as $$
declare
  v_fresh boolean;
begin
  if new.suppress_follow_notification then
    return null;
  end if;
  insert into private.follow_notices as n (follower_id, following_id, notified_at)
  values (new.follower_id, new.following_id, now())
  on conflict (follower_id, following_id) do update set notified_at = excluded.notified_at
    where n.notified_at <= excluded.notified_at - interval '1 day'
  returning true into v_fresh;
  if v_fresh then
    insert into public.notifications (user_id, actor_id, type, metadata)
    values (new.following_id, new.follower_id, 'FOLLOW', '{}'::jsonb);
  end if;
  return null;
end;
$$;
revoke execute on function public.notify_follow_inserted() from public, anon, authenticated;

-- Market comments ------------------------------------------------------------------------------

-- The page comments only on events it shows, and it shows only events of the mirror.
create function private.market_comment_names_event() returns trigger
  language plpgsql
  security definer
  set search_path = pg_catalog, public, pg_temp
as $$
begin
  if not exists (select 1 from public.market_events e where e.external_id = new.gamma_event_external_id) then
    raise exception 'Unknown event.' using errcode = '23503';
  end if;
  return new;
end;
$$;
revoke execute on function private.market_comment_names_event() from public, anon, authenticated;

create trigger poly_terminal_event_comments_event
  before insert or update of gamma_event_external_id on public.poly_terminal_event_comments
  for each row execute function private.market_comment_names_event();
