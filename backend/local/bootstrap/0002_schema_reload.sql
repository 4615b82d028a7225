-- Like a hosted project: PostgREST reloads its schema cache after every DDL.
create function standin.notify_schema_reload() returns event_trigger
  language plpgsql
as $$
begin
  notify pgrst, 'reload schema';
end;
$$;

create event trigger standin_schema_reload on ddl_command_end
  execute function standin.notify_schema_reload();
