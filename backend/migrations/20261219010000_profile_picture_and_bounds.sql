-- Redefines: nothing. Adds to public.users: its picture address is the member's own picture in the
-- project's storage, its workspace path and picture address are bounded, and updated_at is the
-- backend's.
--
-- Every profile read carries these columns and the page draws the picture wherever the member's
-- name appears, so an address elsewhere would tell its owner who looked and when. The project's
-- public origin is the setting project_origin (the stand-in writes it at every start; a hosted
-- project sets it once, see README).

-- The member's own picture: <origin>/storage/v1/object/public/avatars/<id>.<png|jpg|gif|webp>,
-- with the version query the page adds on every upload (?v=<milliseconds>).
create function private.is_own_picture_address(p_id text, p_address text, p_origin text) returns boolean
  language sql immutable parallel safe
  set search_path = pg_catalog, pg_temp
as $$
  select p_address is null
      or (coalesce(p_origin, '') <> ''
          and pg_catalog.left(p_address, pg_catalog.length(p_origin || '/storage/v1/object/public/avatars/' || p_id))
              = p_origin || '/storage/v1/object/public/avatars/' || p_id
          and pg_catalog.substr(p_address, pg_catalog.length(p_origin || '/storage/v1/object/public/avatars/' || p_id) + 1)
              ~ '^\.(png|jpg|gif|webp)\?v=[0-9]{1,16}$')
$$;
comment on function private.is_own_picture_address(text, text, text) is
  'Whether an address is null or the public storage address of member p_id''s picture under origin p_origin, with its version query.';
revoke execute on function private.is_own_picture_address(text, text, text) from public, anon, authenticated;

-- Rows written before the rule: a picture address elsewhere, or a text past the bounds, is dropped
-- (the picture itself stays in storage; the next upload names it again). Without project_origin
-- yet, the address's own origin is taken, so only the form is judged.
update public.users u
   set avatar_url = null
 where u.avatar_url is not null
   and (char_length(u.avatar_url) > 2048
        or not private.is_own_picture_address(
                 u.id, u.avatar_url,
                 coalesce(nullif((select s.value from private.settings s where s.key = 'project_origin'), ''),
                          substring(u.avatar_url from '^https?://[^/?#@]+'))));
update public.users set workspace_path = 'Documents/ZORVA' where char_length(workspace_path) > 1024;

alter table public.users
  add constraint users_workspace_path_length check (char_length(workspace_path) <= 1024),
  add constraint users_avatar_url_length check (char_length(avatar_url) <= 2048);

create function private.users_picture_is_own() returns trigger
  language plpgsql
  security definer
  set search_path = pg_catalog, pg_temp
as $$
begin
  if tg_op = 'UPDATE' and new.avatar_url is not distinct from old.avatar_url then
    return new;
  end if;
  if not private.is_own_picture_address(
           new.id, new.avatar_url, (select s.value from private.settings s where s.key = 'project_origin')) then
    raise exception using
      errcode = '23514',
      message = 'A profile picture must be your own picture in the project''s storage.',
      detail = 'avatar_url is null or the public address of avatars/<id>.<png|jpg|gif|webp> with its ?v= version.';
  end if;
  return new;
end;
$$;
comment on function private.users_picture_is_own() is
  'Trigger of public.users: refuses a picture address that is not the member''s own picture in the project''s storage.';
revoke execute on function private.users_picture_is_own() from public, anon, authenticated;

create trigger users_picture_is_own
  before insert or update of avatar_url on public.users
  for each row execute function private.users_picture_is_own();

-- When a profile last changed is the backend's record, not the writer's word.
revoke insert (updated_at), update (updated_at) on public.users from authenticated;

create function private.users_stamp_update() returns trigger
  language plpgsql
  set search_path = pg_catalog, pg_temp
as $$
begin
  new.updated_at := pg_catalog.now();
  return new;
end;
$$;
comment on function private.users_stamp_update() is
  'Trigger of public.users: updated_at is the time of the insert or of the last change of a column the page writes.';
revoke execute on function private.users_stamp_update() from public, anon, authenticated;

-- The follow counts are the backend's bookkeeping: they leave updated_at alone.
create trigger users_stamp_update
  before insert or update of workspace_path, display_name, username, avatar_url, location on public.users
  for each row execute function private.users_stamp_update();
