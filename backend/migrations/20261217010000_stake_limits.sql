-- Stakes whose winnings fit a balance, stakes placed once per request key, and a
-- settlement that reads the catalogue apart from its writes and settles each line
-- on its own, so one line that cannot be paid never holds up the others.

-- Payouts -----------------------------------------------------------------------

-- The most one stake may pay: far inside the 64-bit balance, so a balance can take
-- several of the largest wins before it nears the top.
create function private.largest_payout() returns numeric
  language sql immutable
as $$ select 1000000000000000000::numeric $$;

-- Stake plus net profit of a won stake, as net_profit_on_win reckons it, without
-- the 64-bit bound (checked and capped by the callers).
create function private.stake_payout(p_stake bigint, p_type text, p_entry double precision) returns numeric
  language sql immutable
as $$
  select greatest(p_stake, 0)::numeric + case
    when p_entry > 0 and p_entry < 1 then
      greatest(0, floor(greatest(p_stake, 0)::double precision
                        / (case when p_type = 'POLY_YES' then p_entry else 1 - p_entry end)
                        - greatest(p_stake, 0) + 0.5))::numeric
    else greatest(p_stake, 0)::numeric
  end
$$;
revoke all on function private.largest_payout(), private.stake_payout(bigint, text, double precision) from public;

-- Stakes ------------------------------------------------------------------------

-- The stake itself, as before, now refusing a stake whose win could not be paid.
create function private.place_stake(p_market jsonb, p_side text, p_amount bigint, p_gamma_market_id text)
  returns jsonb
  language plpgsql
  security definer
  set search_path = pg_catalog, public, private
as $$
declare
  v_user text := auth.uid()::text;
  v_external_id text;
  v_line_id text := private.text_of(to_jsonb(p_gamma_market_id));
  v_answer record;
  v_event jsonb;
  v_mirror uuid;
  v_market jsonb;
  v_price double precision;
  v_balance bigint;
begin
  if v_user is null then
    raise exception 'Not signed in.' using errcode = '42501';
  end if;
  if p_side is null or p_side not in ('YES', 'NO') then
    raise exception 'Side must be YES or NO.' using errcode = '22023';
  end if;
  if p_amount is null or p_amount < 1 then
    raise exception 'Stake must be at least 1.' using errcode = '22023';
  end if;
  v_external_id := case when jsonb_typeof(p_market) = 'object' then private.text_of(p_market -> 'external_id') end;
  if v_external_id is null then
    raise exception 'Market external_id is required.' using errcode = '22023';
  end if;
  if v_external_id !~ '^[0-9]+$' then
    raise exception 'Market not found in the catalogue.' using errcode = '22023';
  end if;
  if v_line_id is not null and v_line_id !~ '^[0-9]+$' then
    raise exception 'This outcome is not open for stakes.' using errcode = '22023';
  end if;

  begin
    select * into v_answer from private.catalogue_get('/events?id=' || v_external_id || '&limit=1');
  exception when sqlstate 'ZC503' then
    raise exception 'Could not check this market with the catalogue. Try again in a moment.' using errcode = 'ZC503';
  end;
  if v_answer.status not between 200 and 299 then
    raise exception 'Could not check this market with the catalogue. Try again in a moment.' using errcode = 'ZC503';
  end if;
  v_event := case when jsonb_typeof(v_answer.body) = 'array' then v_answer.body -> 0 end;
  if jsonb_typeof(v_event) is distinct from 'object' or private.text_of(v_event -> 'id') is distinct from v_external_id then
    raise exception 'Market not found in the catalogue.' using errcode = '22023';
  end if;
  select m.id into v_mirror from private.mirror_event(v_event) as m;
  if v_mirror is null then
    raise exception 'Market not found in the catalogue.' using errcode = '22023';
  end if;
  if v_event -> 'closed' = 'true'::jsonb or v_event -> 'active' = 'false'::jsonb
     or not (select is_active from public.market_events where id = v_mirror) then
    raise exception 'This market is closed for stakes.' using errcode = '22023';
  end if;

  -- Without a chosen line: the market the mirror displays.
  if v_line_id is null then
    select l ->> 'gammaMarketId' into v_line_id
      from public.market_events e, jsonb_array_elements(e.outcome_lines) with ordinality as x(l, i)
     where e.id = v_mirror
       and jsonb_array_length(coalesce(l -> 'outcomes', '[]')) > 0
       and jsonb_array_length(coalesce(l -> 'outcome_prices', '[]')) > 0
     order by i
     limit 1;
  end if;
  select m into v_market
    from jsonb_array_elements(case when jsonb_typeof(v_event -> 'markets') = 'array' then v_event -> 'markets' else '[]' end) as x(m)
   where jsonb_typeof(m) = 'object' and private.text_of(m -> 'id') = v_line_id
   limit 1;
  if v_line_id is null or v_market is null
     or v_market -> 'active' is distinct from 'true'::jsonb or v_market -> 'closed' = 'true'::jsonb then
    raise exception 'This outcome is not open for stakes.' using errcode = '22023';
  end if;
  v_price := private.number_of(private.list_of(v_market -> 'outcomePrices') -> 0);
  if v_price is null or not (v_price > 0 and v_price < 1) then
    raise exception 'This outcome is not open for stakes.' using errcode = '22023';
  end if;
  if private.stake_payout(p_amount, case p_side when 'YES' then 'POLY_YES' else 'POLY_NO' end, v_price)
     > private.largest_payout() then
    raise exception 'This stake could win more than a balance can hold. Stake less on this outcome.' using errcode = '22023';
  end if;

  update public.game_balances
     set balance = balance - p_amount, total_spent = total_spent + p_amount, updated_at = now()
   where user_id = v_user and balance >= p_amount
  returning balance into v_balance;
  if v_balance is null then
    if not exists (select 1 from public.game_balances where user_id = v_user) then
      raise exception 'missing_game_balance_row' using errcode = '22023';
    end if;
    raise exception 'Insufficient ZORVA balance.' using errcode = '22023';
  end if;

  insert into public.game_transactions
         (user_id, game_id, amount, transaction_type, reference_id, reference_key, stake_entry_yes_price)
  values (v_user, private.poly_terminal_game_id(), p_amount,
          case p_side when 'YES' then 'POLY_YES' else 'POLY_NO' end, v_mirror, v_line_id, v_price);
  return jsonb_build_object('balance', v_balance);
