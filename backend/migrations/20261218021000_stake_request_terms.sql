-- A stake request key names one attempt with its terms: a repeat with the same terms answers the
-- first answer, a repeat with other terms (event, line, side or amount) is refused, not answered
-- as if it had been placed. Keys kept from before their terms were recorded answer as before.

alter table private.stake_requests add column terms jsonb;

create or replace function public.atomic_stake_ingest(p_market jsonb, p_side text, p_amount bigint,
                                                      p_gamma_market_id text default null, p_request_key text default null)
  returns jsonb
  language plpgsql
  security definer
  set search_path = pg_catalog, public, private
as $$
declare
  v_user text := auth.uid()::text;
  v_terms jsonb;
  v_first jsonb;
  v_answer jsonb;
begin
  if p_request_key is null or v_user is null or not exists (select 1 from public.users where id = v_user) then
    return private.place_stake(p_market, p_side, p_amount, p_gamma_market_id);
  end if;
  if p_request_key !~ '^[A-Za-z0-9_-]{8,64}$' then
    raise exception 'Invalid stake request key.' using errcode = '22023';
  end if;
  v_terms := jsonb_build_object(
    'event', case when jsonb_typeof(p_market) = 'object' then private.text_of(p_market -> 'external_id') end,
    'line', private.text_of(to_jsonb(p_gamma_market_id)),
    'side', p_side,
    'amount', p_amount);
  -- A second request with the key waits here until the first commits (then answers its
  -- result) or rolls back (then stakes itself).
  insert into private.stake_requests (user_id, request_key, terms) values (v_user, p_request_key, v_terms)
  on conflict (user_id, request_key) do nothing;
  if not found then
    select answer, terms into v_answer, v_first
      from private.stake_requests where user_id = v_user and request_key = p_request_key;
    if v_first is not null and v_first is distinct from v_terms then
      raise exception 'This stake request was already made with other terms. Nothing was staked.' using errcode = '22023';
    end if;
    return v_answer;
  end if;
  v_answer := private.place_stake(p_market, p_side, p_amount, p_gamma_market_id);
  update private.stake_requests set answer = v_answer where user_id = v_user and request_key = p_request_key;
  return v_answer;
end;
$$;
