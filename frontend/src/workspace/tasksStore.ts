// Task lists and cards of a signed-in member's products (hosted only). The page adds cards from
// recalls; lists come from the backend, and the page only retires the old FEEDBACK list.
import { errorMessage, hostedAccess, isoText, nowIso, type BackendError, type HostedAccess } from './hostedAccess';

type Json = Record<string, unknown>;

export const TASKS_NOT_CONFIGURED = 'Supabase is not configured. Tasks are stored in your ZORVA account only.';
export const TASKS_SIGN_IN = 'Sign in to use Tasks. Lists and cards are saved to the cloud.';
export const TASK_TITLE_REQUIRED = 'Task title is required';
export const NO_TASK_LIST = 'No task list — add a list on the Tasks tab, then try again.';
export const TASKS_CHANGED_EVENT = 'zorva-product-tasks-changed';

export const CONTEXT_LOAD_LISTS = 'Could not load task lists.';
export const CONTEXT_MOVE_FEEDBACK = 'Could not migrate tasks off legacy FEEDBACK list.';
export const CONTEXT_REMOVE_FEEDBACK = 'Could not remove legacy FEEDBACK list.';
export const CONTEXT_CREATE_TASK = 'Could not create task.';

const COLUMN_COLUMNS = 'id,user_id,product_id,name,emoji,color,position,is_system,created_at';
const TASK_COLUMNS =
  'id,user_id,product_id,column_id,author_user_id,title,priority,due_date,is_ongoing,status,description,completed,position,source_recalled_at,created_at,updated_at';
const PRIORITIES = ['none', 'medium', 'high'] as const;
const STATUSES = ['to_do', 'in_progress', 'on_hold', 'done'] as const;

export type TaskPriority = (typeof PRIORITIES)[number];
export type TaskStatus = (typeof STATUSES)[number];

export interface TaskColumn {
  id: string;
  product_id: string;
  name: string;
  emoji: string | null;
  color: string | null;
  position: number;
  is_system: boolean;
  created_at?: string;
}

export interface WorkspaceTask {
  id: string;
  user_id: string;
  product_id: string;
  column_id: string;
  author_user_id: string | null;
  title: string;
  priority: TaskPriority;
  due_date: string | null;
  is_ongoing: boolean;
  status: TaskStatus;
  description: string | null;
  completed: boolean;
  position: number;
  source_recalled_at: number | null;
  created_at: string;
  updated_at: string;
}

export interface NewTaskOptions {
  priority?: TaskPriority;
  due_date?: string | null;
  is_ongoing?: boolean;
  status?: TaskStatus;
  description?: string | null;
  source_recalled_at?: number | null;
}

const isText = (value: unknown): value is string => typeof value === 'string';
const text = (value: unknown) => (value === null || value === undefined ? '' : String(value));

function numberOf(value: unknown): number {
  if (typeof value === 'number' && Number.isFinite(value)) return value;
  const read = Number(value);
  return value !== null && value !== '' && Number.isFinite(read) ? read : 0;
}

export function isMissingTableError(error: unknown): boolean {
  const { code, message } = (typeof error === 'object' && error !== null ? error : {}) as BackendError;
  if (code === '42P01' || code === 'PGRST205' || code === 'PGRST204') return true;
  const lower = (isText(message) ? message : '').toLowerCase();
  return ['task_columns', 'workspace_tasks', 'schema cache', 'could not find the', 'does not exist'].some((part) => lower.includes(part));
}

export const missingTablesMessage = (context: string) =>
  `${context} Apply Supabase migrations for task_boards, task_columns, and workspace_tasks, then reload.`;

function failure(error: unknown, context: string): Error {
  return new Error(isMissingTableError(error) ? missingTablesMessage(context) : errorMessage(error));
}

export function readColumnRow(row: Json): TaskColumn {
  const color = isText(row.color) ? row.color.trim() : '';
  const column: TaskColumn = {
    id: text(row.id),
    product_id: text(row.product_id),
    name: isText(row.name) ? row.name : '',
    emoji: isText(row.emoji) ? row.emoji : null,
    color: color || null,
    position: numberOf(row.position),
    is_system: row.is_system === true,
  };
  if (isText(row.created_at)) column.created_at = isoText(row.created_at);
  return column;
}

export function readTaskRow(row: Json): WorkspaceTask {
  const now = nowIso();
  const author = text(row.author_user_id ?? row.user_id).trim();
  const recalled = typeof row.source_recalled_at === 'number' ? row.source_recalled_at : Number(row.source_recalled_at ?? NaN);
  return {
    id: text(row.id),
    user_id: text(row.user_id),
    product_id: text(row.product_id),
    column_id: text(row.column_id),
    author_user_id: author || null,
    title: isText(row.title) ? row.title : text(row.title),
    priority: PRIORITIES.includes(row.priority as TaskPriority) ? (row.priority as TaskPriority) : 'none',
    due_date: row.due_date === null || row.due_date === undefined ? null : String(row.due_date),
    is_ongoing: row.is_ongoing === true,
    status: STATUSES.includes(row.status as TaskStatus) ? (row.status as TaskStatus) : 'to_do',
    description: isText(row.description) ? row.description : null,
    completed: row.completed === true,
    position: numberOf(row.position),
    source_recalled_at: row.source_recalled_at !== null && Number.isFinite(recalled) ? recalled : null,
    created_at: isoText(row.created_at) || now,
    updated_at: isoText(row.updated_at) || now,
  };
}

const byPositionThenId = (a: TaskColumn, b: TaskColumn) =>
  a.position - b.position || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0);

