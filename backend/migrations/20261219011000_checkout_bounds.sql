-- Redefines: public.record_zorva_checkout(text, text, text, integer, text), now the 6-argument
-- form without a purchase page. Adds that form, which keeps the purchase page, and the bound on the
-- checkouts one member starts.
--
-- Each checkout start is a call to the payment provider made with the server's key. A member's open
-- checkout of a plan (unpaid, at most 5 minutes old) is answered again instead of a new one; a
-- start while another of the same plan is under way is refused; and at most 10 starts an hour are
-- made per member, failed ones included.

alter table private.checkouts add column purchase_url text;
create index checkouts_user_created_idx on private.checkouts (user_id, created_at);
create index payments_checkout_session_idx on private.payments (checkout_session_id)
  where checkout_session_id is not null;

-- Starts under way or made within the hour, per member; a start is finished once the provider answered.
create table private.checkout_starts (
  session_id text primary key,
  user_id    text not null references public.users (id) on delete cascade,
  plan_id    text not null,
  started_at timestamptz not null default now(),
  finished   boolean not null default false
);
comment on table private.checkout_starts is
  'Checkout starts of the last hour per member: the rate of provider calls and the start under way.';
create index checkout_starts_user_idx on private.checkout_starts (user_id, started_at);
revoke all on private.checkout_starts from public;

-- {status: 'open', session_id, purchase_url} for a checkout to answer again, {status: 'pending'} while
-- one of the plan is being made, {status: 'limited'} past the rate, else {status: 'start', session_id}
-- with the start recorded.
create function public.begin_zorva_checkout(p_user_id text, p_plan_id text) returns jsonb
  language plpgsql
  security definer
  set search_path = pg_catalog, pg_temp
as $$
declare
  v_open record;
  v_session text;
begin
  if coalesce(p_user_id, '') = '' or coalesce(p_plan_id, '') = '' then
    raise exception 'member and plan are required';
  end if;
  -- One decision at a time per member, so that simultaneous starts see each other.
  perform pg_catalog.pg_advisory_xact_lock(pg_catalog.hashtextextended('zorva-checkout:' || p_user_id, 0));

  select c.session_id, c.purchase_url into v_open
    from private.checkouts c
   where c.user_id = p_user_id and c.plan_id = p_plan_id
     and c.created_at > pg_catalog.now() - interval '5 minutes'
     and c.purchase_url is not null
     and not exists (select 1 from private.payments p where p.checkout_session_id = c.session_id)
   order by c.created_at desc
   limit 1;
  if found then
    return pg_catalog.jsonb_build_object('status', 'open', 'session_id', v_open.session_id, 'purchase_url', v_open.purchase_url);
  end if;

  delete from private.checkout_starts s
   where s.user_id = p_user_id and s.started_at <= pg_catalog.now() - interval '1 hour';
  -- A start that never finished (its function ended on the way) holds its plan for 30 seconds.
  if exists (select 1 from private.checkout_starts s
              where s.user_id = p_user_id and s.plan_id = p_plan_id and not s.finished
                and s.started_at > pg_catalog.now() - interval '30 seconds') then
    return pg_catalog.jsonb_build_object('status', 'pending');
  end if;
  if (select pg_catalog.count(*) from private.checkout_starts s where s.user_id = p_user_id) >= 10 then
    return pg_catalog.jsonb_build_object('status', 'limited');
  end if;

  v_session := pg_catalog.gen_random_uuid()::text;
  insert into private.checkout_starts (session_id, user_id, plan_id) values (v_session, p_user_id, p_plan_id);
  return pg_catalog.jsonb_build_object('status', 'start', 'session_id', v_session);
end;
$$;
comment on function public.begin_zorva_checkout(text, text) is
  'Service role: decides whether a member''s checkout start reuses an open checkout, waits, is past the rate, or goes to the provider.';

create function public.end_zorva_checkout_start(p_session_id text) returns void
  language sql
  security definer
  set search_path = pg_catalog, pg_temp
as $$
  update private.checkout_starts set finished = true where session_id = p_session_id;
$$;
comment on function public.end_zorva_checkout_start(text) is
  'Service role: marks a checkout start finished (the provider answered, or failed); it still counts for the rate.';

create function public.record_zorva_checkout(p_session_id text, p_user_id text, p_plan_id text,
                                             p_price integer, p_provider_checkout_id text, p_purchase_url text)
  returns jsonb
  language plpgsql
  security definer
  set search_path = pg_catalog, pg_temp
as $$
begin
  if coalesce(p_session_id, '') = '' or coalesce(p_plan_id, '') = '' then
    raise exception 'session and plan are required';
  end if;
  if private.store_tier_amount(p_price) is null then
    raise exception 'unknown store price %', p_price;
  end if;
  -- The start's decision lock: a start deciding meanwhile reads the checkout and its finished start
  -- together, never the one without the other.
  perform pg_catalog.pg_advisory_xact_lock(pg_catalog.hashtextextended('zorva-checkout:' || p_user_id, 0));
  insert into private.checkouts (session_id, user_id, plan_id, price, provider_checkout_id, purchase_url)
  values (p_session_id, p_user_id, p_plan_id, p_price, nullif(p_provider_checkout_id, ''), nullif(p_purchase_url, ''));
  update private.checkout_starts set finished = true where session_id = p_session_id;
  return pg_catalog.jsonb_build_object('session_id', p_session_id);
end;
$$;
comment on function public.record_zorva_checkout(text, text, text, integer, text, text) is
  'Service role: records a checkout the provider made, with its purchase page, at the price of its plan.';

-- The form the checkout function called before it kept the purchase page.
create or replace function public.record_zorva_checkout(p_session_id text, p_user_id text, p_plan_id text,
                                                        p_price integer, p_provider_checkout_id text)
  returns jsonb
  language sql
  security definer
  set search_path = pg_catalog, pg_temp
as $$
  select public.record_zorva_checkout(p_session_id, p_user_id, p_plan_id, p_price, p_provider_checkout_id, null);
$$;
comment on function public.record_zorva_checkout(text, text, text, integer, text) is
  'Service role: records a checkout the provider made, without its purchase page (it is never answered again).';

revoke all on function public.begin_zorva_checkout(text, text), public.end_zorva_checkout_start(text),
  public.record_zorva_checkout(text, text, text, integer, text, text) from public, anon, authenticated;
grant execute on function public.begin_zorva_checkout(text, text), public.end_zorva_checkout_start(text),
  public.record_zorva_checkout(text, text, text, integer, text, text) to service_role;