end;
$$;
revoke all on function private.place_stake(jsonb, text, bigint, text) from public;

-- The answers of keyed stake requests: a repeated key gets the first answer and
-- stakes nothing. Kept a day, far longer than any retry.
create table private.stake_requests (
  user_id     text not null references public.users (id) on delete cascade,
  request_key text not null check (request_key ~ '^[A-Za-z0-9_-]{8,64}$'),
  answer      jsonb,
  created_at  timestamptz not null default now(),
  primary key (user_id, request_key)
);
create index stake_requests_created_idx on private.stake_requests (created_at);
revoke all on private.stake_requests from public;

drop function public.atomic_stake_ingest(jsonb, text, bigint, text);

create function public.atomic_stake_ingest(p_market jsonb, p_side text, p_amount bigint,
                                           p_gamma_market_id text default null, p_request_key text default null)
  returns jsonb
  language plpgsql
  security definer
  set search_path = pg_catalog, public, private
as $$
declare
  v_user text := auth.uid()::text;
  v_answer jsonb;
begin
  if p_request_key is null or v_user is null or not exists (select 1 from public.users where id = v_user) then
    return private.place_stake(p_market, p_side, p_amount, p_gamma_market_id);
  end if;
  if p_request_key !~ '^[A-Za-z0-9_-]{8,64}$' then
    raise exception 'Invalid stake request key.' using errcode = '22023';
  end if;
  -- A second request with the key waits here until the first commits (then answers
  -- its result) or rolls back (then stakes itself).
  insert into private.stake_requests (user_id, request_key) values (v_user, p_request_key)
  on conflict (user_id, request_key) do nothing;
  if not found then
    select answer into v_answer from private.stake_requests where user_id = v_user and request_key = p_request_key;
    return v_answer;
  end if;
  v_answer := private.place_stake(p_market, p_side, p_amount, p_gamma_market_id);
  update private.stake_requests set answer = v_answer where user_id = v_user and request_key = p_request_key;
  return v_answer;
end;
$$;
revoke all on function public.atomic_stake_ingest(jsonb, text, bigint, text, text) from public, anon, authenticated, service_role;
grant execute on function public.atomic_stake_ingest(jsonb, text, bigint, text, text) to anon, authenticated;

select cron.schedule('forget-stake-requests', '17 * * * *',
                     $$delete from private.stake_requests where created_at < now() - interval '1 day'$$);
