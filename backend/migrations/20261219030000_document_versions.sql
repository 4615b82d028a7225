-- A document's text carries a version that the database keeps: 1 when the row is added, one more
-- whenever its content changes, and never what a client sends. An editor saves with the version
-- it loaded or last saved (`update … where content_version = <base>`), so a save made from an
-- older text changes no row instead of writing over text saved meanwhile from another pane,
-- window or machine. A rename or a move leaves the text, and so its version, as it is.
alter table public.documents add column content_version bigint not null default 1;
comment on column public.documents.content_version is
  'Version of content: 1 when added, one more on every change of content; kept by the database.';

create function private.document_content_version() returns trigger
  language plpgsql
  set search_path = pg_catalog, pg_temp
as $$
begin
  if tg_op = 'INSERT' then
    new.content_version := 1;
  elsif new.content is distinct from old.content then
    new.content_version := old.content_version + 1;
  else
    new.content_version := old.content_version;
  end if;
  return new;
end;
$$;
revoke execute on function private.document_content_version() from public, anon, authenticated;

create trigger documents_content_version
  before insert or update on public.documents
  for each row execute function private.document_content_version();
