-- A profile's insert or name change compares its name with every account's address name. With a
-- search_path of its own private.address_name could not be inlined, so that scan made one function
-- call per account (about 20 times the write itself at 10,000 accounts); as a plain expression it
-- costs what username_is_taken's scan of the same addresses costs. Same answer: qualified names
-- need no search_path.
create or replace function private.address_name(p_email text) returns text
  language sql immutable parallel safe
as $$ select pg_catalog.lower(pg_catalog.split_part(coalesce(p_email, ''), '@', 1)) $$;
