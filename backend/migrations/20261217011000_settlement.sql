-- Settlement in three steps: read the catalogue for open lines (no lock on stakes or
-- balances), refresh the mirror rows of the resolved ones, then settle each resolved
-- line in a transaction of its own. The scheduled run commits after every step and
-- every line; a line that fails is logged, kept open and retried after the others.

-- Lines with open stakes as the catalogue last reported them. A resolved line stays
-- here until its stakes are settled.
create table private.settlement_lines (
  reference_key text primary key,
  checked_at    timestamptz not null,
  winner        text check (winner in ('YES', 'NO')),
  failed_at     timestamptz,
  failure       text
);
create index settlement_lines_resolved_idx on private.settlement_lines (failed_at nulls first, checked_at)
  where winner is not null;
create index settlement_lines_checked_idx on private.settlement_lines (checked_at);
revoke all on private.settlement_lines from public;

-- Reads the catalogue for open lines not yet known resolved, least recently read
-- first, until p_deadline or p_max reads; stops at the first unreachable answer.
-- One reader at a time: another run waits, then reads only what is still unknown.
create function private.read_settlement_lines(p_deadline timestamptz, p_max integer,
                                              out requests integer, out resolved integer, out stopped boolean)
  language plpgsql
  security definer
  set search_path = pg_catalog, public, private
as $$
declare
  v_line record;
  v_answer record;
  v_winner text;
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
    begin
      select * into v_answer from private.catalogue_get('/markets/' || v_line.reference_key);
    exception when sqlstate 'ZC503' then
      stopped := true;
      exit;
    end;
    requests := requests + 1;
    if v_answer.status >= 500 then
      stopped := true;
      exit;
    end if;
    v_winner := null;
    if v_answer.status between 200 and 299 and jsonb_typeof(v_answer.body) = 'object'
       and (lower(btrim(coalesce(v_answer.body ->> 'status', ''))) = 'resolved'
            or lower(btrim(coalesce(v_answer.body ->> 'umaResolutionStatus', ''))) = 'resolved') then
      v_winner := private.winner_from_prices(v_answer.body -> 'outcomePrices');
    end if;
    insert into private.settlement_lines (reference_key, checked_at, winner)
    values (v_line.reference_key, clock_timestamp(), v_winner)
    on conflict (reference_key) do update
      set checked_at = excluded.checked_at, winner = coalesce(settlement_lines.winner, excluded.winner);
    if v_winner is not null then
      resolved := resolved + 1;
    end if;
  end loop;
end;
$$;

-- Refreshes the mirror rows of events with resolved lines still open, fifty events
-- a catalogue request.
create function private.refresh_settled_mirrors() returns integer
  language plpgsql
  security definer
  set search_path = pg_catalog, public, private
as $$
declare
  v_batch text[];
  v_answer record;
  v_event jsonb;
  v_requests integer := 0;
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
    exception when sqlstate 'ZC503' then
      exit;
    end;
    v_requests := v_requests + 1;
    exit when v_answer.status >= 500;
    continue when v_answer.status not between 200 and 299 or jsonb_typeof(v_answer.body) is distinct from 'array';
    for v_event in select * from jsonb_array_elements(v_answer.body) loop
      if jsonb_typeof(v_event) = 'object' and private.text_of(v_event -> 'id') = any (v_batch) then
        perform private.mirror_event(v_event);
      end if;
    end loop;
  end loop;
  return v_requests;
end;
$$;

-- Settles the open stakes of one resolved line: a win pays stake plus net profit,
-- at most the largest payout; a balance never passes the 64-bit top. Only stakes
-- still open are taken, so overlapping runs never pay a stake twice.
create function private.settle_line(p_key text, p_winner text) returns integer
  language plpgsql
  security definer
  set search_path = pg_catalog, public, private
as $$
declare
  v_count integer;
begin
  with settled as (
    update public.game_transactions t
       set settled_at = now(),
           result = case when (t.transaction_type = 'POLY_YES') = (p_winner = 'YES') then 'WIN' else 'LOSS' end,
           payout = case when (t.transaction_type = 'POLY_YES') = (p_winner = 'YES')
                         then least(private.stake_payout(t.amount, t.transaction_type, t.stake_entry_yes_price),
                                    private.largest_payout())::bigint
                         else 0 end
     where t.reference_key = p_key
       and t.transaction_type in ('POLY_YES', 'POLY_NO')
       and t.settled_at is null
    returning t.user_id, t.reference_id, t.reference_key, t.payout
  ), payouts as (
    insert into public.game_transactions (user_id, game_id, amount, transaction_type, reference_id, reference_key)
    select s.user_id, private.poly_terminal_game_id(), s.payout, 'POLY_PAYOUT', s.reference_id, s.reference_key
      from settled s where s.payout > 0
    returning 1
  ), credited as (
    update public.game_balances b
       set balance = least(b.balance::numeric + p.total, 9223372036854775807)::bigint,
           total_earned = least(b.total_earned::numeric + p.total, 9223372036854775807)::bigint,
           updated_at = now()
      from (select s.user_id, sum(s.payout) as total from settled s group by s.user_id having sum(s.payout) > 0) p
     where b.user_id = p.user_id
    returning 1
  )
  select count(*) into v_count from settled;
  delete from private.settlement_lines where reference_key = p_key;
  return v_count;
