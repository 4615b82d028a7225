-- Catalogue texts the mirror keeps are cut to a bound far above any real title, description or
-- outcome label (20,000 characters, the page's own cut of the same texts), so one hostile event
-- cannot put a text of any length into every member's feed.

-- A catalogue text as private.text_of trims it (strings only), cut to the bound.
create function private.catalogue_text(p_value jsonb) returns text
  language sql immutable
as $$
  select case when jsonb_typeof(p_value) = 'string' then left(private.text_of(p_value), 20000) end
$$;
revoke all on function private.catalogue_text(jsonb) from public;

create or replace function private.mirror_event(p_event jsonb, out id uuid, out changed boolean)
  language plpgsql
  security definer
  set search_path = pg_catalog, public, private
as $$
declare
  v_web_origin text := coalesce((select s.value from private.settings s where s.key = 'web_origin'), 'https://polymarket.com');
  v_external_id text := private.text_of(p_event -> 'id');
  v_title text := private.catalogue_text(p_event -> 'title');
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
           private.catalogue_text(m -> 'question') as question,
           private.catalogue_text(m -> 'groupItemTitle') as group_title,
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
  v_row.description := case when jsonb_typeof(p_event -> 'description') = 'string' then coalesce(private.catalogue_text(p_event -> 'description'), '') end;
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

-- Rows mirrored before the bound keep no longer text either.
update public.market_events m
   set title = left(m.title, 20000),
       description = left(m.description, 20000),
       outcome_lines = (
         select coalesce(jsonb_agg(
                  l || jsonb_strip_nulls(jsonb_build_object(
                    'label', left(l ->> 'label', 20000),
                    'question', left(l ->> 'question', 20000),
                    'groupItemTitle', left(l ->> 'groupItemTitle', 20000)))
                  order by i), '[]'::jsonb)
           from jsonb_array_elements(m.outcome_lines) with ordinality as x(l, i))
 where length(m.title) > 20000
    or length(m.description) > 20000
    or exists (select 1 from jsonb_array_elements(m.outcome_lines) as x(l)
                where length(l ->> 'label') > 20000 or length(l ->> 'question') > 20000
                   or length(l ->> 'groupItemTitle') > 20000);
