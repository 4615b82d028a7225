import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { HostedAccess } from './hostedAccess';
import {
  NO_TASK_LIST,
  TASKS_CHANGED_EVENT,
  TASKS_NOT_CONFIGURED,
  TASKS_SIGN_IN,
  createTasksStore,
  isMissingTableError,
  readColumnRow,
  readTaskRow,
  type TasksStore,
} from './tasksStore';
import { createFakeHostedClient, type FakeHostedClient } from './testing/fakeHostedClient';

const MEMBER = 'member-a';
const MISSING = 'Apply Supabase migrations for task_boards, task_columns, and workspace_tasks, then reload.';

function accessFor(fake: FakeHostedClient, state: { configured?: boolean; member?: string | null } = {}): HostedAccess {
  return {
    configured: () => state.configured ?? true,
    client: () => fake.client,
    currentUserId: async () => (state.member === undefined ? MEMBER : state.member),
  };
}

const list = (id: string, name: string, position: number, is_system = true) => ({ id, user_id: MEMBER, product_id: 'app-1', name, position, is_system });
const card = (id: string, column_id: string, position: number) => ({ id, user_id: MEMBER, product_id: 'app-1', column_id, title: id, position });

let fake: FakeHostedClient;
let tasks: TasksStore;
let events: Event[];

beforeEach(() => {
  fake = createFakeHostedClient();
  events = [];
  tasks = createTasksStore(accessFor(fake), (event) => void events.push(event));
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});

const cardsOf = (columnId: string) =>
  (fake.tables.workspace_tasks ?? []).filter((c) => c.column_id === columnId).sort((a, b) => Number(a.position) - Number(b.position));

describe('reading lists and cards', () => {
  it('reads a column row with its fallbacks', () => {
    expect(readColumnRow({ id: 'c', product_id: 'p', color: '  ', position: '3', is_system: 'true', emoji: 1 })).toEqual({
      id: 'c',
      product_id: 'p',
      name: '',
      emoji: null,
      color: null,
      position: 3,
      is_system: false,
    });
    expect(readColumnRow({ id: 'c', color: ' #fff ', position: 'x' })).toMatchObject({ color: '#fff', position: 0 });
  });

  it.each([
    [{ priority: 'urgent' }, { priority: 'none' }],
    [{ status: 'blocked' }, { status: 'to_do' }],
    [{ priority: 'high', status: 'on_hold' }, { priority: 'high', status: 'on_hold' }],
    [{ user_id: ' u1 ' }, { author_user_id: 'u1' }],
    [{ user_id: 'u1', author_user_id: 'u2' }, { author_user_id: 'u2' }],
    [{ due_date: 20260101 }, { due_date: '20260101' }],
    [{ source_recalled_at: '1700' }, { source_recalled_at: 1700 }],
    [{ source_recalled_at: 'soon' }, { source_recalled_at: null }],
    [{ is_ongoing: 'yes', completed: 1 }, { is_ongoing: false, completed: false }],
  ])('reads %o as %o', (stored, expected) => {
    expect(readTaskRow({ id: 't', title: 'x', ...stored })).toMatchObject(expected);
  });

  it('orders lists by position, then id', async () => {
    fake.tables.task_columns = [list('b', 'B', 1), list('c', 'C', 0), list('a', 'A', 1), { ...list('z', 'Z', 0), user_id: 'member-b' }];
    expect((await tasks.listTaskColumns(' app-1 ')).map((c) => c.id)).toEqual(['c', 'a', 'b']);
  });
});

