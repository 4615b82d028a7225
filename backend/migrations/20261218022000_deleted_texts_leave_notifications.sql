-- No notification keeps the text of a deleted post or comment: the notifications stay (they
-- still open the post, which says the comment is gone) without their preview. A deleted comment
-- and its replies tell at most two members each, so theirs go in the same statement; a deleted
-- post told every member, so theirs go from a queue drained by the posts' notice job, ahead of
-- any other work, as a post's notifications are made.

create table private.erased_post_previews (
  founder_update_id uuid primary key,
  queued_at         timestamptz not null default clock_timestamp()
);
revoke all on private.erased_post_previews from public;
comment on table private.erased_post_previews is 'Deleted posts whose notifications still show their text; drained by private.run_post_notices.';

create function public.clear_update_comment_previews() returns trigger
  language plpgsql
  security definer
  set search_path = public, pg_temp
as $$
begin
  update public.notifications n
     set metadata = n.metadata - 'body_preview'
   where n.type = 'UPDATE_COMMENT_REPLY'
     and n.metadata ->> 'reply_comment_id' in (select o.id::text from old_rows o)
     and n.metadata ? 'body_preview';
  return null;
end;
$$;

-- A post's notices that were being made when it was deleted have been made by now: the delete
-- waited for that step's lock on the post's queue row, which goes with the post.
create function public.queue_erased_post_previews() returns trigger
  language plpgsql
  security definer
  set search_path = public, pg_temp
as $$
begin
  insert into private.erased_post_previews (founder_update_id)
  select o.id from old_rows o
  on conflict (founder_update_id) do nothing;
  return null;
end;
$$;
revoke execute on function public.clear_update_comment_previews(), public.queue_erased_post_previews()
  from public, anon, authenticated;

create trigger update_comments_clear_previews
  after delete on public.update_comments
  referencing old table as old_rows
  for each statement execute function public.clear_update_comment_previews();
create trigger founder_updates_erase_previews
  after delete on public.founder_updates
  referencing old table as old_rows
  for each statement execute function public.queue_erased_post_previews();

create or replace function private.post_notices_step(p_batch integer) returns boolean
  language plpgsql
  set search_path = pg_catalog, public, pg_temp
as $$
declare
  v_post    private.post_notices;
  v_author  text;
  v_preview text;
  v_last    text;
  v_done    integer;
  v_erased  private.erased_post_previews;
begin
  -- Deleted posts first: their text leaves the members' notifications before anything else.
  select * into v_erased from private.erased_post_previews order by queued_at limit 1 for update skip locked;
  if found then
    update public.notifications n
       set metadata = n.metadata - 'body_preview'
     where n.id in (
       select s.id from public.notifications s
        where s.type = 'UPDATE_POST'
          and s.metadata ->> 'founder_update_id' = v_erased.founder_update_id::text
          and s.metadata ? 'body_preview'
        limit p_batch);
    get diagnostics v_done = row_count;
    if v_done < p_batch then
      delete from private.erased_post_previews where founder_update_id = v_erased.founder_update_id;
    end if;
    return true;
  end if;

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

revoke execute on function private.post_notices_step(integer) from public;
