-- The avatar object-name rule in one place: a member's picture is "<member id>.<png|jpg|gif|webp>".
-- The four storage policies call it instead of each spelling the names out.
create or replace function public.is_own_avatar_object(object_name text)
  returns boolean
  language sql
  stable
  set search_path = ''
as $$
  select auth.uid() is not null
     and object_name in (auth.uid()::text || '.png', auth.uid()::text || '.jpg',
                         auth.uid()::text || '.gif', auth.uid()::text || '.webp');
$$;
revoke execute on function public.is_own_avatar_object(text) from public, anon;
grant execute on function public.is_own_avatar_object(text) to authenticated, service_role;

drop policy "members upload their own avatar" on storage.objects;
drop policy "members replace their own avatar" on storage.objects;
drop policy "members see their own avatar object" on storage.objects;
drop policy "members remove their own avatar" on storage.objects;

create policy "members upload their own avatar" on storage.objects
  for insert to authenticated
  with check (bucket_id = 'avatars' and public.is_own_avatar_object(name));
create policy "members replace their own avatar" on storage.objects
  for update to authenticated
  using (bucket_id = 'avatars' and public.is_own_avatar_object(name))
  with check (bucket_id = 'avatars' and public.is_own_avatar_object(name));
create policy "members see their own avatar object" on storage.objects
  for select to authenticated
  using (bucket_id = 'avatars' and public.is_own_avatar_object(name));
create policy "members remove their own avatar" on storage.objects
  for delete to authenticated
  using (bucket_id = 'avatars' and public.is_own_avatar_object(name));
