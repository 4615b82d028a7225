-- The staff console's top ten: the figure beside each member is the net worth its rank name is
-- taken from (it showed the liquid balance beside a rank name of the net worth).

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
    select u.id, u.username, u.created_at,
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
                                                                       'net_display', private.dollars(l.net_worth))
                           order by l.position), '[]'::jsonb)
                            from (select s.*, row_number() over (order by s.profit desc, s.created_at, s.id) as position
                                    from standing s order by s.profit desc, s.created_at, s.id limit 10) l)
  ) into result;
  return result;
end;
$$;
