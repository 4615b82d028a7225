-- A catalogue read that fails belongs to its own line or row: it is recorded there (so that line
-- moves behind the others) and the run goes on; only several failures in a row, the catalogue as a
-- whole looking down, end a run. One event whose answer cannot be mirrored leaves the others mirrored.

-- Failures in a row that end a run: one bad line is not the catalogue being down.
create function private.catalogue_down_after() returns integer
  language sql immutable
as $$ select 3 $$;
revoke all on function private.catalogue_down_after() from public;

-- Reads the catalogue for open lines not yet known resolved, least recently read first, until
-- p_deadline or p_max reads. A failed read is written on its line (checked_at and failure), so the
-- line is read again after the others; the reader stops after several failures in a row.
-- One reader at a time: another run waits, then reads only what is still unknown.
create or replace function private.read_settlement_lines(p_deadline timestamptz, p_max integer,
                                                         out requests integer, out resolved integer, out stopped boolean)
  language plpgsql
  security definer
  set search_path = pg_catalog, public, private
as $$
declare
  v_line record;
  v_answer record;
  v_winner text;
  v_failure text;
  v_failures_in_row integer := 0;
  v_reads integer := 0;
begin
  requests := 0;
  resolved := 0;
  stopped := false;
  perform pg_advisory_xact_lock(hashtext('zorva.read_settlement_lines'));
  for v_line in
    select o.reference_key
      from (select t.reference_key, min(t.created_at) as first_stake
              from public.game_transactions t
             where t.transaction_type in ('POLY_YES', 'POLY_NO') and t.settled_at is null
             group by t.reference_key) o
      left join private.settlement_lines s on s.reference_key = o.reference_key
     where s.winner is null
     order by s.checked_at nulls first, o.first_stake
     limit p_max
  loop
    exit when clock_timestamp() > p_deadline;
    v_failure := null;
    v_winner := null;
    begin
      select * into v_answer from private.catalogue_get('/markets/' || v_line.reference_key);
      requests := requests + 1;
      if v_answer.status >= 500 then
        v_failure := 'catalogue read: HTTP ' || v_answer.status;
      elsif v_answer.status between 200 and 299 and jsonb_typeof(v_answer.body) = 'object'
         and (lower(btrim(coalesce(v_answer.body ->> 'status', ''))) = 'resolved'
              or lower(btrim(coalesce(v_answer.body ->> 'umaResolutionStatus', ''))) = 'resolved') then
        v_winner := private.winner_from_prices(v_answer.body -> 'outcomePrices');
      end if;
    exception when others then
      -- Unreachable, or a key no request can be made of.
      v_failure := 'catalogue read: ' || left(sqlerrm, 400);
    end;

    insert into private.settlement_lines (reference_key, checked_at, winner, failure)
    values (v_line.reference_key, clock_timestamp(), v_winner, v_failure)
    on conflict (reference_key) do update
      set checked_at = excluded.checked_at,
          winner = coalesce(settlement_lines.winner, excluded.winner),
          failure = excluded.failure;
    if v_winner is not null then
      resolved := resolved + 1;
    end if;

    v_reads := v_reads + 1;
    if v_failure is null then
      v_failures_in_row := 0;
    else
      v_failures_in_row := v_failures_in_row + 1;
      if v_failures_in_row >= private.catalogue_down_after() then
        stopped := true;
        exit;
      end if;
    end if;
  end loop;
  -- Fewer lines than that, every one failing, is the catalogue looking down too.
  if v_reads > 0 and v_failures_in_row = v_reads then
    stopped := true;
  end if;
end;
$$;

-- Mirrors one catalogue event in a subtransaction of its own: an event that cannot be stored is
-- logged and left as it was, and the others are still mirrored. Answers the mirror result, or
-- null when the event failed.
create function private.mirror_event_apart(p_event jsonb, out id uuid, out changed boolean)
  language plpgsql
  security definer
  set search_path = pg_catalog, public, private
as $$
begin
  select m.id, m.changed into id, changed from private.mirror_event(p_event) as m;
