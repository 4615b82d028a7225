-- The game economy: balances, stakes on mirrored catalogue markets, their
-- settlement, the daily loyalty reward and the market comments. Members only
-- read; every change goes through a procedure acting for auth.uid().

create table public.games (
  id         uuid primary key default gen_random_uuid(),
  slug       text not null unique,
  name       text not null,
  created_at timestamptz not null default now()
);
insert into public.games (slug, name) values ('poly_terminal', 'Poly terminal');

alter table public.games enable row level security;
revoke all on public.games from public, anon, authenticated, service_role;
grant select on public.games to anon, authenticated, service_role;
create policy "anyone reads the games" on public.games for select to anon, authenticated using (true);

create table public.game_balances (
  user_id      text primary key references public.users (id) on delete cascade,
  balance      bigint not null default 0 check (balance >= 0),
  total_earned bigint not null default 0 check (total_earned >= 0),
  total_spent  bigint not null default 0 check (total_spent >= 0),
  updated_at   timestamptz not null default now()
);
comment on table public.game_balances is 'Liquid ZORVA per member; changed only by the economy procedures.';

alter table public.game_balances enable row level security;
revoke all on public.game_balances from public, anon, authenticated, service_role;
grant select on public.game_balances to authenticated, service_role;
create policy "members read their own balance" on public.game_balances
  for select to authenticated using (user_id = auth.uid()::text);

-- Every profile gets its balance row at 0; currency enters only by reward and purchase.
create function private.make_game_balance() returns trigger
  language plpgsql
  security definer
  set search_path = pg_catalog, public
as $$
begin
  insert into public.game_balances (user_id) values (new.id) on conflict (user_id) do nothing;
  return new;
end;
$$;
revoke all on function private.make_game_balance() from public;
create trigger users_make_game_balance after insert on public.users
  for each row execute function private.make_game_balance();
insert into public.game_balances (user_id) select id from public.users on conflict (user_id) do nothing;

alter publication supabase_realtime add table public.game_balances;

create table public.game_transactions (
  id                    uuid primary key default gen_random_uuid(),
  user_id               text not null references public.users (id) on delete cascade,
  game_id               uuid references public.games (id),
  amount                bigint not null,
  transaction_type      text not null
                        check (transaction_type in ('POLY_YES', 'POLY_NO', 'POLY_PAYOUT', 'LOYALTY_REWARD', 'ZORVA_PURCHASE')),
  reference_id          uuid references public.market_events (id),
  reference_key         text,
  stake_entry_yes_price double precision,
  created_at            timestamptz not null default now(),
  settled_at            timestamptz,
  result                text check (result in ('WIN', 'LOSS')),
  payout                bigint check (payout >= 0),
  -- A stake names its market, its line and a usable entry price.
  check (transaction_type not in ('POLY_YES', 'POLY_NO')
         or (amount > 0 and reference_id is not null and reference_key ~ '^[0-9]+$'
             and stake_entry_yes_price > 0 and stake_entry_yes_price < 1)),
  check ((settled_at is null) = (result is null) and (result is null) = (payout is null))
);
comment on table public.game_transactions is 'Currency movements; stakes are positive amounts, settled by the backend.';
create index game_transactions_user_idx on public.game_transactions (user_id, created_at desc);
create index game_transactions_open_stakes_idx on public.game_transactions (reference_key)
  where settled_at is null and transaction_type in ('POLY_YES', 'POLY_NO');
create index game_transactions_reference_idx on public.game_transactions (reference_id);

alter table public.game_transactions enable row level security;
revoke all on public.game_transactions from public, anon, authenticated, service_role;
grant select on public.game_transactions to authenticated, service_role;
create policy "members read their own movements" on public.game_transactions
  for select to authenticated using (user_id = auth.uid()::text);

create table public.poly_terminal_event_comments (
  id                      uuid primary key default gen_random_uuid(),
  user_id                 text not null references public.users (id) on delete cascade,
  gamma_event_external_id text not null check (gamma_event_external_id <> ''),
  body                    text not null,
  created_at              timestamptz not null default now()
);
create index poly_terminal_event_comments_event_idx
  on public.poly_terminal_event_comments (gamma_event_external_id, created_at);

