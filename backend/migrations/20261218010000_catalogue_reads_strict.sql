-- Catalogue answers are read strictly and boundedly: every text the mirror takes from an event is cut
-- to the same 20,000 characters as its titles (slugs, tag labels, picture addresses, outcome names,
-- prices given as text, token ids), a number that double precision cannot hold counts as missing
-- instead of aborting the read, and prices have a strict parser for the places that act on them.

-- A price: a JSON number or a text that is wholly a decimal number ("0.5abc" is none). A value
-- beyond double precision is none; one below its normal range is 0, so no division by it can
-- overflow. Callers decide which values are usable.
create function private.price_of(p_value jsonb) returns double precision
  language plpgsql immutable
as $$
declare
  v_text text;
  v_number numeric;
begin
  if jsonb_typeof(p_value) = 'number' then
    v_text := p_value::text;
  elsif jsonb_typeof(p_value) = 'string' then
    v_text := btrim(p_value #>> '{}', E' \t\n\r\f\v');
    if length(v_text) > 100 or v_text !~ '^[+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?$' then
      return null;
    end if;
  else
    return null;
  end if;
  v_number := v_text::numeric;
  if abs(v_number) > 1.7976931348623157e308 then
    return null;
  elsif abs(v_number) < 2.2250738585072014e-308 then
    return 0;
  end if;
  return v_number::double precision;
exception when others then
  -- An exponent numeric cannot hold either.
  return null;
end;
$$;

-- Outcome names as the page reads them: texts cut to the bound, numbers and flags kept, anything
-- else (an object or a list in place of a name) the empty text.
create function private.outcome_names_of(p_value jsonb) returns jsonb
  language sql immutable
as $$
  select coalesce(jsonb_agg(case jsonb_typeof(n)
                              when 'string' then to_jsonb(left(n #>> '{}', 20000))
                              when 'object' then '""'::jsonb
                              when 'array' then '""'::jsonb
                              else n end
                            order by i), '[]'::jsonb)
    from jsonb_array_elements(private.list_of(p_value)) with ordinality as x(n, i)
$$;

-- Prices as the page keeps them: numbers, and texts cut to the bound; other entries dropped.
create function private.prices_of(p_value jsonb) returns jsonb
  language sql immutable
as $$
  select coalesce(jsonb_agg(case jsonb_typeof(p) when 'string' then to_jsonb(left(p #>> '{}', 20000)) else p end
                            order by i), '[]'::jsonb)
    from jsonb_array_elements(private.list_of(p_value)) with ordinality as x(p, i)
   where jsonb_typeof(p) in ('string', 'number')
$$;
revoke all on function private.price_of(jsonb), private.outcome_names_of(jsonb), private.prices_of(jsonb) from public;

-- A picture address, completed, then cut to the bound (as a stored address is read back).
create or replace function private.picture_of(p_value jsonb, p_web_origin text) returns text
  language sql immutable
as $$
  select left(case
    when v is null then null
    when v ~* '^https?://' then v
    when v like '//%' then 'https:' || v
    when v like '/%' then p_web_origin || v
  end, 20000)
  from (select case when jsonb_typeof(p_value) = 'string' then private.text_of(p_value) end as v) s
$$;

-- The decided side of a resolved market's prices, each price read strictly.
create or replace function private.winner_from_prices(p_prices jsonb) returns text
  language plpgsql immutable
as $$
declare
  v_values double precision[];
  a double precision;
  b double precision;
begin
  select coalesce(array_agg(least(greatest(private.price_of(p), 0), 1) order by i), '{}')
    into v_values
    from jsonb_array_elements(private.list_of(p_prices)) with ordinality as x(p, i)
   where private.price_of(p) is not null;
  if coalesce(array_length(v_values, 1), 0) < 2 then
    return null;
  end if;
  a := v_values[1];
  b := v_values[2];
  if b >= 0.995 and a <= 0.025 then
    return 'NO';
  elsif a >= 0.995 and b <= 0.025 then
    return 'YES';
  elsif array_length(v_values, 1) = 2 and abs(a - b) >= 0.04 then
    return case when a > b then 'YES' else 'NO' end;
  end if;
  return null;
end;
$$;

create or replace function private.mirror_event(p_event jsonb, out id uuid, out changed boolean)
  language plpgsql
  security definer
  set search_path = pg_catalog, public, private
as $$
declare
  v_web_origin text := coalesce((select s.value from private.settings s where s.key = 'web_origin'), 'https://polymarket.com');
  v_external_id text := left(private.text_of(p_event -> 'id'), 20000);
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
           left(private.text_of(m -> 'id'), 20000) as market_id,
           private.catalogue_text(m -> 'question') as question,
           private.catalogue_text(m -> 'groupItemTitle') as group_title,
           private.outcome_names_of(m -> 'outcomes') as outcomes,
           private.prices_of(m -> 'outcomePrices') as prices,
           (select coalesce(jsonb_agg(left(private.text_of(t), 20000) order by k), '[]'::jsonb)
              from jsonb_array_elements(private.list_of(m -> 'clobTokenIds')) with ordinality as tokens(t, k)
             where private.text_of(t) is not null) as tokens,
           -- A number too large for double precision counts as missing, as the page reads it.
           coalesce(case when jsonb_typeof(m -> 'volumeNum') = 'number' then private.number_of(m -> 'volumeNum') end,
                    case when jsonb_typeof(m -> 'volume') = 'number' then private.number_of(m -> 'volume') end,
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
    -- Summed exactly: volumes near the top of double precision would overflow as doubles.
    select case when s > 0 and s <= 1.7976931348623157e308 then s::double precision end into v_volume
      from (select sum((c ->> 'volume')::numeric) as s from jsonb_array_elements(v_candidates) as x(c)) total;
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
  v_row.slug := case when jsonb_typeof(p_event -> 'slug') = 'string' then coalesce(private.catalogue_text(p_event -> 'slug'), '') end;
  v_row.outcomes := v_display -> 'outcomes';
  v_row.outcome_prices := v_display -> 'prices';
  v_row.outcome_lines := v_lines;
  v_row.image_url := coalesce(v_display ->> 'image', v_display ->> 'icon', private.picture_of(p_event -> 'image', v_web_origin));
  v_row.volume := v_volume;
  v_row.end_date := coalesce(private.time_of(v_display -> 'end_date'), private.time_of(p_event -> 'endDate'));
  v_row.category := coalesce(
    private.catalogue_text(v_first_tag -> 'label'),
    private.catalogue_text(v_first_tag -> 'slug'));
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


-- Rows mirrored before: their texts cut the same way, their lines' names, prices and tokens too.
create function private.bounded_line(p_line jsonb) returns jsonb
  language sql immutable
as $$
  select case when jsonb_typeof(p_line) <> 'object' then p_line else
    p_line || jsonb_strip_nulls(jsonb_build_object(
      'gammaMarketId', left(p_line ->> 'gammaMarketId', 20000),
      'imageUrl', left(p_line ->> 'imageUrl', 20000),
      'image', left(p_line ->> 'image', 20000),
      'icon', left(p_line ->> 'icon', 20000),
      'yes_token_id', left(p_line ->> 'yes_token_id', 20000)))
    || jsonb_build_object('outcomes', private.outcome_names_of(p_line -> 'outcomes'),
                          'outcome_prices', private.prices_of(p_line -> 'outcome_prices'))
  end
$$;
revoke all on function private.bounded_line(jsonb) from public;

update public.market_events m
   set slug = left(m.slug, 20000),
       category = left(m.category, 20000),
       image_url = left(m.image_url, 20000),
       outcomes = private.outcome_names_of(m.outcomes),
       outcome_prices = private.prices_of(m.outcome_prices),
       outcome_lines = (select coalesce(jsonb_agg(private.bounded_line(l) order by i), '[]'::jsonb)
                          from jsonb_array_elements(m.outcome_lines) with ordinality as x(l, i))
 where length(m.slug) > 20000
    or length(m.category) > 20000
    or length(m.image_url) > 20000
    or octet_length(m.outcomes::text) > 20000
    or octet_length(m.outcome_prices::text) > 20000
    or octet_length(m.outcome_lines::text) > 20000;

drop function private.bounded_line(jsonb);
