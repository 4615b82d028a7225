-- Member profiles, follow edges and the avatars bucket.

create table public.users (
  id              text primary key,
  auth_user_id    text unique,
  workspace_path  text not null default 'Documents/ZORVA',
  display_name    text not null check (char_length(display_name) <= 50),
  username        text not null unique check (username ~ '^[a-z0-9_]{3,20}$'),
  avatar_url      text,
  location        text check (char_length(location) <= 160),
  created_at      timestamptz not null default now(),
  updated_at      timestamptz not null default now(),
  follower_count  integer not null default 0,
  following_count integer not null default 0,
  is_admin        boolean not null default false
);
comment on table public.users is 'One profile per member; id equals the authentication id of the account.';
comment on column public.users.is_admin is 'Staff flag; set by the backend only.';
comment on column public.users.follower_count is 'Edges in follows that point at this member; kept by a trigger.';
comment on column public.users.following_count is 'Edges in follows that start at this member; kept by a trigger.';

alter table public.users enable row level security;

-- Members write only the columns the page owns; is_admin, the two counts and
-- created_at stay with the backend.
revoke all on public.users from anon, authenticated;
grant select on public.users to authenticated;
grant insert (id, auth_user_id, workspace_path, display_name, username, avatar_url, location, updated_at)
  on public.users to authenticated;
grant update (workspace_path, display_name, username, avatar_url, location, updated_at)
  on public.users to authenticated;
-- Before sign-in only the username check is possible: ids and usernames.
grant select (id, username) on public.users to anon;
grant all on public.users to service_role;

create policy "anyone checks whether a username is taken" on public.users
  for select to anon using (true);
create policy "members read every profile" on public.users
  for select to authenticated using (true);
create policy "members create their own profile" on public.users
  for insert to authenticated
  with check (id = auth.uid()::text and auth_user_id = auth.uid()::text);
create policy "members update their own profile" on public.users
  for update to authenticated
  using (id = auth.uid()::text)
  with check (id = auth.uid()::text);

create table public.follows (
  follower_id                  text not null references public.users (id) on delete cascade,
  following_id                 text not null references public.users (id) on delete cascade,
  suppress_follow_notification boolean not null default false,
  created_at                   timestamptz not null default now(),
  primary key (follower_id, following_id)
);
comment on table public.follows is 'Follow edges between members.';
create index follows_following_idx on public.follows (following_id);

alter table public.follows enable row level security;
revoke all on public.follows from anon, authenticated;
grant select, delete on public.follows to authenticated;
grant insert (follower_id, following_id, suppress_follow_notification) on public.follows to authenticated;
grant all on public.follows to service_role;

create policy "members see the edges they are part of" on public.follows
  for select to authenticated
  using (follower_id = auth.uid()::text or following_id = auth.uid()::text);
create policy "members follow as themselves" on public.follows
  for insert to authenticated
  with check (follower_id = auth.uid()::text);
create policy "members unfollow as themselves" on public.follows
  for delete to authenticated
  using (follower_id = auth.uid()::text);

create function public.follows_keep_counts() returns trigger
  language plpgsql
  security definer
  set search_path = public, pg_temp
as $$
begin
  if tg_op in ('DELETE', 'UPDATE') then
    update public.users set following_count = greatest(following_count - 1, 0) where id = old.follower_id;
    update public.users set follower_count = greatest(follower_count - 1, 0) where id = old.following_id;
  end if;
  if tg_op in ('INSERT', 'UPDATE') then
    update public.users set following_count = following_count + 1 where id = new.follower_id;
    update public.users set follower_count = follower_count + 1 where id = new.following_id;
  end if;
  return null;
end;
$$;
revoke execute on function public.follows_keep_counts() from public, anon, authenticated;

create trigger follows_keep_counts
  after insert or delete or update of follower_id, following_id on public.follows
  for each row execute function public.follows_keep_counts();

-- Profile pictures: one public object per member, named by the member id.
insert into storage.buckets (id, name, public)
values ('avatars', 'avatars', true)
on conflict (id) do nothing;

create policy "members upload their own avatar" on storage.objects
  for insert to authenticated
  with check (bucket_id = 'avatars' and name in (auth.uid()::text || '.png', auth.uid()::text || '.jpg',
                                     auth.uid()::text || '.gif', auth.uid()::text || '.webp'));
create policy "members replace their own avatar" on storage.objects
  for update to authenticated
  using (bucket_id = 'avatars' and name in (auth.uid()::text || '.png', auth.uid()::text || '.jpg',
                                     auth.uid()::text || '.gif', auth.uid()::text || '.webp'))
  with check (bucket_id = 'avatars' and name in (auth.uid()::text || '.png', auth.uid()::text || '.jpg',
                                     auth.uid()::text || '.gif', auth.uid()::text || '.webp'));
create policy "members see their own avatar object" on storage.objects
  for select to authenticated
  using (bucket_id = 'avatars' and name in (auth.uid()::text || '.png', auth.uid()::text || '.jpg',
                                     auth.uid()::text || '.gif', auth.uid()::text || '.webp'));
create policy "members remove their own avatar" on storage.objects
  for delete to authenticated
  using (bucket_id = 'avatars' and name in (auth.uid()::text || '.png', auth.uid()::text || '.jpg',
                                     auth.uid()::text || '.gif', auth.uid()::text || '.webp'));
