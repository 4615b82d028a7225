-- The market mirror: catalogue events that members stake on, kept current by
-- the backend from its own reads of the catalogue. Members and anonymous
-- callers only read it.

create schema if not exists private;
revoke all on schema private from public;

-- Backend settings that no API role can see. The local stand-in writes
-- catalogue_origin and web_origin at every start; a hosted project sets them once.
create table if not exists private.settings (
  key   text primary key,
  value text not null
);
revoke all on private.settings from public;
insert into private.settings (key, value) values
  ('catalogue_origin', 'https://gamma-api.polymarket.com'),
  ('web_origin', 'https://polymarket.com')
on conflict (key) do nothing;

create table public.market_events (
  id             uuid primary key default gen_random_uuid(),
  external_id    text not null unique,
  title          text not null,
  description    text,
  slug           text,
  outcomes       jsonb not null default '[]'::jsonb,
  outcome_prices jsonb not null default '[]'::jsonb,
  outcome_lines  jsonb not null default '[]'::jsonb,
  image_url      text,
  volume         double precision,
  end_date       timestamptz,
  category       text,
  is_active      boolean not null default true,
  created_at     timestamptz not null default now(),
  updated_at     timestamptz not null default now()
);
comment on table public.market_events is 'Mirror of catalogue events; written only by the backend from its own catalogue reads.';
create index market_events_open_idx on public.market_events (updated_at) where is_active;

alter table public.market_events enable row level security;
revoke all on public.market_events from public, anon, authenticated, service_role;
grant select on public.market_events to anon, authenticated, service_role;
create policy "anyone reads the market mirror" on public.market_events
  for select to anon, authenticated using (true);

-- When each mirror row was last read from the catalogue. Kept apart from the
-- row, so that a read that changes nothing publishes nothing on live channels.
create table private.market_event_reads (
  market_event_id uuid primary key references public.market_events (id) on delete cascade,
  read_at         timestamptz not null
);
revoke all on private.market_event_reads from public;

alter publication supabase_realtime add table public.market_events;

-- Outbound HTTP: the `http` extension on a hosted project; the local stand-in
-- brings functions of the same names in its bootstrap.
do $$
begin
  if to_regprocedure('extensions.http_get(character varying)') is null then
    create schema if not exists extensions;
    create extension if not exists http with schema extensions;
  end if;
end $$;
revoke execute on function extensions.http_get(character varying) from public, anon, authenticated;

-- Reading catalogue values ---------------------------------------------------

-- Trimmed text of a text or number, null when blank or of another kind.
create function private.text_of(p_value jsonb) returns text
  language sql immutable
as $$
  select nullif(regexp_replace(
    case jsonb_typeof(p_value) when 'string' then p_value #>> '{}' when 'number' then p_value::text end,
    '^\s+|\s+$', '', 'g'), '')
$$;

-- A finite number, or the decimal at the start of a text; else null.
create function private.number_of(p_value jsonb) returns double precision
  language plpgsql immutable
as $$
declare
  v_text text;
  v_number double precision;
