-- Notifications that stay cheap as members grow: each row carries the preview of the post or
-- comment it names (kept current when that text is edited), the list is read page by page on a
-- key, and a staff post tells every member from a queue that the database drains, so the post
-- itself returns at once.

-- Previews -------------------------------------------------------------------------------------

-- The preview a notification shows of a text: white space runs as one space, trimmed, at most
-- 400 characters (the page shortens it further when it shows it).
create function private.notice_preview(p_body text) returns text
  language sql
  immutable
  parallel safe
  set search_path = pg_catalog, pg_temp
as $$
  select left(btrim(regexp_replace(coalesce(p_body, ''), '\s+', ' ', 'g')), 400)
$$;
revoke execute on function private.notice_preview(text) from public;

-- The rows an edit refreshes, found without reading a member's whole list.
create index notifications_post_idx on public.notifications ((metadata ->> 'founder_update_id'))
  where type = 'UPDATE_POST';
create index notifications_reply_idx on public.notifications ((metadata ->> 'reply_comment_id'))
  where type = 'UPDATE_COMMENT_REPLY';

-- The list's order with a tie-break, so a page can start right after the last row of the one before.
create index notifications_user_page_idx on public.notifications (user_id, created_at desc, id desc);
drop index public.notifications_user_created_idx;

-- A new comment tells the post's author, and a reply also the author of the comment answered;
-- nobody is told of their own comment, and nobody twice.
create or replace function public.notify_update_comment_inserted() returns trigger
  language plpgsql
  security definer
  set search_path = public, pg_temp
as $$
declare
  post_author   text;
  parent_author text;
  preview       text := private.notice_preview(new.body);
begin
  select f.author_user_id into post_author from public.founder_updates f where f.id = new.founder_update_id;
  if post_author is not null and post_author <> new.user_id then
    insert into public.notifications (user_id, actor_id, type, metadata)
    values (post_author, new.user_id, 'UPDATE_COMMENT_REPLY', jsonb_build_object(
      'founder_update_id', new.founder_update_id::text,
      'reply_comment_id', new.id::text,
      'for_post_author', true,
      'comment_is_root', new.parent_id is null,
      'body_preview', preview));
  end if;
  if new.parent_id is not null then
    select c.user_id into parent_author from public.update_comments c where c.id = new.parent_id;
    if parent_author is not null and parent_author <> new.user_id and parent_author is distinct from post_author then
      insert into public.notifications (user_id, actor_id, type, metadata)
      values (parent_author, new.user_id, 'UPDATE_COMMENT_REPLY', jsonb_build_object(
        'founder_update_id', new.founder_update_id::text,
        'reply_comment_id', new.id::text,
        'for_post_author', false,
        'comment_is_root', false,
        'body_preview', preview));
    end if;
  end if;
  return null;
end;
$$;

-- An edited comment: its one or two notifications show the new text.
create function public.refresh_update_comment_previews() returns trigger
  language plpgsql
  security definer
  set search_path = public, pg_temp
as $$
begin
  update public.notifications n
     set metadata = n.metadata || jsonb_build_object('body_preview', private.notice_preview(new.body))
   where n.type = 'UPDATE_COMMENT_REPLY'
     and n.metadata ->> 'reply_comment_id' = new.id::text;
  return null;
end;
$$;

create trigger update_comments_refresh_previews
  after update of body on public.update_comments
  for each row when (old.body is distinct from new.body)
  execute function public.refresh_update_comment_previews();

-- Staff posts ----------------------------------------------------------------------------------

-- Posts whose members are still to be told, or whose told members still show an older text.
-- next_user_id: members are told in id order; those after it are still to be told (null: all
-- told). stale: the post was edited since its previews were last brought up to date.
create table private.post_notices (
  founder_update_id uuid primary key references public.founder_updates (id) on delete cascade,
  next_user_id      text default '',
  stale             boolean not null default false,
  queued_at         timestamptz not null default clock_timestamp()
);
revoke all on private.post_notices from public;
create index post_notices_queued_idx on private.post_notices (queued_at);
comment on table private.post_notices is 'Staff posts whose notifications are still being made or refreshed; drained by private.run_post_notices.';

-- A new post is queued; the members are told by private.run_post_notices.
create or replace function public.notify_founder_update_inserted() returns trigger
  language plpgsql
  security definer
  set search_path = public, pg_temp
as $$
begin
  insert into private.post_notices (founder_update_id) values (new.id);
  return null;