describe('cards from recalls', () => {
  it('puts each new card above the topmost one', async () => {
    fake.tables.task_columns = [list('todo', 'To do', 0), list('done', 'Done', 2)];
    const first = await tasks.addRecallAsTask('app-1', '  first  ', 1700000000000);
    expect(first).toEqual({ id: expect.any(String), text: 'first', sourceRecalledAt: 1700000000000 });
    await tasks.addRecallAsTask('app-1', 'second');
    expect(cardsOf('todo').map((c) => [c.title, c.position, c.source_recalled_at])).toEqual([
      ['second', -1, null],
      ['first', 0, 1700000000000],
    ]);
    // Removing the card at 0 leaves -1 as the smallest.
    fake.tables.workspace_tasks = fake.tables.workspace_tasks.filter((c) => c.position !== 0);
    await tasks.addRecallAsTask('app-1', 'third');
    expect(cardsOf('todo').map((c) => c.position)).toEqual([-2, -1]);
    expect(events.map((e) => [e.type, (e as CustomEvent).detail])).toEqual([
      [TASKS_CHANGED_EVENT, { productId: 'app-1' }],
      [TASKS_CHANGED_EVENT, { productId: 'app-1' }],
      [TASKS_CHANGED_EVENT, { productId: 'app-1' }],
    ]);
  });

  it('retires the FEEDBACK list into the next list before adding', async () => {
    fake.tables.task_columns = [list('fb', ' feedback ', 0), list('todo', 'To do', 1)];
    fake.tables.workspace_tasks = [card('old-1', 'fb', 0), card('old-2', 'fb', 1), card('kept', 'todo', 5)];
    await tasks.addRecallAsTask('app-1', 'new');
    expect(fake.tables.task_columns.map((c) => c.id)).toEqual(['todo']);
    expect(cardsOf('todo').map((c) => c.title)).toEqual(['new', 'old-1', 'old-2', 'kept']);
    expect(cardsOf('todo')[0].position).toBe(-1);
  });

  it('retires two FEEDBACK lists into the list that stays', async () => {
    fake.tables.task_columns = [list('fb1', 'FEEDBACK', 0), list('fb2', 'FEEDBACK', 1), list('todo', 'To do', 2)];
    fake.tables.workspace_tasks = [card('one', 'fb1', 0), card('two', 'fb2', 0)];
    await tasks.ensureTaskColumns('app-1');
    expect(fake.tables.task_columns.map((c) => c.id)).toEqual(['todo']);
    expect(cardsOf('todo').map((c) => c.title).sort()).toEqual(['one', 'two']);
  });

  it.each([
    ['the only list', [list('fb', 'FEEDBACK', 0)], 'fb'],
    ['not a system list', [list('fb', 'FEEDBACK', 0, false), list('todo', 'To do', 1)], 'fb'],
  ])('keeps a FEEDBACK list that is %s', async (_name, columns, target) => {
    fake.tables.task_columns = columns;
    await tasks.addRecallAsTask('app-1', 'card');
    expect(fake.tables.task_columns.map((c) => c.id)).toContain('fb');
    expect(cardsOf(target).map((c) => c.title)).toEqual(['card']);
  });

  it('leaves a FEEDBACK list in place when moving its cards fails', async () => {
    fake.tables.task_columns = [list('fb', 'FEEDBACK', 0), list('todo', 'To do', 1)];
    fake.tables.workspace_tasks = [card('old', 'fb', 0)];
    fake.failNext('workspace_tasks', { code: '42501', message: 'permission denied' }, 'update');
    const columns = await tasks.ensureTaskColumns('app-1');
    expect(columns.map((c) => c.id)).toEqual(['fb', 'todo']);
    expect(console.error).toHaveBeenCalled();
  });

  it('answers an empty recall without creating anything, and refuses a product without lists', async () => {
    await expect(tasks.addRecallAsTask('app-1', '   ')).resolves.toEqual({ id: expect.any(String), text: '' });
    expect(fake.calls).toEqual([]);
    await expect(tasks.addRecallAsTask('app-1', 'x')).rejects.toThrow(NO_TASK_LIST);
    await expect(tasks.firstTaskColumnId('app-1')).resolves.toBeNull();
    await expect(tasks.createWorkspaceTask('app-1', 'todo', '  ')).rejects.toThrow('Task title is required');
    expect(events).toEqual([]);
  });
});

describe('failures', () => {
  it.each([
    [{ code: '42P01', message: 'x' }, true],
    [{ code: 'PGRST205', message: 'x' }, true],
    [{ code: 'PGRST204', message: 'x' }, true],
    [{ message: 'relation "public.task_columns" does not exist' }, true],
    [{ message: 'Could not find the table in the schema cache' }, true],
    [{ code: '23503', message: 'violates foreign key constraint' }, false],
  ])('%o is a missing table: %s', (error, missing) => {
    expect(isMissingTableError(error)).toBe(missing);
  });

  it.each([
    ['listing lists', 'task_columns', 'select', () => tasks.listTaskColumns('app-1'), 'Could not load task lists.'],
    ['moving FEEDBACK cards', 'workspace_tasks', 'update', () => tasks.ensureTaskColumns('app-1'), 'Could not migrate tasks off legacy FEEDBACK list.'],
    ['removing FEEDBACK', 'task_columns', 'delete', () => tasks.ensureTaskColumns('app-1'), 'Could not remove legacy FEEDBACK list.'],
    ['creating a card', 'workspace_tasks', 'insert', () => tasks.createWorkspaceTask('app-1', 'todo', 'x'), 'Could not create task.'],
  ])('a missing table while %s names its context', async (_name, table, operation, run, context) => {
    fake.tables.task_columns = [list('fb', 'FEEDBACK', 0), list('todo', 'To do', 1)];
    fake.failNext(table, { code: 'PGRST205', message: `Could not find the table 'public.${table}' in the schema cache` }, operation);
    await expect(run()).rejects.toThrow(`${context} ${MISSING}`);
  });

  it('passes other errors on with the backend message', async () => {
    fake.failNext('task_columns', { code: '42501', message: 'permission denied for table task_columns' });
    // The message names the table, which counts as missing; a plain one passes through.
    await expect(tasks.listTaskColumns('app-1')).rejects.toThrow(MISSING);
    fake.failNext('task_columns', { code: '57014', message: 'canceling statement due to statement timeout' });
    await expect(tasks.listTaskColumns('app-1')).rejects.toThrow(/^canceling statement due to statement timeout$/);
  });

  it.each([
    [{ configured: false }, TASKS_NOT_CONFIGURED],
    [{ member: null }, TASKS_SIGN_IN],
  ])('refuses every operation when %o', async (state, message) => {
    const store = createTasksStore(accessFor(fake, state), () => undefined);
    for (const run of [
      () => store.listTaskColumns('p'),
      () => store.ensureTaskColumns('p'),
      () => store.createWorkspaceTask('p', 'c', 't'),
      () => store.firstTaskColumnId('p'),
      () => store.addRecallAsTask('p', 't'),
    ]) {
      await expect(run()).rejects.toThrow(message);
    }
  });
});