end;
$$;

-- One line in a subtransaction of its own: a failure is logged and kept on the
-- line, which stays open. Answers the stakes settled, or null on failure.
create function private.settle_line_apart(p_key text, p_winner text) returns integer
  language plpgsql
  security definer
  set search_path = pg_catalog, public, private
as $$
declare
  v_message text;
begin
  return private.settle_line(p_key, p_winner);
exception when others then
  get stacked diagnostics v_message = message_text;
  raise warning 'settlement of line % failed: %', p_key, v_message;
  update private.settlement_lines set failed_at = now(), failure = left(v_message, 500) where reference_key = p_key;
  return null;
end;
$$;

-- The resolved lines in settling order: lines that failed before come last.
create function private.resolved_settlement_lines(p_max integer) returns table (reference_key text, winner text)
  language sql stable
  security definer
  set search_path = pg_catalog, private
as $$
  select s.reference_key, s.winner from private.settlement_lines s
   where s.winner is not null
   order by s.failed_at nulls first, s.checked_at, s.reference_key
   limit p_max
$$;

-- Forgets lines without open stakes (left by a refund or a deleted member).
create function private.forget_closed_settlement_lines() returns void
  language sql
  security definer
  set search_path = pg_catalog, public, private
as $$
  delete from private.settlement_lines s
   where not exists (select 1 from public.game_transactions t
                      where t.reference_key = s.reference_key and t.settled_at is null
                        and t.transaction_type in ('POLY_YES', 'POLY_NO'))
$$;

-- One whole run in the caller's transaction, each line in a subtransaction.
create function private.settle_poly_stakes_once() returns jsonb
  language plpgsql
  security definer
  set search_path = pg_catalog, public, private
as $$
declare
  v_read record;
  v_requests integer;
  v_line record;
  v_count integer;
  v_settled integer := 0;
  v_failed integer := 0;
begin
  select * into v_read from private.read_settlement_lines(clock_timestamp() + interval '40 seconds', 2000);
  v_requests := v_read.requests + private.refresh_settled_mirrors();
  for v_line in select * from private.resolved_settlement_lines(5000) loop
    v_count := private.settle_line_apart(v_line.reference_key, v_line.winner);
    if v_count is null then
      v_failed := v_failed + 1;
    else
      v_settled := v_settled + v_count;
    end if;
  end loop;
  perform private.forget_closed_settlement_lines();
  return jsonb_build_object('requests', v_requests, 'resolved_lines', v_read.resolved, 'settled', v_settled,
                            'failed_lines', v_failed, 'stopped', v_read.stopped);
end;
$$;

revoke all on function private.read_settlement_lines(timestamptz, integer), private.refresh_settled_mirrors(),
  private.settle_line(text, text), private.settle_line_apart(text, text), private.resolved_settlement_lines(integer),
  private.forget_closed_settlement_lines(), private.settle_poly_stakes_once()
  from public;

create or replace function public.settle_poly_stakes() returns jsonb
  language sql
  security definer
  set search_path = pg_catalog, private
as $$ select private.settle_poly_stakes_once() $$;

-- The scheduled run: the same steps, committing after the reads, after the mirror
-- refresh and after every line, so no transaction spans the catalogue reads and
-- no line waits on another. (No SET clause and no security definer: either would
-- forbid the commits.)
drop function private.settle_poly_stakes();

create procedure private.settle_poly_stakes()
  language plpgsql
as $$
declare
  v_line record;
begin
  perform private.read_settlement_lines(clock_timestamp() + interval '40 seconds', 2000);
  commit;
  perform private.refresh_settled_mirrors();
  commit;
  for v_line in select * from private.resolved_settlement_lines(5000) loop
    perform private.settle_line_apart(v_line.reference_key, v_line.winner);
    commit;
  end loop;
  perform private.forget_closed_settlement_lines();
  commit;
end;
$$;
revoke all on procedure private.settle_poly_stakes() from public;

select cron.schedule('settle-poly-stakes', '* * * * *', 'call private.settle_poly_stakes()');