end;
$$;

-- An edited post: its previews are brought up to date from the queue too.
create function public.queue_founder_update_previews() returns trigger
  language plpgsql
  security definer
  set search_path = public, pg_temp
as $$
begin
  insert into private.post_notices as q (founder_update_id, next_user_id, stale)
  values (new.id, null, true)
  on conflict (founder_update_id) do update set stale = true;
  return null;
end;
$$;
revoke execute on function public.notify_founder_update_inserted(), public.queue_founder_update_previews(),
  public.refresh_update_comment_previews() from public, anon, authenticated;

create trigger founder_updates_queue_previews
  after update of body on public.founder_updates
  for each row when (old.body is distinct from new.body)
  execute function public.queue_founder_update_previews();

-- One step of the queue: for the oldest queued post, tell the next members (at most p_batch), or
-- refresh at most p_batch stale previews; a post with nothing left leaves the queue. Answers
-- whether there was anything to do.
create function private.post_notices_step(p_batch integer) returns boolean
  language plpgsql
  set search_path = pg_catalog, public, pg_temp
as $$
declare
  v_post    private.post_notices;
  v_author  text;
  v_preview text;
  v_last    text;
  v_done    integer;
begin
  select * into v_post from private.post_notices order by queued_at limit 1 for update skip locked;
  if not found then
    return false;
  end if;
  select f.author_user_id, private.notice_preview(f.body) into v_author, v_preview
    from public.founder_updates f where f.id = v_post.founder_update_id;

  if v_post.next_user_id is not null then
    with batch as (
      select u.id from public.users u where u.id > v_post.next_user_id order by u.id limit p_batch
    ), made as (
      insert into public.notifications (user_id, actor_id, type, metadata)
      select b.id, v_author, 'UPDATE_POST', jsonb_build_object(
               'founder_update_id', v_post.founder_update_id::text, 'body_preview', v_preview)
        from batch b where b.id <> v_author
    )
    select max(b.id), count(*) into v_last, v_done from batch b;
    update private.post_notices
       set next_user_id = case when v_done < p_batch then null else v_last end
     where founder_update_id = v_post.founder_update_id;
    return true;
  end if;

  if v_post.stale then
    -- The queue row is locked, so an edit that comes meanwhile waits and marks it stale again.
    update private.post_notices set stale = false where founder_update_id = v_post.founder_update_id;
  end if;
  update public.notifications n
     set metadata = n.metadata || jsonb_build_object('body_preview', v_preview)
   where n.id in (
     select s.id from public.notifications s
      where s.type = 'UPDATE_POST'
        and s.metadata ->> 'founder_update_id' = v_post.founder_update_id::text
        and s.metadata ->> 'body_preview' is distinct from v_preview
      limit p_batch);
  get diagnostics v_done = row_count;
  if v_done = 0 then
    delete from private.post_notices where founder_update_id = v_post.founder_update_id and not stale;
  end if;
  return true;
end;
$$;

-- Drains the queue step by step, each step committed on its own, and then keeps looking for new
-- work until p_for has passed since it began. (A procedure that commits may not set its own
-- search_path; every name in it is qualified.)
create procedure private.run_post_notices(p_for interval)
  language plpgsql
as $$
declare
  v_until timestamptz := pg_catalog.clock_timestamp() + p_for;
  v_busy  boolean;
begin
  loop
    v_busy := private.post_notices_step(5000);
    commit;
    exit when not v_busy and pg_catalog.clock_timestamp() >= v_until;
    if not v_busy then
      perform pg_catalog.pg_sleep(0.5);
    end if;
  end loop;
end;
$$;
revoke execute on function private.post_notices_step(integer) from public;
revoke execute on procedure private.run_post_notices(interval) from public;

-- pg_cron from 1.5 takes schedules in seconds: a short run every few seconds. An older one runs
-- each minute, so its run keeps looking for work for almost the whole minute.
do $$
declare
  v_version integer[] := (select string_to_array(split_part(extversion, '-', 1), '.')::integer[]
                            from pg_extension where extname = 'pg_cron');
begin
  if v_version >= array[1, 5] then
    perform cron.schedule('notify-members-of-posts', '2 seconds', $job$call private.run_post_notices(interval '0 seconds')$job$);
  else
    perform cron.schedule('notify-members-of-posts', '* * * * *', $job$call private.run_post_notices(interval '57 seconds')$job$);
  end if;
end $$;
