-- Money that always matches its records near the 64-bit top. Balances stay 64-bit and never
-- pass the top: a stake whose win the balance could not take is refused, a won stake is paid
-- what the balance can take and records exactly that, a pack or a reward that does not fit is
-- refused (a pack's payment is kept with the reason). The running totals become numeric, so
-- adding to them never fails; net worth and exposure are answered as numeric too.

alter table public.game_balances
  alter column total_earned type numeric,
  alter column total_spent type numeric;

-- The most a balance can hold.
create function private.balance_limit() returns numeric
  language sql immutable
as $$ select 9223372036854775807::numeric $$;
revoke all on function private.balance_limit() from public;

-- A paid pack the balance could not take is kept as refused, with why.
alter table private.payments add column reason text;
alter table private.payments drop constraint payments_status_check;
alter table private.payments add constraint payments_status_check
  check (status in ('credited', 'unattributed', 'refused'));
alter table private.payments add constraint payments_reason_check check ((status = 'refused') = (reason is not null));

-- Stakes ----------------------------------------------------------------------------------------

-- Stake plus net profit of a won stake, as before. A win past the largest payout is worked out in
-- numeric: only its size against that bound matters, and for the smallest prices the float
-- division would overflow.
create or replace function private.stake_payout(p_stake bigint, p_type text, p_entry double precision) returns numeric
  language sql immutable
as $$
  select greatest(p_stake, 0)::numeric + case
    when not coalesce(p_entry > 0 and p_entry < 1, false) then greatest(p_stake, 0)::numeric
    when greatest(p_stake, 0)::double precision / 1e18 > s.side then
      floor(greatest(p_stake, 0)::numeric / s.side::numeric - greatest(p_stake, 0) + 0.5)
    else greatest(0, floor(greatest(p_stake, 0)::double precision / s.side - greatest(p_stake, 0) + 0.5))::numeric
  end
    from (select case when p_type = 'POLY_YES' then p_entry else 1 - p_entry end as side) s
$$;

-- As before, reading the entry price strictly, and refused up front when the balance left after
-- the debit could not take the win.
create or replace function private.place_stake(p_market jsonb, p_side text, p_amount bigint, p_gamma_market_id text)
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
  v_win numeric;
  v_held bigint;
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
  v_price := private.price_of(private.list_of(v_market -> 'outcomePrices') -> 0);
  if v_price is null or not (v_price > 0 and v_price < 1) then
    raise exception 'This outcome is not open for stakes.' using errcode = '22023';
  end if;
  v_win := private.stake_payout(p_amount, case p_side when 'YES' then 'POLY_YES' else 'POLY_NO' end, v_price);
  if v_win > private.largest_payout() then
    raise exception 'This stake could win more than a balance can hold. Stake less on this outcome.' using errcode = '22023';
  end if;

  update public.game_balances
     set balance = balance - p_amount, total_spent = total_spent + p_amount, updated_at = now()
   where user_id = v_user and balance >= p_amount
     and (balance - p_amount)::numeric + v_win <= private.balance_limit()
  returning balance into v_balance;
  if v_balance is null then
    select balance into v_held from public.game_balances where user_id = v_user;
    if not found then
      raise exception 'missing_game_balance_row' using errcode = '22023';
    end if;
    if v_held < p_amount then
      raise exception 'Insufficient ZORVA balance.' using errcode = '22023';
    end if;
    raise exception 'Your balance cannot take this stake''s win. Stake less on this outcome.' using errcode = '22023';
  end if;

  insert into public.game_transactions
         (user_id, game_id, amount, transaction_type, reference_id, reference_key, stake_entry_yes_price)
  values (v_user, private.poly_terminal_game_id(), p_amount,
          case p_side when 'YES' then 'POLY_YES' else 'POLY_NO' end, v_mirror, v_line_id, v_price);
  return jsonb_build_object('balance', v_balance);
end;
$$;
revoke all on function private.place_stake(jsonb, text, bigint, text) from public;

-- Settlement ------------------------------------------------------------------------------------

-- Settles the open stakes of one resolved line. The balances of its stakers are locked first, in
-- one order, so that the room each has below the top holds until the credit lands. A win is due
-- stake plus net profit (at most the largest payout); a member is paid what the balance can take,
-- the member's stakes on the line in the order they were placed, and each stake and payout row
-- records what was paid. Only stakes still open are taken, so overlapping runs never pay twice;
-- a stake placed after the lock (the line was still open then) waits for the next run.
create or replace function private.settle_line(p_key text, p_winner text) returns integer
  language plpgsql
  security definer
  set search_path = pg_catalog, public, private
as $$
declare
  v_members text[];
  v_count integer;
begin
  select coalesce(array_agg(l.user_id), '{}') into v_members
    from (select b.user_id from public.game_balances b
           where b.user_id in (select t.user_id from public.game_transactions t
                                where t.reference_key = p_key and t.settled_at is null
                                  and t.transaction_type in ('POLY_YES', 'POLY_NO'))
           order by b.user_id
             for update) l;

  with open_stakes as (
    select t.id, t.user_id, t.created_at,
           (t.transaction_type = 'POLY_YES') = (p_winner = 'YES') as won,
           least(private.stake_payout(t.amount, t.transaction_type, t.stake_entry_yes_price),
                 private.largest_payout()) as due
      from public.game_transactions t
     where t.reference_key = p_key
       and t.transaction_type in ('POLY_YES', 'POLY_NO')
       and t.settled_at is null
       -- A stake of a member without a balance row is settled too, paying nothing.
       and (t.user_id = any (v_members)
            or not exists (select 1 from public.game_balances b where b.user_id = t.user_id))
  ), owed as (
    select o.id, o.user_id, o.won, case when o.won then o.due else 0 end as owe,
           sum(case when o.won then o.due else 0 end) over (partition by o.user_id order by o.created_at, o.id) as owed_so_far
      from open_stakes o
  ), paid as (
    select w.id, w.won,
           greatest(0, least(w.owe, coalesce(private.balance_limit() - b.balance, 0) - (w.owed_so_far - w.owe))) as credit
      from owed w
      left join public.game_balances b on b.user_id = w.user_id
  ), settled as (
    update public.game_transactions t
       set settled_at = now(),
           result = case when p.won then 'WIN' else 'LOSS' end,
           payout = p.credit::bigint
      from paid p
     where t.id = p.id and t.settled_at is null
    returning t.user_id, t.reference_id, t.reference_key, t.payout
  ), payouts as (
    insert into public.game_transactions (user_id, game_id, amount, transaction_type, reference_id, reference_key)
    select s.user_id, private.poly_terminal_game_id(), s.payout, 'POLY_PAYOUT', s.reference_id, s.reference_key
      from settled s where s.payout > 0
    returning 1
  ), credited as (
    update public.game_balances b
       set balance = b.balance + p.total, total_earned = b.total_earned + p.total, updated_at = now()
      from (select s.user_id, sum(s.payout) as total from settled s group by s.user_id having sum(s.payout) > 0) p
     where b.user_id = p.user_id
    returning 1
  )
  select count(*) into v_count from settled;
  delete from private.settlement_lines where reference_key = p_key;
  return v_count;
end;
$$;

-- The store -------------------------------------------------------------------------------------

-- Credits one payment once: the payment id is the key, the amount is the recorded checkout's
-- pack. Every notice leaves its payment row: credited; unattributed (no recorded checkout, or
-- no balance row); or refused with its reason when the balance cannot take the pack.
create or replace function public.credit_zorva_purchase(p_payment_id text, p_checkout_session_id text,
                                                        p_provider_checkout_id text, p_payload jsonb)
  returns jsonb
  language plpgsql
  security definer
  set search_path = pg_catalog, public, private
as $$
declare
  v_checkout private.checkouts%rowtype;
  v_amount bigint;
  v_inserted integer;
begin
  if coalesce(p_payment_id, '') = '' then
    raise exception 'payment id is required';
  end if;
  select * into v_checkout from private.checkouts
   where session_id = nullif(p_checkout_session_id, '');
  if not found then
    select * into v_checkout from private.checkouts
     where provider_checkout_id = nullif(p_provider_checkout_id, '');
  end if;
  v_amount := case when v_checkout.session_id is null then null else private.store_tier_amount(v_checkout.price) end;

  insert into private.payments (payment_id, checkout_session_id, user_id, amount, status, payload)
  values (p_payment_id, v_checkout.session_id, v_checkout.user_id, v_amount,
          case when v_amount is null then 'unattributed' else 'credited' end, p_payload)
  on conflict (payment_id) do nothing;
  get diagnostics v_inserted = row_count;
  if v_inserted = 0 then
    return jsonb_build_object('status', 'duplicate');
  end if;
  if v_amount is null then
    return jsonb_build_object('status', 'unattributed');
  end if;

  update public.game_balances
     set balance = balance + v_amount, total_earned = total_earned + v_amount, updated_at = now()
   where user_id = v_checkout.user_id and balance::numeric + v_amount <= private.balance_limit();
  if not found then
    if exists (select 1 from public.game_balances where user_id = v_checkout.user_id) then
      update private.payments set status = 'refused', reason = 'balance_full' where payment_id = p_payment_id;
      return jsonb_build_object('status', 'refused', 'reason', 'balance_full',
                                'user_id', v_checkout.user_id, 'amount', v_amount);
    end if;
    update private.payments set status = 'unattributed', amount = null, user_id = null
     where payment_id = p_payment_id;
    return jsonb_build_object('status', 'unattributed');
  end if;
  insert into public.game_transactions (user_id, game_id, amount, transaction_type)
  values (v_checkout.user_id, null, v_amount, 'ZORVA_PURCHASE');
  return jsonb_build_object('status', 'credited', 'user_id', v_checkout.user_id, 'amount', v_amount);
end;
$$;

-- The daily reward ------------------------------------------------------------------------------

-- Credits the next slot (after twelve, slot 1 again); the state row's lock makes concurrent
-- claims wait, and the second then sees the cooldown. A reward the balance cannot take is
-- refused and uses no slot.
create or replace function public.claim_zorva_loyalty_daily_reward() returns jsonb
  language plpgsql
  security definer
  set search_path = pg_catalog, public, private
as $$
declare
  v_user text := auth.uid()::text;
  v_state private.loyalty_state%rowtype;
  v_next timestamptz;
  v_slot integer;
  v_amount bigint;
begin
  if v_user is null then
    return jsonb_build_object('ok', false, 'error', 'not_authenticated', 'next_claim_at', null);
  end if;
  if not exists (select 1 from public.game_balances where user_id = v_user) then
    return jsonb_build_object('ok', false, 'error', 'missing_game_balance_row', 'next_claim_at', null);
  end if;
  insert into private.loyalty_state (user_id) values (v_user) on conflict (user_id) do nothing;
  select * into v_state from private.loyalty_state where user_id = v_user for update;
  v_next := v_state.last_claim_at + interval '24 hours';
  if v_next > now() then
    return jsonb_build_object('ok', false, 'error', 'cooldown', 'next_claim_at', v_next);
  end if;
  v_slot := case when v_state.claimed_count >= 12 then 1 else v_state.claimed_count + 1 end;
  select coalesce((select amount from private.loyalty_amounts where slot = v_slot), 0) into v_amount;

  update public.game_balances
     set balance = balance + v_amount, total_earned = total_earned + v_amount, updated_at = now()
   where user_id = v_user and balance::numeric + v_amount <= private.balance_limit();
  if not found then
    return jsonb_build_object('ok', false, 'error', 'Your balance cannot take this reward.', 'next_claim_at', v_next);
  end if;
  update private.loyalty_state set claimed_count = v_slot, last_claim_at = now() where user_id = v_user;
  insert into public.game_transactions (user_id, game_id, amount, transaction_type)
  values (v_user, null, v_amount, 'LOYALTY_REWARD');
  return jsonb_build_object('ok', true, 'slot', v_slot, 'amount', v_amount,
                            'claimed_count_after', v_slot, 'next_claim_at', now() + interval '24 hours');
end;
$$;

-- Net worth and exposure ------------------------------------------------------------------------

-- Open stakes can add up past the 64-bit top, and a balance near it plus its open stakes too:
-- both answer numeric (a number to the page, as before).
drop function public.get_poly_portfolio_exposure();
drop function public.get_user_bunker_net_worth(text);
drop function private.open_stake_total(text);

create function private.open_stake_total(p_user text) returns numeric
  language sql stable
  set search_path = pg_catalog, public
as $$
  select coalesce(sum(amount), 0)
    from public.game_transactions
   where user_id = p_user and transaction_type in ('POLY_YES', 'POLY_NO') and settled_at is null
$$;
revoke all on function private.open_stake_total(text) from public;

-- The caller's stakes that have not settled.
create function public.get_poly_portfolio_exposure() returns numeric
  language sql stable
  security definer
  set search_path = pg_catalog, public, private
as $$ select case when auth.uid() is null then 0 else private.open_stake_total(auth.uid()::text) end $$;

-- Any member's balance plus unsettled stakes; null for an unknown member.
create function public.get_user_bunker_net_worth(p_user_id text) returns numeric
  language sql stable
  security definer
  set search_path = pg_catalog, public, private
as $$
  select b.balance + private.open_stake_total(b.user_id)
    from public.game_balances b
   where b.user_id = p_user_id
$$;

revoke all on function public.get_poly_portfolio_exposure(), public.get_user_bunker_net_worth(text)
  from public, anon, authenticated, service_role;
grant execute on function public.get_poly_portfolio_exposure(), public.get_user_bunker_net_worth(text) to authenticated;

-- The staff console's rank names and dollar texts take any net worth: the dollar text groups
-- every digit (the fixed picture it had showed "#" past eighteen digits).
drop function private.rank_name(bigint);
create function private.rank_name(p_net_worth numeric) returns text
  language sql immutable
as $$
  select case
    when p_net_worth >= 1000000000000 then 'TRILLIONAIRE'
    when p_net_worth >= 1000000000 then 'BILLIONAIRE'
    when p_net_worth >= 100000000 then 'TYCOON'
    when p_net_worth >= 30000000 then 'KINGPIN'
    when p_net_worth >= 5000000 then 'LEGEND'
    when p_net_worth >= 1000000 then 'WARLORD'
    when p_net_worth >= 500000 then 'ELITE'
    when p_net_worth >= 100000 then 'OPERATIVE'
    when p_net_worth >= 25000 then 'ENFORCER'
    else 'SOLDIER'
  end
$$;

drop function private.dollars(bigint);
create function private.dollars(p_amount numeric) returns text
  language sql immutable
as $$ select '$' || regexp_replace(trunc(coalesce(p_amount, 0))::text, '(\d)(?=(\d{3})+$)', '\1,', 'g') $$;
revoke all on function private.rank_name(numeric), private.dollars(numeric) from public;
