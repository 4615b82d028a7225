-- Workspace data of a signed-in member: documents, products, stored AI conversations and the
-- task board. Every row belongs to one member and only that member reads or writes it; the
-- page's own user_id filter is a convenience, these row rules are the guard.

-- Documents (notes) of a member's products, addressed by id or by product and path.
create table public.documents (
  id            uuid primary key default gen_random_uuid(),
  user_id       text not null references public.users (id) on delete cascade,
  product_id    text not null check (btrim(product_id) <> ''),
  relative_path text not null check (relative_path <> ''),
  title         text not null default '',
  content       text not null default '',
  created_at    timestamptz not null default now(),
  updated_at    timestamptz not null default now(),
  -- Lookups by path expect at most one row; two overlapping first writes must not make two.
  unique (user_id, product_id, relative_path)
);
comment on table public.documents is 'One row per document of a member; relative_path is product-relative with "/" separators, e.g. docs/Plan.md.';
create index documents_user_updated_idx on public.documents (user_id, updated_at desc);

-- A member's products; metadata is the product record the launcher shows.
create table public.workspace_product_settings (
  user_id       text not null references public.users (id) on delete cascade,
  product_id    text not null check (btrim(product_id) <> ''),
  metadata      jsonb not null default '{}'::jsonb check (jsonb_typeof(metadata) = 'object'),
  created_at    timestamptz not null default now(),
  last_modified timestamptz not null default now(),
  primary key (user_id, product_id)
);
comment on table public.workspace_product_settings is 'One row per product of a member; written by upsert on (user_id, product_id).';

-- Whole AI conversation records of a member.
create table public.ai_conversations (
  user_id             text not null references public.users (id) on delete cascade,
  conversation_id     text not null check (btrim(conversation_id) <> ''),
  product_id          text not null check (btrim(product_id) <> ''),
  title               text not null default 'Chat',
  messages            jsonb not null default '[]'::jsonb check (jsonb_typeof(messages) = 'array'),
  folder              text,
  llm_provider        text,
  starred             boolean not null default false,
  custom_avatar_path  text,
  custom_llm_provider text,
  custom_llm_model    text,
  skill_id            text,
  skill_name          text,
  memory_scanned      boolean not null default false,
  chats_to_remember   jsonb check (chats_to_remember is null or jsonb_typeof(chats_to_remember) = 'array'),
  context_note        text,
  created_at          timestamptz not null default now(),
  updated_at          timestamptz not null default now(),
  primary key (user_id, product_id, conversation_id)
);
comment on table public.ai_conversations is 'Stored AI conversations, one row per member, product and conversation.';
create index ai_conversations_user_conversation_idx on public.ai_conversations (user_id, conversation_id);

-- Folder labels of stored conversations.
create table public.ai_conversation_folders (
  user_id     text not null references public.users (id) on delete cascade,
  product_id  text not null check (btrim(product_id) <> ''),
  folder_path text not null check (btrim(folder_path) <> ''),
  created_at  timestamptz not null default now(),
  primary key (user_id, product_id, folder_path)
);
comment on table public.ai_conversation_folders is 'Folder labels of stored AI conversations.';

-- Task board: a product's lists and their cards.
create table public.task_columns (
  id         uuid primary key default gen_random_uuid(),
  user_id    text not null references public.users (id) on delete cascade,
  product_id text not null check (btrim(product_id) <> ''),
  name       text not null default '',
  emoji      text,
  color      text,
  position   double precision not null default 0,
  is_system  boolean not null default false,
  created_at timestamptz not null default now(),
  -- Target of the cards' reference: a card names its list together with owner and product.
  unique (id, user_id, product_id)
);
comment on table public.task_columns is 'Task lists of a member''s product, ordered by position then id.';
create index task_columns_owner_product_idx on public.task_columns (user_id, product_id, position);

