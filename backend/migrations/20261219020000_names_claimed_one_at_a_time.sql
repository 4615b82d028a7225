-- Redefines: private.users_name_not_held_elsewhere(), private.auth_address_follows_username().
--
-- Each of the two triggers looks for the other side's holder of a name: a profile taking a name
-- looks for an account whose address carries it, an address taking a name looks for a profile
-- that shows it. Two transactions that take the same name from the two sides at once each looked
-- before the other committed, so both committed: a profile showing a name whose address another
-- account signs in with. Both triggers now take a transaction lock on the name, lower-cased, before
-- they look; the second waits for the first to end and then sees what it wrote.

create or replace function private.users_name_not_held_elsewhere() returns trigger
  language plpgsql
  security definer
  set search_path = pg_catalog, pg_temp
as $$
begin
  perform pg_catalog.pg_advisory_xact_lock(pg_catalog.hashtextextended('zorva-name:' || pg_catalog.lower(new.username), 0));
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
comment on function private.users_name_not_held_elsewhere() is
  'Trigger of public.users: no profile takes a name whose address another account holds; one taker of a name at a time.';
revoke execute on function private.users_name_not_held_elsewhere() from public, anon, authenticated;

create or replace function private.auth_address_follows_username() returns trigger
  language plpgsql
  security definer
  set search_path = pg_catalog, pg_temp
as $$
declare
  v_name text := private.address_name(new.email);
  v_profile_name text;
begin
  if tg_op = 'UPDATE' and v_name = private.address_name(old.email) then
    return new;
  end if;
  perform pg_catalog.pg_advisory_xact_lock(pg_catalog.hashtextextended('zorva-name:' || pg_catalog.lower(v_name), 0));
  if tg_op = 'UPDATE' then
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
  'Trigger of auth.users: an account with a profile moves its address only to the profile''s name, no address takes a name another profile shows; one taker of a name at a time.';
revoke execute on function private.auth_address_follows_username() from public, anon, authenticated;
