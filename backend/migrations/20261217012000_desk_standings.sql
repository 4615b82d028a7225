-- The leaderboard's figures kept per member as stakes are placed and settled, in
-- ranking order by an index, so the board reads only the ranks a page shows.

-- Profit over settled stakes (a win's net profit, a loss's stake) and the volume of
-- all stakes; joined_at is the profile's creation time, the tie-break after profit.
create table private.desk_standings (
  user_id      text primary key references public.users (id) on delete cascade,
  joined_at    timestamptz not null,
  total_profit numeric not null default 0,
  volume       numeric not null default 0
);
-- volume rides along so skipping ranks to a deep page reads the index alone.
create index desk_standings_rank_idx on private.desk_standings (total_profit desc, joined_at, user_id) include (volume);
revoke all on private.desk_standings from public;

insert into private.desk_standings (user_id, joined_at, total_profit, volume)
select u.id, u.created_at,
       coalesce(sum(case t.result when 'WIN' then t.payout - t.amount when 'LOSS' then -t.amount else 0 end), 0),
       coalesce(sum(t.amount), 0)
  from public.users u
  left join public.game_transactions t on t.user_id = u.id and t.transaction_type in ('POLY_YES', 'POLY_NO')
 group by u.id, u.created_at;

create function private.make_desk_standing() returns trigger
  language plpgsql
  security definer
  set search_path = pg_catalog, private
as $$
begin
  insert into private.desk_standings (user_id, joined_at) values (new.id, new.created_at)
  on conflict (user_id) do nothing;
  return new;
end;
$$;
revoke all on function private.make_desk_standing() from public;
create trigger users_make_desk_standing after insert on public.users
  for each row execute function private.make_desk_standing();

-- What one movement adds to its member's profit and volume: only stakes count.
create function private.desk_profit(p_type text, p_result text, p_payout bigint, p_amount bigint) returns numeric
  language sql immutable
as $$
  select case when p_type in ('POLY_YES', 'POLY_NO') then
    case p_result when 'WIN' then p_payout::numeric - p_amount when 'LOSS' then -p_amount::numeric else 0 end
  else 0 end
$$;
create function private.desk_volume(p_type text, p_amount bigint) returns numeric
  language sql immutable
as $$ select case when p_type in ('POLY_YES', 'POLY_NO') then p_amount::numeric else 0 end $$;

-- Applies [{u, p, v}] (member, profit, volume), one update per member.
create function private.add_to_desk_standings(p_delta jsonb) returns void
  language sql
  security definer
  set search_path = pg_catalog, private
as $$
  update private.desk_standings d
     set total_profit = d.total_profit + x.profit, volume = d.volume + x.volume
    from (select r ->> 'u' as user_id, sum((r ->> 'p')::numeric) as profit, sum((r ->> 'v')::numeric) as volume
            from jsonb_array_elements(coalesce(p_delta, '[]')) r
           group by r ->> 'u') x
   where d.user_id = x.user_id and (x.profit <> 0 or x.volume <> 0)
$$;

-- Adds the movements a statement wrote and takes away those it replaced or removed.
-- Each branch reads only the transition tables its event has.
create function private.follow_desk_standings() returns trigger
  language plpgsql
  security definer
  set search_path = pg_catalog, public, private
as $$
declare
  v_delta jsonb;
begin
  if tg_op = 'INSERT' then
    select jsonb_agg(jsonb_build_object('u', n.user_id,
                                        'p', private.desk_profit(n.transaction_type, n.result, n.payout, n.amount),
                                        'v', private.desk_volume(n.transaction_type, n.amount)))
      into v_delta
      from new_rows n where n.transaction_type in ('POLY_YES', 'POLY_NO');
  elsif tg_op = 'UPDATE' then
    select jsonb_agg(jsonb_build_object('u', c.user_id, 'p', c.profit, 'v', c.volume))
      into v_delta
      from (select n.user_id, private.desk_profit(n.transaction_type, n.result, n.payout, n.amount) as profit,
                   private.desk_volume(n.transaction_type, n.amount) as volume
              from new_rows n where n.transaction_type in ('POLY_YES', 'POLY_NO')
            union all
            select o.user_id, -private.desk_profit(o.transaction_type, o.result, o.payout, o.amount),
                   -private.desk_volume(o.transaction_type, o.amount)
              from old_rows o where o.transaction_type in ('POLY_YES', 'POLY_NO')) c;
  else
    select jsonb_agg(jsonb_build_object('u', o.user_id,
                                        'p', -private.desk_profit(o.transaction_type, o.result, o.payout, o.amount),
                                        'v', -private.desk_volume(o.transaction_type, o.amount)))
      into v_delta
      from old_rows o where o.transaction_type in ('POLY_YES', 'POLY_NO');
  end if;
  perform private.add_to_desk_standings(v_delta);
  return null;
