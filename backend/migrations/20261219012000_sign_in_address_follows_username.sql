-- Redefines: nothing. Adds a guard on auth.users.
--
-- A sign-in address names the profile's username (sign-in by a name is sign-in by that address),
-- so an address moved through the raw auth API would leave the name free for another account's
-- address. An account with a profile moves its address only to its profile's name, which only the
-- name-change step (sync-zorva-auth-email) gives the profile first; and no account takes an
-- address whose name another member's profile shows.

create function private.auth_address_follows_username() returns trigger
  language plpgsql
  security definer
  set search_path = pg_catalog, pg_temp
as $$
declare
  v_name text := private.address_name(new.email);
  v_profile_name text;
begin
  if tg_op = 'UPDATE' then
    if v_name = private.address_name(old.email) then
      return new;
    end if;
    select u.username into v_profile_name
      from public.users u
     where u.id = new.id::text or u.auth_user_id = new.id::text
     limit 1;
    if found and v_profile_name is distinct from v_name then
      raise exception using
        errcode = '42501',
        message = 'A sign-in address changes only with the username.',
        detail = 'Change the username instead; the address follows it.';
    end if;
  end if;
  if exists (select 1 from public.users u
              where u.username = v_name
                and u.id <> new.id::text
                and u.auth_user_id is distinct from new.id::text) then
    -- The detail names the email, so the auth service answers it as an address already taken.
    raise exception using
      errcode = '23505',
      message = 'That username is already taken.',
      detail = 'Another member''s profile shows the name of this email address.';
  end if;
  return new;
end;
$$;
comment on function private.auth_address_follows_username() is
  'Trigger of auth.users: an account with a profile moves its address only to the profile''s name, and no address takes a name another profile shows.';
revoke execute on function private.auth_address_follows_username() from public, anon, authenticated;

create trigger auth_address_follows_username
  before insert or update of email on auth.users
  for each row execute function private.auth_address_follows_username();
