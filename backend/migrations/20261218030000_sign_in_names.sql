-- A profile name and its account's sign-in address name each other, or signing in by the name
-- fails. So a member's profile name changes only in the one step that moves both
-- (sync-zorva-auth-email, with the service key), never by a member's own write; no profile takes
-- a name whose address another account holds; and no address carries a name the username rules
-- refuse in ways that look alike (composed and decomposed "é" are two addresses that read the same).

revoke update (username) on public.users from authenticated;

-- The name of an address: what sign-in makes of a username, before the at sign.
create function private.address_name(p_email text) returns text
  language sql immutable parallel safe
  set search_path = pg_catalog
as $$ select lower(split_part(coalesce(p_email, ''), '@', 1)) $$;

create function private.users_name_not_held_elsewhere() returns trigger
  language plpgsql
  security definer
  set search_path = pg_catalog, public, pg_temp
as $$
begin
  if exists (select 1 from auth.users a
              where private.address_name(a.email) = new.username
                and a.id::text is distinct from new.id
                and a.id::text is distinct from new.auth_user_id) then
    raise exception using
      errcode = '23505',
      message = 'That username is already taken.',
      detail = 'Another account signs in with this name.';
  end if;
  return new;
end;
$$;
revoke execute on function private.users_name_not_held_elsewhere() from public, anon, authenticated;

create trigger users_name_not_held_elsewhere
  before insert or update of username on public.users
  for each row execute function private.users_name_not_held_elsewhere();

-- Usernames are ASCII; an address whose name is not could never be a username's, and two such
-- names may differ only in their Unicode form.
create function private.auth_address_name_ascii() returns trigger
  language plpgsql
  set search_path = pg_catalog, pg_temp
as $$
declare
  v_name text := split_part(coalesce(new.email, ''), '@', 1);
begin
  if octet_length(v_name) <> char_length(v_name) then
    raise exception using
      errcode = '22023',
      message = 'A sign-in name may hold only letters, digits and signs of plain ASCII.';
  end if;
  return new;
end;
$$;
revoke execute on function private.auth_address_name_ascii() from public, anon, authenticated;

create trigger auth_address_name_ascii
  before insert or update of email on auth.users
  for each row execute function private.auth_address_name_ascii();