alter table public.poly_terminal_event_comments enable row level security;
revoke all on public.poly_terminal_event_comments from public, anon, authenticated, service_role;
grant select on public.poly_terminal_event_comments to authenticated, service_role;
create policy "members read the market comments" on public.poly_terminal_event_comments
  for select to authenticated using (true);

-- Private state ---------------------------------------------------------------

create table private.loyalty_state (
  user_id       text primary key references public.users (id) on delete cascade,
  claimed_count integer not null default 0 check (claimed_count between 0 and 12),
  last_claim_at timestamptz
);

create table private.loyalty_amounts (
  slot   integer primary key check (slot between 1 and 12),
  amount bigint not null check (amount >= 0)
);
insert into private.loyalty_amounts (slot, amount) values
  (1, 1000), (2, 2000), (3, 3000), (4, 5000), (5, 7500), (6, 10000),
  (7, 15000), (8, 20000), (9, 30000), (10, 50000), (11, 75000), (12, 100000);

-- Checkouts made for members, and the payment notices received.
create table private.checkouts (
  session_id text primary key,
  user_id    text not null references public.users (id) on delete cascade,
  plan_id    text not null,
  price      integer not null check (price > 0),
  created_at timestamptz not null default now()
);

create table private.payments (
  payment_id          text primary key,
  checkout_session_id text,
  user_id             text references public.users (id) on delete set null,
  amount              bigint check (amount >= 0),
  status              text not null check (status in ('credited', 'unattributed')),
  payload             jsonb,
  created_at          timestamptz not null default now()
);
create index payments_created_idx on private.payments (created_at);

revoke all on private.loyalty_state, private.loyalty_amounts, private.checkouts, private.payments from public;

-- Helpers ---------------------------------------------------------------------

create function private.poly_terminal_game_id() returns uuid
  language sql stable
  set search_path = pg_catalog, public
as $$ select id from public.games where slug = 'poly_terminal' $$;

-- Length in UTF-16 code units, as the page counts text.
create function private.utf16_length(p_text text) returns integer
  language sql immutable
as $$
  select coalesce(sum(case when ascii(c) > 65535 then 2 else 1 end), 0)::integer
    from regexp_split_to_table(p_text, '') as c
   where c <> ''
$$;

-- The side a market settled on from its final prices: a near-certain pair, or two prices 0.04 apart.
create function private.winner_from_prices(p_prices jsonb) returns text
  language plpgsql immutable
as $$
declare
  v_values double precision[];
  a double precision;
  b double precision;