end;
$$;
revoke all on function private.desk_profit(text, text, bigint, bigint), private.desk_volume(text, bigint),
  private.add_to_desk_standings(jsonb), private.follow_desk_standings() from public;

create trigger game_transactions_desk_insert after insert on public.game_transactions
  referencing new table as new_rows
  for each statement execute function private.follow_desk_standings();
create trigger game_transactions_desk_update after update on public.game_transactions
  referencing old table as old_rows new table as new_rows
  for each statement execute function private.follow_desk_standings();
create trigger game_transactions_desk_delete after delete on public.game_transactions
  referencing old table as old_rows
  for each statement execute function private.follow_desk_standings();

-- The number of members on the board, kept beside it so a page need not count them.
create table private.desk_member_count (
  only_row boolean primary key default true check (only_row),
  members  bigint not null
);
insert into private.desk_member_count (members) select count(*) from private.desk_standings;
revoke all on private.desk_member_count from public;

create function private.count_desk_members() returns trigger
  language plpgsql
  security definer
  set search_path = pg_catalog, private
as $$
begin
  if tg_op = 'INSERT' then
    update private.desk_member_count set members = members + (select count(*) from new_rows);
  else
    update private.desk_member_count set members = members - (select count(*) from old_rows);
  end if;
  return null;
end;
$$;
revoke all on function private.count_desk_members() from public;
create trigger desk_standings_count_insert after insert on private.desk_standings
  referencing new table as new_rows
  for each statement execute function private.count_desk_members();
create trigger desk_standings_count_delete after delete on private.desk_standings
  referencing old table as old_rows
  for each statement execute function private.count_desk_members();

-- A page of the board: members at ranks p_offset + 1 .. p_offset + p_limit (at most
-- 100), best first; equal profits by joining order. PL/pgSQL keeps the plan across
-- calls on a connection.
drop function public.get_global_desk_internal_rows();
create function public.get_global_desk_internal_rows(p_offset integer default 0, p_limit integer default 100)
  returns table (user_id text, username text, avatar_url text, total_profit numeric, liquid_balance bigint,
                 volume numeric)
  language plpgsql stable
  security definer
  set search_path = pg_catalog, public, private
as $$
begin
  return query
  select d.user_id, u.username, u.avatar_url, d.total_profit, b.balance, d.volume
    from (select s.user_id, s.joined_at, s.total_profit, s.volume from private.desk_standings s
           order by s.total_profit desc, s.joined_at, s.user_id
          offset greatest(coalesce(p_offset, 0), 0)
           limit least(greatest(coalesce(p_limit, 100), 0), 100)) d
    join public.users u on u.id = d.user_id
    left join public.game_balances b on b.user_id = d.user_id
   order by d.total_profit desc, d.joined_at, d.user_id;
end;
$$;

-- How many members the board holds, and the caller's rank among them and profit
-- (null when the caller has no profile).
create function public.get_global_desk_standing() returns jsonb
  language plpgsql stable
  security definer
  set search_path = pg_catalog, public, private
as $$
declare
  v_me private.desk_standings%rowtype;
  v_rank bigint;
begin
  select * into v_me from private.desk_standings where user_id = auth.uid()::text;
  if found then
    v_rank := 1 + (select count(*) from private.desk_standings s where s.total_profit > v_me.total_profit)
                + (select count(*) from private.desk_standings s
                    where s.total_profit = v_me.total_profit and (s.joined_at, s.user_id) < (v_me.joined_at, v_me.user_id));
  end if;
  return jsonb_build_object('member_count', (select members from private.desk_member_count),
                            'member_rank', v_rank, 'total_profit', v_me.total_profit);
end;
$$;

revoke all on function public.get_global_desk_internal_rows(integer, integer), public.get_global_desk_standing()
  from public, anon, authenticated, service_role;
grant execute on function public.get_global_desk_internal_rows(integer, integer), public.get_global_desk_standing()
  to authenticated;