create table public.workspace_tasks (
  id                 uuid primary key default gen_random_uuid(),
  user_id            text not null references public.users (id) on delete cascade,
  product_id         text not null check (btrim(product_id) <> ''),
  column_id          uuid not null,
  author_user_id     text,
  title              text not null check (btrim(title) <> ''),
  priority           text not null default 'none' check (priority in ('none', 'medium', 'high')),
  due_date           text,
  is_ongoing         boolean not null default false,
  status             text not null default 'to_do' check (status in ('to_do', 'in_progress', 'on_hold', 'done')),
  description        text,
  completed          boolean not null default false,
  position           double precision not null default 0,
  source_recalled_at bigint,
  created_at         timestamptz not null default now(),
  updated_at         timestamptz not null default now(),
  -- A card sits in a list of the same member and product, and a list holding cards stays.
  foreign key (column_id, user_id, product_id)
    references public.task_columns (id, user_id, product_id)
    on delete restrict
);
comment on table public.workspace_tasks is 'Task cards; smaller position is higher in the list.';
create index workspace_tasks_column_idx on public.workspace_tasks (column_id, position);
create index workspace_tasks_owner_product_idx on public.workspace_tasks (user_id, product_id);

-- Owner-only access, the same rule on all six tables.
do $$
declare
  t text;
begin
  foreach t in array array['documents', 'workspace_product_settings', 'ai_conversations',
                           'ai_conversation_folders', 'task_columns', 'workspace_tasks'] loop
    execute format('alter table public.%I enable row level security', t);
    execute format('revoke all on public.%I from anon, authenticated', t);
    execute format('grant select, insert, update, delete on public.%I to authenticated', t);
    execute format('grant all on public.%I to service_role', t);
    execute format('create policy "members read their own rows" on public.%I for select to authenticated '
                   'using (user_id = (select auth.uid())::text)', t);
    execute format('create policy "members add rows as themselves" on public.%I for insert to authenticated '
                   'with check (user_id = (select auth.uid())::text)', t);
    execute format('create policy "members change their own rows" on public.%I for update to authenticated '
                   'using (user_id = (select auth.uid())::text) with check (user_id = (select auth.uid())::text)', t);
    execute format('create policy "members remove their own rows" on public.%I for delete to authenticated '
                   'using (user_id = (select auth.uid())::text)', t);
  end loop;
end;
$$;

-- Every product starts with the system lists "To do", "In progress" and "Done"; the page
-- itself never creates lists. A product that already has lists keeps them.
create function public.seed_system_task_columns(p_user_id text, p_product_id text) returns integer
  language plpgsql
  security definer
  set search_path = public, pg_temp
as $$
declare
  added integer;
begin
  if exists (select 1 from public.task_columns where user_id = p_user_id and product_id = p_product_id) then
    return 0;
  end if;
  insert into public.task_columns (user_id, product_id, name, position, is_system)
  values (p_user_id, p_product_id, 'To do', 0, true),
         (p_user_id, p_product_id, 'In progress', 1, true),
         (p_user_id, p_product_id, 'Done', 2, true);
  get diagnostics added = row_count;
  return added;
end;
$$;
revoke execute on function public.seed_system_task_columns(text, text) from public, anon, authenticated;

create function public.workspace_product_settings_seed_lists() returns trigger
  language plpgsql
  security definer
  set search_path = public, pg_temp
as $$
begin
  perform public.seed_system_task_columns(new.user_id, new.product_id);
  return null;
end;
$$;
revoke execute on function public.workspace_product_settings_seed_lists() from public, anon, authenticated;

create trigger workspace_product_settings_seed_lists
  after insert on public.workspace_product_settings
  for each row execute function public.workspace_product_settings_seed_lists();

-- Products stored before the trigger existed get their lists too.
create function public.backfill_system_task_columns() returns integer
  language plpgsql
  security definer
  set search_path = public, pg_temp
as $$
declare
  product record;
  added integer := 0;
begin
  for product in select user_id, product_id from public.workspace_product_settings loop
    added := added + public.seed_system_task_columns(product.user_id, product.product_id);
  end loop;
  return added;
end;
$$;
revoke execute on function public.backfill_system_task_columns() from public, anon, authenticated;

select public.backfill_system_task_columns();