begin
  select coalesce(array_agg(least(greatest(private.number_of(p), 0), 1) order by i), '{}')
    into v_values
    from jsonb_array_elements(private.list_of(p_prices)) with ordinality as x(p, i)
   where private.number_of(p) is not null
     and (jsonb_typeof(p) = 'number' or p #>> '{}' ~ '^\s*[+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?\s*$');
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

-- Net profit of a won stake: stake / price of the ticket side - stake, to the
-- nearest whole (halves up); even money without a usable price.
create function private.net_profit_on_win(p_stake bigint, p_type text, p_entry double precision) returns bigint
  language sql immutable
as $$
  select case
    when p_entry > 0 and p_entry < 1 then
      greatest(0, floor(greatest(p_stake, 0)::double precision
                        / (case when p_type = 'POLY_YES' then p_entry else 1 - p_entry end)
                        - greatest(p_stake, 0) + 0.5))::bigint
    else greatest(p_stake, 0)
  end
$$;

-- Rank name and the dollar form of an amount, for the staff console.
create function private.rank_name(p_net_worth bigint) returns text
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

create function private.dollars(p_amount bigint) returns text
  language sql immutable
as $$ select '$' || trim(to_char(coalesce(p_amount, 0), 'FM999,999,999,999,999,999')) $$;

revoke all on function private.poly_terminal_game_id(), private.utf16_length(text),
  private.winner_from_prices(jsonb), private.net_profit_on_win(bigint, text, double precision),
  private.rank_name(bigint), private.dollars(bigint)
  from public;

-- Stakes ------------------------------------------------------------------------

-- Places a stake for the caller. Only p_market's external_id is used: the mirror
-- row and the entry price come from the backend's own catalogue read, made before
-- any balance lock; the check and the debit are one guarded update.
create function public.atomic_stake_ingest(p_market jsonb, p_side text, p_amount bigint, p_gamma_market_id text default null)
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

create function private.open_stake_total(p_user text) returns bigint
  language sql stable
  set search_path = pg_catalog, public
as $$
  select coalesce(sum(amount), 0)::bigint
    from public.game_transactions
   where user_id = p_user and transaction_type in ('POLY_YES', 'POLY_NO') and settled_at is null
$$;
revoke all on function private.open_stake_total(text) from public;

-- The caller's stakes that have not settled.
create function public.get_poly_portfolio_exposure() returns bigint
  language sql stable
  security definer
  set search_path = pg_catalog, public, private
as $$ select case when auth.uid() is null then 0 else private.open_stake_total(auth.uid()::text) end $$;

-- Any member's balance plus unsettled stakes; null for an unknown member.
create function public.get_user_bunker_net_worth(p_user_id text) returns bigint
  language sql stable
  security definer
  set search_path = pg_catalog, public, private
as $$
  select b.balance + private.open_stake_total(b.user_id)
    from public.game_balances b
   where b.user_id = p_user_id
$$;

-- Market comments ---------------------------------------------------------------

create function public.post_poly_terminal_event_comment(p_gamma_event_external_id text, p_body text) returns void
  language plpgsql
  security definer
  set search_path = pg_catalog, public, private
as $$
declare
  v_user text := auth.uid()::text;
  v_event text := private.text_of(to_jsonb(p_gamma_event_external_id));
  v_body text := btrim(coalesce(p_body, ''), E' \t\n\r\f\v');
  v_length integer;
begin
  if v_user is null or not exists (select 1 from public.users where id = v_user) then
    raise exception 'Not signed in.' using errcode = '42501';
  end if;
  if v_event is null then
    raise exception 'Missing event.' using errcode = '22023';
  end if;
  v_length := private.utf16_length(v_body);
  if v_length < 1 or v_length > 2000 then
    raise exception 'Comment must be 1–2000 characters.' using errcode = '22023';
  end if;
  insert into public.poly_terminal_event_comments (user_id, gamma_event_external_id, body, created_at)
  values (v_user, v_event, v_body, now());
end;
$$;

-- Leaderboard -------------------------------------------------------------------

-- A row per member: profit over settled stakes (a win's net profit, a loss's
-- stake), the liquid balance and the volume of all stakes.
create function public.get_global_desk_internal_rows()
  returns table (user_id text, username text, avatar_url text, total_profit bigint, liquid_balance bigint, volume bigint)
  language sql stable
  security definer
  set search_path = pg_catalog, public
as $$
  select u.id, u.username, u.avatar_url,
         coalesce(s.profit, 0)::bigint, b.balance, coalesce(s.volume, 0)::bigint
    from public.users u
    left join public.game_balances b on b.user_id = u.id
    left join (
      select t.user_id,
             sum(case t.result when 'WIN' then t.payout - t.amount when 'LOSS' then -t.amount else 0 end) as profit,
             sum(t.amount) as volume
        from public.game_transactions t
       where t.transaction_type in ('POLY_YES', 'POLY_NO')
       group by t.user_id
    ) s on s.user_id = u.id
   order by coalesce(s.profit, 0) desc, u.created_at, u.id
$$;

-- Daily loyalty reward ----------------------------------------------------------

create function private.loyalty_amounts_list() returns jsonb
  language sql stable
  set search_path = pg_catalog, private
as $$
  select coalesce(jsonb_agg(coalesce(a.amount, 0) order by s.slot), '[]'::jsonb)
    from generate_series(1, 12) as s(slot)
    left join private.loyalty_amounts a on a.slot = s.slot
$$;
revoke all on function private.loyalty_amounts_list() from public;

create function public.get_zorva_loyalty_state() returns jsonb
  language plpgsql stable
  security definer
  set search_path = pg_catalog, public, private
as $$
declare
  v_user text := auth.uid()::text;
  v_state private.loyalty_state%rowtype;
  v_next timestamptz;
begin
  if v_user is null then
    return jsonb_build_object('ok', false, 'error', 'not_authenticated');
  end if;
  select * into v_state from private.loyalty_state where user_id = v_user;
  v_next := v_state.last_claim_at + interval '24 hours';
  return jsonb_build_object(
    'ok', true,
    'claimed_count', coalesce(v_state.claimed_count, 0),
    'amounts', private.loyalty_amounts_list(),
    'next_claim_at', v_next,
    'can_claim', v_next is null or v_next <= now(),
    'seconds_until_claim', greatest(0, ceil(extract(epoch from coalesce(v_next, now()) - now())))::bigint);
end;
$$;

-- Credits the next slot (after twelve, slot 1 again); the state row's lock makes
-- concurrent claims wait, and the second then sees the cooldown.
create function public.claim_zorva_loyalty_daily_reward() returns jsonb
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
   where user_id = v_user;
  update private.loyalty_state set claimed_count = v_slot, last_claim_at = now() where user_id = v_user;
  insert into public.game_transactions (user_id, game_id, amount, transaction_type)
  values (v_user, null, v_amount, 'LOYALTY_REWARD');
  return jsonb_build_object('ok', true, 'slot', v_slot, 'amount', v_amount,
                            'claimed_count_after', v_slot, 'next_claim_at', now() + interval '24 hours');
end;
$$;

-- Settlement ----------------------------------------------------------------------

-- Settles the stakes of resolved lines. All catalogue reads come first, with no
-- lock held; then each line is settled by one statement that takes only stakes
-- still open, so overlapping runs never pay a stake twice. A line without a
-- winner stays open.
create function private.settle_poly_stakes() returns jsonb
  language plpgsql
  security definer
  set search_path = pg_catalog, public, private
as $$
declare
  v_line record;
  v_answer record;
  v_resolved jsonb := '[]'::jsonb;
  v_events text[] := '{}';
  v_event text;
  v_winner text;
  v_requests integer := 0;
  v_settled integer := 0;
  v_count integer;
  v_item jsonb;
  v_stopped boolean := false;
begin
  for v_line in
    select t.reference_key, min(t.created_at) as first_stake
      from public.game_transactions t
     where t.transaction_type in ('POLY_YES', 'POLY_NO') and t.settled_at is null
     group by t.reference_key
     order by first_stake
     limit 200
  loop
    begin
      select * into v_answer from private.catalogue_get('/markets/' || v_line.reference_key);
    exception when sqlstate 'ZC503' then
      v_stopped := true;
      exit;
    end;
    v_requests := v_requests + 1;
    if v_answer.status >= 500 then
      v_stopped := true;
      exit;
    end if;
    continue when v_answer.status not between 200 and 299 or jsonb_typeof(v_answer.body) is distinct from 'object';
    continue when not (lower(btrim(coalesce(v_answer.body ->> 'status', ''))) = 'resolved'
                       or lower(btrim(coalesce(v_answer.body ->> 'umaResolutionStatus', ''))) = 'resolved');
    v_winner := private.winner_from_prices(v_answer.body -> 'outcomePrices');
    continue when v_winner is null;
    v_resolved := v_resolved || jsonb_build_object('key', v_line.reference_key, 'winner', v_winner);
  end loop;

  -- The mirror rows of the settled lines, read fresh in the same run.
  select coalesce(array_agg(distinct e.external_id), '{}') into v_events
    from public.game_transactions t
    join public.market_events e on e.id = t.reference_id
   where t.transaction_type in ('POLY_YES', 'POLY_NO') and t.settled_at is null
     and t.reference_key in (select r ->> 'key' from jsonb_array_elements(v_resolved) r);
  foreach v_event in array v_events loop
    begin
      select * into v_answer from private.catalogue_get('/events?id=' || private.percent_encode(v_event) || '&limit=1');
    exception when sqlstate 'ZC503' then
      exit;
    end;
    v_requests := v_requests + 1;
    if v_answer.status between 200 and 299 and jsonb_typeof(v_answer.body) = 'array'
       and private.text_of(v_answer.body -> 0 -> 'id') = v_event then
      perform private.mirror_event(v_answer.body -> 0);
    end if;
  end loop;

  for v_item in select * from jsonb_array_elements(v_resolved) loop
    with settled as (
      update public.game_transactions t
         set settled_at = now(),
             result = case when (t.transaction_type = 'POLY_YES') = (v_item ->> 'winner' = 'YES') then 'WIN' else 'LOSS' end,
             payout = case when (t.transaction_type = 'POLY_YES') = (v_item ->> 'winner' = 'YES')
                           then t.amount + private.net_profit_on_win(t.amount, t.transaction_type, t.stake_entry_yes_price)
                           else 0 end
       where t.reference_key = v_item ->> 'key'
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
         set balance = b.balance + p.total, total_earned = b.total_earned + p.total, updated_at = now()
        from (select s.user_id, sum(s.payout) as total from settled s group by s.user_id having sum(s.payout) > 0) p
       where b.user_id = p.user_id
      returning 1
    )
    select count(*) into v_count from settled;
    v_settled := v_settled + v_count;
  end loop;

  return jsonb_build_object('requests', v_requests, 'resolved_lines', jsonb_array_length(v_resolved),
                            'settled', v_settled, 'stopped', v_stopped);
end;
$$;
revoke all on function private.settle_poly_stakes() from public;

create function public.settle_poly_stakes() returns jsonb
  language sql
  security definer
  set search_path = pg_catalog, private
as $$ select private.settle_poly_stakes() $$;

select cron.schedule('settle-poly-stakes', '* * * * *', 'select private.settle_poly_stakes()');

-- The mirror refresher: rows with open stakes first, then the stalest.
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
    insert into private.market_event_reads (market_event_id, read_at) values (v_row.id, clock_timestamp())
    on conflict (market_event_id) do update set read_at = excluded.read_at;
  end loop;
  return jsonb_build_object('skipped', false, 'requests', v_requests, 'changed', v_changed, 'stopped', v_stopped);
end;
$$;
revoke all on function private.refresh_market_mirror() from public;

-- Grants ------------------------------------------------------------------------

revoke all on function public.atomic_stake_ingest(jsonb, text, bigint, text), public.get_poly_portfolio_exposure(),
  public.get_user_bunker_net_worth(text), public.post_poly_terminal_event_comment(text, text),
  public.get_global_desk_internal_rows(), public.get_zorva_loyalty_state(), public.claim_zorva_loyalty_daily_reward(),
  public.settle_poly_stakes()
  from public, anon, authenticated, service_role;
grant execute on function public.atomic_stake_ingest(jsonb, text, bigint, text), public.get_poly_portfolio_exposure(),
  public.get_user_bunker_net_worth(text), public.post_poly_terminal_event_comment(text, text),
  public.get_global_desk_internal_rows(), public.claim_zorva_loyalty_daily_reward()
  to authenticated;
-- Anonymous callers learn only that they are not signed in.
grant execute on function public.get_zorva_loyalty_state(), public.claim_zorva_loyalty_daily_reward(),
  public.atomic_stake_ingest(jsonb, text, bigint, text), public.post_poly_terminal_event_comment(text, text)
  to anon, authenticated;
grant execute on function public.settle_poly_stakes() to service_role;

-- Staff console: the money and ranking figures --------------------------------

create or replace function public.admin_command_center_snapshot() returns jsonb
  language plpgsql
  stable
  security definer
  set search_path = public, pg_temp
as $$
declare
  today date := (now() at time zone 'utc')::date;
  day_start timestamptz := today::timestamp at time zone 'utc';
  result jsonb;
begin
  if not public.is_staff() then
    return jsonb_build_object('allowed', false);
  end if;

  with activity as (
    select t.user_id::text as account, (t.created_at at time zone 'utc')::date as day
      from auth.refresh_tokens t
     where t.created_at >= (today - 13)::timestamp at time zone 'utc'
    union
    select a.id::text, (a.last_sign_in_at at time zone 'utc')::date
      from auth.users a
     where a.last_sign_in_at >= (today - 13)::timestamp at time zone 'utc'
  ),
  days as (
    select d::date as day from generate_series(today - 13, today, interval '1 day') d
  ),
  credited as (
    select p.amount, p.created_at, p.user_id from private.payments p where p.status = 'credited'
  ),
  standing as (
    select u.id, u.username, u.created_at, b.balance,
           b.balance + private.open_stake_total(u.id) as net_worth,
           coalesce((select sum(case t.result when 'WIN' then t.payout - t.amount when 'LOSS' then -t.amount else 0 end)
                       from public.game_transactions t
                      where t.user_id = u.id and t.transaction_type in ('POLY_YES', 'POLY_NO')), 0) as profit
      from public.users u
      join public.game_balances b on b.user_id = u.id
  )
  select jsonb_build_object(
    'allowed', true,
    'generated_at', to_jsonb(now()),
    'total_registered_users', (select count(*) from public.users),
    'dau_today', (select count(distinct account) from activity where day = today),
    'dau_yesterday', (select count(distinct account) from activity where day = today - 1),
    'wau_7d', (select count(distinct account) from activity where day > today - 7),
    'wau_prev_7d', (select count(distinct account) from activity where day <= today - 7 and day > today - 14),
    'signups_roll_7d', (select count(*) from public.users where created_at >= now() - interval '7 days'),
    'signups_prev_7d', (select count(*) from public.users
                         where created_at >= now() - interval '14 days' and created_at < now() - interval '7 days'),
    'signups_chart', (select coalesce(jsonb_agg(jsonb_build_object('date', to_char(days.day, 'YYYY-MM-DD'), 'count', (
                         select count(*) from public.users u where (u.created_at at time zone 'utc')::date = days.day))
                       order by days.day), '[]'::jsonb) from days),
    'recent_signups', (select coalesce(jsonb_agg(jsonb_build_object('username', r.username, 'created_at', r.created_at)
                        order by r.created_at desc), '[]'::jsonb)
                         from (select username, created_at from public.users
                                where created_at >= now() - interval '24 hours'
                                order by created_at desc limit 50) r),
    'total_zorva_distributed', (select coalesce(sum(total_earned), 0) from public.game_balances),
    'whop_credits_today', (select coalesce(sum(amount), 0) from credited where created_at >= day_start),
    'whop_credits_week', (select coalesce(sum(amount), 0) from credited where created_at >= now() - interval '7 days'),
    'whop_credits_all_time', (select coalesce(sum(amount), 0) from credited),
    'packs_sold_today', (select count(*) from credited where created_at >= day_start),
    'packs_sold_week', (select count(*) from credited where created_at >= now() - interval '7 days'),
    'avg_zorva_per_user', (select floor(avg(balance)) from public.game_balances),
    'whop_roll_7d', (select coalesce(sum(amount), 0) from credited where created_at >= now() - interval '7 days'),
    'whop_prev_7d', (select coalesce(sum(amount), 0) from credited
                      where created_at >= now() - interval '14 days' and created_at < now() - interval '7 days'),
    'whop_chart', (select coalesce(jsonb_agg(jsonb_build_object('date', to_char(days.day, 'YYYY-MM-DD'), 'credits', (
                      select coalesce(sum(c.amount), 0) from credited c where (c.created_at at time zone 'utc')::date = days.day))
                    order by days.day), '[]'::jsonb) from days),
    'recent_purchases', (select coalesce(jsonb_agg(jsonb_build_object('username', r.username, 'credits', r.amount,
                                                                      'created_at', r.created_at)
                          order by r.created_at desc), '[]'::jsonb)
                           from (select u.username, c.amount, c.created_at
                                   from credited c join public.users u on u.id = c.user_id
                                  order by c.created_at desc limit 20) r),
    'top_whales', (select coalesce(jsonb_agg(jsonb_build_object('username', w.username,
                                                                'rank_label', private.rank_name(w.net_worth),
                                                                'net_display', private.dollars(w.net_worth))
                    order by w.net_worth desc, w.created_at, w.id), '[]'::jsonb)
                     from (select * from standing order by net_worth desc, created_at, id limit 10) w),
    'top10_leaderboard', (select coalesce(jsonb_agg(jsonb_build_object('rank', l.position, 'username', l.username,
                                                                       'rank_label', private.rank_name(l.net_worth),
                                                                       'net_display', private.dollars(l.balance))
                           order by l.position), '[]'::jsonb)
                            from (select s.*, row_number() over (order by s.profit desc, s.created_at, s.id) as position
                                    from standing s order by s.profit desc, s.created_at, s.id limit 10) l)
  ) into result;
  return result;
end;
$$;