begin
  if jsonb_typeof(p_value) = 'number' then
    return p_value::text::double precision;
  elsif jsonb_typeof(p_value) = 'string' then
    v_text := substring(p_value #>> '{}' from '^\s*([+-]?(?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:[eE][+-]?[0-9]+)?)');
    if v_text is null then
      return null;
    end if;
    v_number := v_text::double precision;
    if v_number in ('Infinity'::double precision, '-Infinity'::double precision) then
      return null;
    end if;
    return v_number;
  end if;
  return null;
exception when numeric_value_out_of_range then
  return null;
end;
$$;

-- An array, or a text holding a JSON array; else the empty array.
create function private.list_of(p_value jsonb) returns jsonb
  language plpgsql immutable
as $$
declare
  v_parsed jsonb;
begin
  if jsonb_typeof(p_value) = 'array' then
    return p_value;
  elsif jsonb_typeof(p_value) = 'string' then
    begin
      v_parsed := (p_value #>> '{}')::jsonb;
    exception when others then
      return '[]'::jsonb;
    end;
    if jsonb_typeof(v_parsed) = 'array' then
      return v_parsed;
    end if;
  end if;
  return '[]'::jsonb;
end;
$$;

-- An ISO date text as a time; anything else (including words PostgreSQL would accept) is null.
create function private.time_of(p_value jsonb) returns timestamptz
  language plpgsql stable
as $$
declare
  v_text text := private.text_of(p_value);
begin
  if jsonb_typeof(p_value) <> 'string' or v_text is null or v_text !~ '^[0-9]{4}-[0-9]{2}-[0-9]{2}' then
    return null;
  end if;
  return v_text::timestamptz;
exception when others then
  return null;
end;
$$;

-- An absolute picture address: http(s) as given, "//" gets https, "/" gets the web site's origin.
create function private.picture_of(p_value jsonb, p_web_origin text) returns text
  language sql immutable
as $$
  select case
    when v is null then null
    when v ~* '^https?://' then v
    when v like '//%' then 'https:' || v
    when v like '/%' then p_web_origin || v
  end
  from (select case when jsonb_typeof(p_value) = 'string' then private.text_of(p_value) end as v) s
$$;

-- Whole-percent chance of the first outcome, as the page computes it (0 when unknown).
create function private.yes_pct(p_prices jsonb) returns integer
  language sql immutable
as $$
  select coalesce(floor(least(greatest(private.number_of(p_prices -> 0), 0), 1) * 100 + 0.5)::integer, 0)
$$;

-- Percent-encodes every byte outside the unreserved set.
create function private.percent_encode(p_text text) returns text
  language sql immutable
as $$
  select coalesce(string_agg(
    case when b between 48 and 57 or b between 65 and 90 or b between 97 and 122 or b in (45, 46, 95, 126)
         then chr(b) else '%' || upper(lpad(to_hex(b), 2, '0')) end, '' order by i), '')
  from (select i, get_byte(convert_to(p_text, 'UTF8'), i) as b
        from generate_series(0, octet_length(convert_to(p_text, 'UTF8')) - 1) as i) bytes
$$;

-- The catalogue -------------------------------------------------------------

-- GET of the fixed catalogue origin joined with a path whose values are digits or
-- percent-encoded; 5 s limit. An unreachable catalogue raises SQLSTATE ZC503.
create function private.catalogue_get(p_path text, out status integer, out body jsonb)
  language plpgsql
  security definer
  set search_path = pg_catalog, private
as $$
declare
  v_origin text;
  v_response extensions.http_response;
begin
  if p_path is null or p_path !~ '^(/[a-z0-9_-]+)+(\?[a-z_]+=([A-Za-z0-9._~-]|%[0-9A-F]{2})*(&[a-z_]+=([A-Za-z0-9._~-]|%[0-9A-F]{2})*)*)?$' then
    raise exception 'invalid catalogue path: %', p_path using errcode = '22023';
  end if;
  select value into v_origin from private.settings where key = 'catalogue_origin';
  v_origin := rtrim(coalesce(v_origin, ''), '/');
  if v_origin !~ '^https?://[A-Za-z0-9.-]+(:[0-9]{1,5})?$' then
    raise exception 'catalogue_origin is not an origin: %', v_origin using errcode = '22023';
  end if;
  begin
    perform extensions.http_set_curlopt('CURLOPT_TIMEOUT_MS', '5000');
    v_response := extensions.http_get(v_origin || p_path);
  exception when others then
    raise exception 'The market catalogue is unreachable: %', sqlerrm using errcode = 'ZC503';
  end;
  status := v_response.status;
  begin
    body := v_response.content::jsonb;
  exception when others then
    body := null;
  end;
end;
$$;

-- Maps one catalogue event to its mirror row (a closed event keeps its last
-- display market and is inactive) and upserts it by external_id, writing only
-- when a field changed. Answers the row id (null when the event cannot be shown)
-- and whether the row was written.
create function private.mirror_event(p_event jsonb, out id uuid, out changed boolean)
  language plpgsql
  security definer
  set search_path = pg_catalog, public, private
as $$
declare
  v_web_origin text := coalesce((select s.value from private.settings s where s.key = 'web_origin'), 'https://polymarket.com');
  v_external_id text := private.text_of(p_event -> 'id');
  v_title text := case when jsonb_typeof(p_event -> 'title') = 'string' then private.text_of(p_event -> 'title') end;
  v_markets jsonb := case when jsonb_typeof(p_event -> 'markets') = 'array' then p_event -> 'markets' else '[]'::jsonb end;
  v_open_count integer;
  v_candidates jsonb;
  v_display jsonb;
  v_lines jsonb;
  v_volume double precision;
  v_first_tag jsonb := case when jsonb_typeof(p_event -> 'tags') = 'array' then p_event -> 'tags' -> 0 end;
  v_is_active boolean;
  v_created timestamptz;
  v_updated timestamptz;
  v_row public.market_events%rowtype;
begin
  changed := false;
  if v_external_id is null or v_title is null then
    return;
  end if;

  -- Each market read once: texts trimmed, lists parsed, volume resolved.
  with markets as (
    select o as ord,
           private.text_of(m -> 'id') as market_id,
           case when jsonb_typeof(m -> 'question') = 'string' then private.text_of(m -> 'question') end as question,
           case when jsonb_typeof(m -> 'groupItemTitle') = 'string' then private.text_of(m -> 'groupItemTitle') end as group_title,
           private.list_of(m -> 'outcomes') as outcomes,
           private.list_of(m -> 'outcomePrices') as prices,
           (select coalesce(jsonb_agg(private.text_of(t) order by k), '[]'::jsonb)
              from jsonb_array_elements(private.list_of(m -> 'clobTokenIds')) with ordinality as tokens(t, k)
             where private.text_of(t) is not null) as tokens,
           coalesce(case when jsonb_typeof(m -> 'volumeNum') = 'number' then (m ->> 'volumeNum')::double precision end,
                    case when jsonb_typeof(m -> 'volume') = 'number' then (m ->> 'volume')::double precision end,
                    case when jsonb_typeof(m -> 'volume') = 'string' then private.number_of(m -> 'volume') end,
                    0) as volume,
           private.picture_of(m -> 'image', v_web_origin) as image,
           private.picture_of(m -> 'icon', v_web_origin) as icon,
           m -> 'live' = 'true'::jsonb as live,
           m -> 'endDate' as end_date,
           m -> 'updatedAt' as updated_at,
           m -> 'active' = 'true'::jsonb and m -> 'closed' is distinct from 'true'::jsonb as is_open,
           m -> 'active' is distinct from 'false'::jsonb and m -> 'archived' is distinct from 'true'::jsonb as is_shown
      from jsonb_array_elements(v_markets) with ordinality as e(m, o)
     where jsonb_typeof(m) = 'object'
  ), counted as (
    select count(*) filter (where is_open) as open_count from markets
  )
  select counted.open_count,
         (select jsonb_agg(jsonb_build_object(
                   'id', market_id, 'question', question, 'group_title', group_title, 'outcomes', outcomes,
                   'prices', prices, 'tokens', tokens, 'volume', volume, 'image', image, 'icon', icon,
                   'live', live, 'end_date', end_date, 'updated_at', updated_at)
                 order by volume desc, ord)
            from markets
           where case when counted.open_count > 0 then is_open
                      else is_shown and market_id is not null and coalesce(question, group_title) is not null
                           and jsonb_array_length(outcomes) > 0 and jsonb_array_length(prices) > 0 end)
    into v_open_count, v_candidates
    from counted;

  if v_candidates is null then
    return;
  end if;

  select c into v_display
    from jsonb_array_elements(v_candidates) with ordinality as x(c, i)
   order by (jsonb_array_length(c -> 'outcomes') > 0 and jsonb_array_length(c -> 'prices') > 0) desc, i
   limit 1;
  if jsonb_array_length(v_display -> 'outcomes') = 0 or jsonb_array_length(v_display -> 'prices') = 0 then
    return;
  end if;

  select coalesce(jsonb_agg(jsonb_build_object(
           'gammaMarketId', c ->> 'id',
           'label', coalesce(c ->> 'question', c ->> 'group_title'),
           'question', coalesce(c ->> 'question', c ->> 'group_title'),
           'groupItemTitle', c ->> 'group_title',
           'outcomes', c -> 'outcomes',
           'outcome_prices', c -> 'prices',
           'yesPct', private.yes_pct(c -> 'prices'),
           'volume', case when (c ->> 'volume')::double precision > 0 then (c ->> 'volume')::double precision end,
           'imageUrl', coalesce(c ->> 'image', c ->> 'icon'),
           'image', c ->> 'image',
           'icon', c ->> 'icon',
           'yes_token_id', c -> 'tokens' ->> 0)
         order by i), '[]'::jsonb)
    into v_lines
    from jsonb_array_elements(v_candidates) with ordinality as x(c, i)
   where c ->> 'id' is not null and coalesce(c ->> 'question', c ->> 'group_title') is not null;

  -- The event's own volume when a number or a wholly numeric text, else the candidates' sum.
  v_volume := case
    when jsonb_typeof(p_event -> 'volume') = 'number' then private.number_of(p_event -> 'volume')
    when p_event ->> 'volume' ~ '^\s*[+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?\s*$' then private.number_of(p_event -> 'volume')
  end;
  if v_volume is null then
    select nullif(sum((c ->> 'volume')::double precision), 0) into v_volume
      from jsonb_array_elements(v_candidates) as x(c);
    if v_volume <= 0 then
      v_volume := null;
    end if;
  end if;

  v_is_active := p_event -> 'active' is distinct from 'false'::jsonb
                 and p_event -> 'closed' is distinct from 'true'::jsonb
                 and v_open_count > 0;
  v_created := coalesce(private.time_of(p_event -> 'createdAt'), private.time_of(p_event -> 'creationDate'));
  v_updated := coalesce(private.time_of(v_display -> 'updated_at'), private.time_of(p_event -> 'updatedAt'));

  v_row.external_id := v_external_id;
  v_row.title := v_title;
  -- A blank text is still given: trimmed to the empty text, as the page maps it; null only when missing.
  v_row.description := case when jsonb_typeof(p_event -> 'description') = 'string' then coalesce(private.text_of(p_event -> 'description'), '') end;
  v_row.slug := case when jsonb_typeof(p_event -> 'slug') = 'string' then coalesce(private.text_of(p_event -> 'slug'), '') end;
  v_row.outcomes := v_display -> 'outcomes';
  v_row.outcome_prices := v_display -> 'prices';
  v_row.outcome_lines := v_lines;
  v_row.image_url := coalesce(v_display ->> 'image', v_display ->> 'icon', private.picture_of(p_event -> 'image', v_web_origin));
  v_row.volume := v_volume;
  v_row.end_date := coalesce(private.time_of(v_display -> 'end_date'), private.time_of(p_event -> 'endDate'));
  v_row.category := coalesce(
    case when jsonb_typeof(v_first_tag -> 'label') = 'string' then private.text_of(v_first_tag -> 'label') end,
    case when jsonb_typeof(v_first_tag -> 'slug') = 'string' then private.text_of(v_first_tag -> 'slug') end);
  v_row.is_active := v_is_active;

  -- Times the catalogue does not give fall back to now on insert and are kept
  -- on update, so an unchanged event never rewrites its row.
  insert into public.market_events as m
         (external_id, title, description, slug, outcomes, outcome_prices, outcome_lines, image_url,
          volume, end_date, category, is_active, created_at, updated_at)
  values (v_row.external_id, v_row.title, v_row.description, v_row.slug, v_row.outcomes, v_row.outcome_prices,
          v_row.outcome_lines, v_row.image_url, v_row.volume, v_row.end_date, v_row.category, v_row.is_active,
          coalesce(v_created, now()), coalesce(v_updated, now()))
  on conflict (external_id) do update
     set title = excluded.title,
         description = excluded.description,
         slug = excluded.slug,
         outcomes = excluded.outcomes,
         outcome_prices = excluded.outcome_prices,
         outcome_lines = excluded.outcome_lines,
         image_url = excluded.image_url,
         volume = excluded.volume,
         end_date = excluded.end_date,
         category = excluded.category,
         is_active = excluded.is_active,
         created_at = coalesce(v_created, m.created_at),
         updated_at = coalesce(v_updated, now())
   where (m.title, m.description, m.slug, m.outcomes, m.outcome_prices, m.outcome_lines, m.image_url,
          m.volume, m.end_date, m.category, m.is_active)
         is distinct from
         (excluded.title, excluded.description, excluded.slug, excluded.outcomes, excluded.outcome_prices,
          excluded.outcome_lines, excluded.image_url, excluded.volume, excluded.end_date, excluded.category,
          excluded.is_active)
      or (v_created is not null and v_created is distinct from m.created_at)
      or (v_updated is not null and v_updated is distinct from m.updated_at)
  returning m.id into id;

  if id is not null then
    changed := true;
  else
    select m.id into id from public.market_events m where m.external_id = v_external_id;
  end if;
  insert into private.market_event_reads (market_event_id, read_at) values (id, clock_timestamp())
  on conflict (market_event_id) do update set read_at = excluded.read_at;
end;
$$;

-- Reads one event from the catalogue and mirrors it; null when the catalogue
-- has no such event or it cannot be shown.
create function private.mirror_catalogue_event(p_external_id text) returns uuid
  language plpgsql
  security definer
  set search_path = pg_catalog, public, private
as $$
declare
  v_external_id text := private.text_of(to_jsonb(p_external_id));
  v_answer record;
  v_event jsonb;
begin
  if v_external_id is null then
    raise exception 'An event id is required.' using errcode = '22023';
  end if;
  select * into v_answer from private.catalogue_get('/events?id=' || private.percent_encode(v_external_id) || '&limit=1');
  if v_answer.status >= 500 then
    raise exception 'The market catalogue is unreachable: HTTP %', v_answer.status using errcode = 'ZC503';
  elsif v_answer.status not between 200 and 299 then
    raise exception 'The market catalogue answered HTTP %.', v_answer.status;
  end if;
  if jsonb_typeof(v_answer.body) <> 'array' then
    return null;
  end if;
  v_event := v_answer.body -> 0;
  if jsonb_typeof(v_event) <> 'object' or private.text_of(v_event -> 'id') is distinct from v_external_id then
    return null;
  end if;
  return (select m.id from private.mirror_event(v_event) as m);
end;
$$;

-- Refreshes the open mirror rows, stalest first: at most 200 catalogue requests a
-- run, stopping at the first unreachable catalogue; one run at a time.
create function private.refresh_market_mirror() returns jsonb
  language plpgsql
  security definer
  set search_path = pg_catalog, public, private
as $$
declare
  v_row record;
  v_answer record;
  v_requests integer := 0;
  v_changed integer := 0;
  v_stopped boolean := false;
  v_result record;
begin
  if not pg_try_advisory_xact_lock(hashtext('zorva.refresh_market_mirror')) then
    return jsonb_build_object('skipped', true, 'requests', 0, 'changed', 0, 'stopped', false);
  end if;
  for v_row in
    select m.id, m.external_id
      from public.market_events m
      left join private.market_event_reads r on r.market_event_id = m.id
     where m.is_active
     order by r.read_at nulls first, m.updated_at, m.id
     limit 200
  loop
    begin
      select * into v_answer
        from private.catalogue_get('/events?id=' || private.percent_encode(v_row.external_id) || '&limit=1');
    exception when sqlstate 'ZC503' then
      v_stopped := true;
      exit;
    end;
    v_requests := v_requests + 1;
    if v_answer.status >= 500 then
      v_stopped := true;
      exit;
    end if;
    if v_answer.status between 200 and 299 and jsonb_typeof(v_answer.body) = 'array'
       and private.text_of(v_answer.body -> 0 -> 'id') = v_row.external_id then
      select * into v_result from private.mirror_event(v_answer.body -> 0);
      if v_result.changed then
        v_changed := v_changed + 1;
      end if;
    end if;
    -- Read, even when the answer could not be used, so the next rows get their turn.
    insert into private.market_event_reads (market_event_id, read_at) values (v_row.id, clock_timestamp())
    on conflict (market_event_id) do update set read_at = excluded.read_at;
  end loop;
  return jsonb_build_object('skipped', false, 'requests', v_requests, 'changed', v_changed, 'stopped', v_stopped);
end;
$$;

revoke all on function private.text_of(jsonb), private.number_of(jsonb), private.list_of(jsonb),
  private.time_of(jsonb), private.picture_of(jsonb, text), private.yes_pct(jsonb), private.percent_encode(text),
  private.catalogue_get(text), private.mirror_event(jsonb), private.mirror_catalogue_event(text),
  private.refresh_market_mirror()
  from public;

-- For the service role (server functions, the stake procedure's callers).
create function public.mirror_market_event(p_external_id text) returns uuid
  language sql
  security definer
  set search_path = pg_catalog, private
as $$ select private.mirror_catalogue_event(p_external_id) $$;

create function public.refresh_market_mirror() returns jsonb
  language sql
  security definer
  set search_path = pg_catalog, private
as $$ select private.refresh_market_mirror() $$;

revoke all on function public.mirror_market_event(text), public.refresh_market_mirror() from public, anon, authenticated;
grant execute on function public.mirror_market_event(text), public.refresh_market_mirror() to service_role;

-- Every minute. pg_cron must be preloaded (a hosted project has it; the stand-in's cluster preloads it).
create extension if not exists pg_cron;
select cron.schedule('refresh-market-mirror', '* * * * *', 'select private.refresh_market_mirror()');
