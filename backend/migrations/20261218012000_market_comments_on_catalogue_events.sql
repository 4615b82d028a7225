-- A market comment may name any event the catalogue knows, as the page shows catalogue events that
-- nobody has staked on: an event not yet in the mirror is read from the catalogue and mirrored, as a
-- stake does. Only ids the catalogue does not know are refused; a catalogue that cannot be reached
-- gives the stake's "could not check" answer.
create or replace function public.post_poly_terminal_event_comment(p_gamma_event_external_id text, p_body text) returns void
  language plpgsql
  security definer
  set search_path = pg_catalog, public, private
as $$
declare
  v_user text := auth.uid()::text;
  v_event text := private.text_of(to_jsonb(p_gamma_event_external_id));
  v_body text := btrim(coalesce(p_body, ''), E' \t\n\r\f\v');
  v_length integer;
  v_mirror uuid;
begin
  if v_user is null or not exists (select 1 from public.users where id = v_user) then
    raise exception 'Not signed in.' using errcode = '42501';
  end if;
  if v_event is null then
    raise exception 'Missing event.' using errcode = '22023';
  end if;
  v_length := private.utf16_length(v_body);
  if v_length < 1 or v_length > 2000 then
    raise exception 'Comment must be 1–2000 characters.' using errcode = '22023';
  end if;
  if not exists (select 1 from public.market_events e where e.external_id = v_event) then
    -- Catalogue ids are short; a longer one names nothing there and is not sent.
    if length(v_event) > 100 then
      raise exception 'Market not found in the catalogue.' using errcode = '22023';
    end if;
    begin
      v_mirror := private.mirror_catalogue_event(v_event);
    exception when others then
      raise exception 'Could not check this market with the catalogue. Try again in a moment.' using errcode = 'ZC503';
    end;
    if v_mirror is null then
      raise exception 'Market not found in the catalogue.' using errcode = '22023';
    end if;
  end if;
  insert into public.poly_terminal_event_comments (user_id, gamma_event_external_id, body, created_at)
  values (v_user, v_event, v_body, now());
end;
$$;
