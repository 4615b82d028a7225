-- What a hosted project holds its API roles to, so that a fault it would show shows here too:
-- each request's statement ends after 3 s for anon and 8 s for authenticated (PostgREST applies a
-- role's settings when it takes the role), and extensions live in schema extensions, outside the
-- API's schema, so no extension function is callable through /rpc.
alter role anon set statement_timeout = '3s';
alter role authenticated set statement_timeout = '8s';

create schema if not exists extensions;
grant usage on schema extensions to anon, authenticated, service_role;
do $$
begin
  if exists (select 1 from pg_extension e join pg_namespace n on n.oid = e.extnamespace
              where e.extname = 'pgcrypto' and n.nspname <> 'extensions') then
    alter extension pgcrypto set schema extensions;
  end if;
end;
$$;
create extension if not exists pgcrypto with schema extensions;