export function createTasksStore(access: HostedAccess = hostedAccess, dispatch: (event: Event) => void = (e) => window.dispatchEvent(e)) {
  const from = (table: string) => access.client().from(table);

  async function owner(): Promise<string> {
    if (!access.configured()) throw new Error(TASKS_NOT_CONFIGURED);
    const member = await access.currentUserId();
    if (!member) throw new Error(TASKS_SIGN_IN);
    return member;
  }

  async function columnsOf(member: string, productId: string): Promise<TaskColumn[]> {
    const { data, error } = await from('task_columns')
      .select(COLUMN_COLUMNS)
      .eq('user_id', member)
      .eq('product_id', productId)
      .order('position', { ascending: true })
      .order('id', { ascending: true });
    if (error) throw failure(error, CONTEXT_LOAD_LISTS);
    return ((data ?? []) as Json[]).map(readColumnRow).sort(byPositionThenId);
  }

  async function listTaskColumns(productId: string): Promise<TaskColumn[]> {
    return columnsOf(await owner(), productId.trim());
  }

  async function retireFeedbackLists(member: string, productId: string): Promise<TaskColumn[]> {
    const columns = await columnsOf(member, productId);
    // Lists removed in this pass are no target for the cards of a later FEEDBACK list.
    const removedIds = new Set<string>();
    for (const feedback of columns) {
      if (!feedback.is_system || feedback.name.trim().toUpperCase() !== 'FEEDBACK') continue;
      const target = columns.filter((c) => c.id !== feedback.id && !removedIds.has(c.id)).sort(byPositionThenId)[0];
      if (!target) continue;
      const moved = await from('workspace_tasks')
        .update({ column_id: target.id, updated_at: nowIso() })
        .eq('column_id', feedback.id)
        .eq('user_id', member)
        .eq('product_id', productId);
      if (moved.error) {
        if (isMissingTableError(moved.error)) throw failure(moved.error, CONTEXT_MOVE_FEEDBACK);
        console.error('[tasks] moving cards off FEEDBACK', errorMessage(moved.error));
        continue;
      }
      const removed = await from('task_columns').delete().eq('id', feedback.id).eq('user_id', member).eq('product_id', productId);
      if (removed.error) {
        if (isMissingTableError(removed.error)) throw failure(removed.error, CONTEXT_REMOVE_FEEDBACK);
        console.error('[tasks] removing FEEDBACK', errorMessage(removed.error));
        continue;
      }
      removedIds.add(feedback.id);
    }
    return columnsOf(member, productId);
  }

  async function ensureTaskColumns(productId: string): Promise<TaskColumn[]> {
    return retireFeedbackLists(await owner(), productId.trim());
  }

  async function createWorkspaceTask(productId: string, columnId: string, title: string, options: NewTaskOptions = {}): Promise<WorkspaceTask> {
    const member = await owner();
    const name = title.trim();
    if (!name) throw new Error(TASK_TITLE_REQUIRED);
    const product = productId.trim();
    const smallest = await from('workspace_tasks')
      .select('position')
      .eq('user_id', member)
      .eq('column_id', columnId)
      .order('position', { ascending: true })
      .limit(1);
    if (smallest.error) throw failure(smallest.error, CONTEXT_CREATE_TASK);
    const top = ((smallest.data ?? []) as Json[])[0];
    const position = top === undefined ? 0 : numberOf(top.position) - 1;
    const now = nowIso();
    const { data, error } = await from('workspace_tasks')
      .insert({
        user_id: member,
        product_id: product,
        column_id: columnId,
        title: name,
        priority: options.priority ?? 'none',
        due_date: options.due_date ?? null,
        is_ongoing: options.is_ongoing ?? false,
        status: options.status ?? 'to_do',
        description: options.description ?? null,
        completed: false,
        position,
        source_recalled_at: options.source_recalled_at ?? null,
        created_at: now,
        updated_at: now,
      })
      .select(TASK_COLUMNS)
      .single();
    if (error || !data) throw failure(error ?? { message: CONTEXT_CREATE_TASK }, CONTEXT_CREATE_TASK);
    return readTaskRow(data as Json);
  }

  async function firstTaskColumnId(productId: string): Promise<string | null> {
    const columns = await ensureTaskColumns(productId);
    return columns[0]?.id ?? null;
  }

  async function addRecallAsTask(
    productId: string,
    recallText: string,
    recalledAt?: number | null,
  ): Promise<{ id: string; text: string; sourceRecalledAt?: number }> {
    const title = recallText.trim();
    if (!title) return { id: crypto.randomUUID(), text: '' };
    const columnId = await firstTaskColumnId(productId);
    if (!columnId) throw new Error(NO_TASK_LIST);
    const given = typeof recalledAt === 'number' && Number.isFinite(recalledAt);
    const task = await createWorkspaceTask(productId, columnId, title, { source_recalled_at: given ? recalledAt : null });
    try {
      dispatch(new CustomEvent(TASKS_CHANGED_EVENT, { detail: { productId: productId.trim() } }));
    } catch {
      // A listener's failure does not undo the card.
    }
    return given ? { id: task.id, text: title, sourceRecalledAt: recalledAt as number } : { id: task.id, text: title };
  }

  return { listTaskColumns, ensureTaskColumns, createWorkspaceTask, firstTaskColumnId, addRecallAsTask };
}

export type TasksStore = ReturnType<typeof createTasksStore>;

export const tasksStore: TasksStore = createTasksStore();
export const { listTaskColumns, ensureTaskColumns, createWorkspaceTask, firstTaskColumnId, addRecallAsTask } = tasksStore;
