-- Document paths up to 4,096 bytes (the system's path limit). A btree entry holds at most about
-- 2,700 bytes, so the unique key on the whole path refused long paths with a raw index error: the
-- key is now a digest of the path beside it, and a lookup by path uses a hash index, which has no
-- entry size limit.
-- The path's bytes as stored (the database's encoding is UTF-8 and never changes), so immutable.
create function public.document_path_digest(p_path text) returns bytea
  language sql immutable strict parallel safe
  set search_path = pg_catalog
as $$ select sha256(convert_to(p_path, 'UTF8')) $$;

alter table public.documents
  add constraint documents_relative_path_length check (octet_length(relative_path) <= 4096),
  add column path_digest bytea generated always as (public.document_path_digest(relative_path)) stored;

alter table public.documents
  add constraint documents_user_id_product_id_path_digest_key unique (user_id, product_id, path_digest);
alter table public.documents drop constraint documents_user_id_product_id_relative_path_key;
create index documents_relative_path_idx on public.documents using hash (relative_path);

-- A member's listing reads page after page by id, each after the last id seen.
create index documents_user_id_idx on public.documents (user_id, id);