exception when others then
  raise warning 'mirroring catalogue event % failed: %', left(p_event ->> 'id', 100), sqlerrm;
  id := null;
  changed := false;
end;
$$;
revoke all on function private.mirror_event_apart(jsonb) from public;

-- Refreshes the mirror rows of events with resolved lines still open, fifty events a catalogue
-- request; ends after several failed requests in a row.
create or replace function private.refresh_settled_mirrors() returns integer
  language plpgsql
  security definer
  set search_path = pg_catalog, public, private
as $$
declare
  v_batch text[];
  v_answer record;
  v_event jsonb;
  v_requests integer := 0;
  v_failures_in_row integer := 0;
  v_failed boolean;
begin
  for v_batch in
    select array_agg(external_id order by external_id)
      from (select e.external_id, (row_number() over (order by e.external_id) - 1) / 50 as batch
              from public.market_events e
             where exists (select 1
                             from public.game_transactions t
                             join private.settlement_lines s on s.reference_key = t.reference_key and s.winner is not null
                            where t.reference_id = e.id and t.settled_at is null
                              and t.transaction_type in ('POLY_YES', 'POLY_NO'))) x
     group by batch
     order by batch
  loop
    begin
      select * into v_answer from private.catalogue_get(
        '/events?' || (select string_agg('id=' || private.percent_encode(b), '&') from unnest(v_batch) b)
        || '&limit=' || array_length(v_batch, 1));
      v_requests := v_requests + 1;
      v_failed := v_answer.status >= 500;
    exception when others then
      v_failed := true;
    end;
    if v_failed then
      v_failures_in_row := v_failures_in_row + 1;
      exit when v_failures_in_row >= private.catalogue_down_after();
      continue;
    end if;
    v_failures_in_row := 0;
    continue when v_answer.status not between 200 and 299 or jsonb_typeof(v_answer.body) is distinct from 'array';
    for v_event in select * from jsonb_array_elements(v_answer.body) loop
      if jsonb_typeof(v_event) = 'object' and private.text_of(v_event -> 'id') = any (v_batch) then
        perform private.mirror_event_apart(v_event);
      end if;
    end loop;
  end loop;
  return v_requests;
end;
$$;

-- Refreshes the open mirror rows, those with open stakes first, then stalest first: at most 200 catalogue requests a run; a failed
-- read still counts as a read of its row, and several failures in a row end the run. One run at a time.
create or replace function private.refresh_market_mirror() returns jsonb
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
  v_failures_in_row integer := 0;
  v_failed boolean;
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
     order by exists (select 1 from public.game_transactions t
                       where t.reference_id = m.id and t.settled_at is null
                         and t.transaction_type in ('POLY_YES', 'POLY_NO')) desc,
              r.read_at nulls first, m.updated_at, m.id
     limit 200
  loop
    begin
      select * into v_answer
        from private.catalogue_get('/events?id=' || private.percent_encode(v_row.external_id) || '&limit=1');
      v_requests := v_requests + 1;
      v_failed := v_answer.status >= 500;
    exception when others then
      v_failed := true;
    end;
    if v_failed then
      v_failures_in_row := v_failures_in_row + 1;
    else
      v_failures_in_row := 0;
      if v_answer.status between 200 and 299 and jsonb_typeof(v_answer.body) = 'array'
         and private.text_of(v_answer.body -> 0 -> 'id') = v_row.external_id then
        select * into v_result from private.mirror_event_apart(v_answer.body -> 0);
        if v_result.changed then
          v_changed := v_changed + 1;
        end if;
      end if;
    end if;
    -- Read, even when the answer failed or could not be used, so the next rows get their turn.
    insert into private.market_event_reads (market_event_id, read_at) values (v_row.id, clock_timestamp())
    on conflict (market_event_id) do update set read_at = excluded.read_at;
    if v_failures_in_row >= private.catalogue_down_after() then
      v_stopped := true;
      exit;
    end if;
  end loop;
  return jsonb_build_object('skipped', false, 'requests', v_requests, 'changed', v_changed, 'stopped', v_stopped);
end;
$$;
