-- A deleted notification's old row names its member, so that the live channel can send the
-- delete to that member alone; and a username held by any sign-in address counts as taken.

alter table public.notifications replica identity full;

-- Whether a username is taken: by a profile other than p_exclude_id, or by the sign-in address
-- of an account other than p_exclude_id (an address moved to a name the profile never took, or
-- an account whose profile was never made). Answers before anyone is signed in.
create function public.username_is_taken(p_username text, p_exclude_id text default null) returns boolean
  language sql
  stable
  security definer
  set search_path = pg_catalog, public, pg_temp
as $$
  with wanted as (select lower(btrim(coalesce(p_username, ''))) as name)
  select exists (
           select 1 from public.users u, wanted w
            where u.username = w.name and u.id is distinct from p_exclude_id)
      or exists (
           select 1 from auth.users a, wanted w
            where lower(split_part(a.email, '@', 1)) = w.name and a.id::text is distinct from p_exclude_id)
$$;
revoke execute on function public.username_is_taken(text, text) from public;
grant execute on function public.username_is_taken(text, text) to anon, authenticated, service_role;
