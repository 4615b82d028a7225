-- Checkouts and payment notices: written only by the checkout functions, which act with
-- the service role; members reach neither table nor procedure.

alter table private.checkouts add column provider_checkout_id text;
create unique index checkouts_provider_checkout_idx on private.checkouts (provider_checkout_id)
  where provider_checkout_id is not null;

-- The pack each price buys; a notice's own amount is never used.
create function private.store_tier_amount(p_price integer) returns bigint
  language sql
  immutable
as $$
  select case p_price
    when 10 then 100000::bigint
    when 20 then 500000::bigint
    when 50 then 2000000::bigint
    when 100 then 5000000::bigint
    when 250 then 20000000::bigint
    when 500 then 100000000::bigint
    when 1000 then 1000000000::bigint
    when 2500 then 1000000000000::bigint
  end
$$;
revoke all on function private.store_tier_amount(integer) from public;

create function public.record_zorva_checkout(p_session_id text, p_user_id text, p_plan_id text,
                                             p_price integer, p_provider_checkout_id text)
  returns jsonb
  language plpgsql
  security definer
  set search_path = pg_catalog, public, private
as $$
begin
  if coalesce(p_session_id, '') = '' or coalesce(p_plan_id, '') = '' then
    raise exception 'session and plan are required';
  end if;
  if private.store_tier_amount(p_price) is null then
    raise exception 'unknown store price %', p_price;
  end if;
  insert into private.checkouts (session_id, user_id, plan_id, price, provider_checkout_id)
  values (p_session_id, p_user_id, p_plan_id, p_price, nullif(p_provider_checkout_id, ''));
  return jsonb_build_object('session_id', p_session_id);
end;
$$;

-- Credits one payment once: the payment id is the key, the amount is the recorded
-- checkout's pack. A payment without a recorded checkout is kept unattributed.
create function public.credit_zorva_purchase(p_payment_id text, p_checkout_session_id text,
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
   where user_id = v_checkout.user_id;
  if not found then
    update private.payments set status = 'unattributed', amount = null, user_id = null
     where payment_id = p_payment_id;
    return jsonb_build_object('status', 'unattributed');
  end if;
  insert into public.game_transactions (user_id, game_id, amount, transaction_type)
  values (v_checkout.user_id, null, v_amount, 'ZORVA_PURCHASE');
  return jsonb_build_object('status', 'credited', 'user_id', v_checkout.user_id, 'amount', v_amount);
end;
$$;

revoke all on function public.record_zorva_checkout(text, text, text, integer, text),
  public.credit_zorva_purchase(text, text, text, jsonb) from public, anon, authenticated;
grant execute on function public.record_zorva_checkout(text, text, text, integer, text),
  public.credit_zorva_purchase(text, text, text, jsonb) to service_role;
