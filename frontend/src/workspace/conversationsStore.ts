// AI conversations of a product: files in its ai-chats folder of the workspace folder, folder
// labels kept inside each conversation, and whole records in the hosted `ai_conversations`.
import { errorMessage, hostedAccess, nowIso, type HostedAccess } from './hostedAccess';
import { getWorkspacePath } from './localState';
import { normalizeWorkspacePath } from './paths';
import { NO_ROOT, plainFileStorage, type JsonObject, type PlainFileStorage } from './plainFileStorage';

export const CHATS_NOT_CONFIGURED = 'Supabase is not configured; chat persistence is unavailable.';
export const CHATS_SIGN_IN = 'Sign in to use ZORVA. Chats are stored in your account only; they are not saved as local files.';
export const CHAT_IDS_REQUIRED = 'Saving a chat requires a product id and conversation id.';
export const MISSING_CHAT_TABLES =
  'Your Supabase project is missing the AI chat tables (for example `ai_conversations`). Apply pending migrations from this repository — run migration `20260526130000_workspace_ai_conversations.sql` in the Supabase SQL Editor, or use the Supabase CLI (`supabase link` then `supabase db push`) — then reload the app.';

const CHAT_TABLES = ['ai_conversations', 'ai_conversation_folders', 'llm_conversations', 'llm_messages', 'llm_settings'];
const MISSING_HINTS = ['schema cache', 'could not find', 'does not exist'];

export interface SaveConversationOptions {
  llmProvider?: string;
  starred?: boolean;
  folder?: string;
  customAvatarPath?: string;
  customLlmProvider?: string;
  customLlmModel?: string;
  skill_id?: string;
  skill_name?: string;
  memoryScanned?: boolean;
  chats_to_remember?: string[];
  context_note?: string | null;
}

// Option name → record key; each one is the option when given, else the stored value.
const OPTION_KEYS: [keyof SaveConversationOptions, string][] = [
  ['llmProvider', 'llm_provider'],
  ['starred', 'starred'],
  ['folder', 'folder'],
  ['customAvatarPath', 'custom_avatar_path'],
  ['customLlmProvider', 'custom_llm_provider'],
  ['customLlmModel', 'custom_llm_model'],
  ['skill_id', 'skill_id'],
  ['skill_name', 'skill_name'],
  ['memoryScanned', 'memory_scanned'],
  ['chats_to_remember', 'chats_to_remember'],
];

const HOSTED_TEXT_FIELDS = ['folder', 'llm_provider', 'custom_avatar_path', 'custom_llm_provider', 'custom_llm_model', 'skill_id', 'skill_name', 'context_note'];

const isText = (value: unknown): value is string => typeof value === 'string';
const trimmedText = (value: unknown) => (isText(value) ? value.trim() : '');

/** The backend's message, or the missing-tables advice when it says the chat tables are absent. */
export function chatErrorMessage(error: unknown): string {
  const message = errorMessage(error);
  const lower = message.toLowerCase();
  if (CHAT_TABLES.some((t) => lower.includes(t)) && MISSING_HINTS.some((h) => lower.includes(h))) return MISSING_CHAT_TABLES;
  return message;
}

/** True when the folder label is F itself or below it. */
export function isInConversationFolder(folder: unknown, path: string): boolean {
  const label = trimmedText(folder);
  return label === path || label.startsWith(`${path}/`);
}

export function createConversationsStore(
  storage: PlainFileStorage = plainFileStorage,
  access: HostedAccess = hostedAccess,
  workspaceFolder: () => string | null = getWorkspacePath,
) {
  const requireRoot = (): string => {
    const root = workspaceFolder();
    if (!root) throw new Error(NO_ROOT);
    return normalizeWorkspacePath(root);
  };

  async function loadOrNull(productId: string, conversationId: string): Promise<JsonObject | null> {
    try {
      return await storage.loadProductConversation(productId, conversationId);
    } catch {
      return null;
    }
  }

  const listProductConversations = (productId: string) => storage.listProductConversations(productId);
  const loadProductConversation = (productId: string, conversationId: string) => storage.loadProductConversation(productId, conversationId);

  async function saveProductConversation(
    productId: string,
    conversationId: string,
    title: string,
    messages: unknown[],
    options: SaveConversationOptions = {},
  ): Promise<void> {
    requireRoot();
    const stored = await loadOrNull(productId, conversationId);
    const record: JsonObject = {
      id: conversationId.trim(),
      productId: productId.trim(),
      title: title.trim() || 'Chat',
      messages,
      created_at: stored?.created_at ?? nowIso(),
      updated_at: nowIso(),
    };
    for (const [option, key] of OPTION_KEYS) {
      const value = options[option] !== undefined ? options[option] : stored?.[key];
      if (value !== undefined && value !== null) record[key] = value;
    }
    record.context_note = options.context_note ?? (isText(stored?.context_note) ? stored.context_note : null);
    await storage.saveAIChat(record);
  }

  /** Writes a loaded conversation back with a new folder label (none for empty). */
  async function rewriteFolder(productId: string, conversation: JsonObject, folder: string): Promise<void> {
    const record: JsonObject = {
      ...conversation,
      productId: productId.trim(),
      updated_at: nowIso(),
      created_at: conversation.created_at ?? nowIso(),
    };
    if (folder) record.folder = folder;
    else delete record.folder;
    await storage.saveAIChat(record);
  }

  // The ids name one folder and one file: an empty id, "..", or a separator is refused before
  // anything is removed.
  async function deleteProductConversation(productId: string, conversationId: string): Promise<void> {
    requireRoot();
    await storage.deleteConversationFile(productId, conversationId);
  }

  async function listProjectConversationFolders(productId: string): Promise<string[]> {
    const folders = new Set<string>();
    for (const conversation of await listProductConversations(productId)) {
      const label = trimmedText(conversation.folder);
      if (label) folders.add(label);
    }
    return [...folders].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
  }

  // A folder exists only as the label of its conversations.
  async function createProductConversationFolder(_productId: string, _path: string): Promise<void> {}

  async function moveConversationToFolder(productId: string, conversationId: string, folder: string): Promise<void> {
    const conversation = await loadProductConversation(productId, conversationId);
    await rewriteFolder(productId, conversation, trimmedText(folder));
  }

  /** Puts newPath in place of the oldPath prefix of every conversation in that folder. */
  async function relabel(productId: string, oldPath: string, newPath: string): Promise<void> {
    for (const summary of await listProductConversations(productId)) {
      if (!isInConversationFolder(summary.folder, oldPath)) continue;
      const conversation = await loadProductConversation(productId, summary.id);
      const label = trimmedText(conversation.folder);
      await rewriteFolder(productId, conversation, newPath + label.slice(oldPath.length));
    }
  }

  async function conversationFolderRename(productId: string, oldPath: string, newPath: string): Promise<void> {
    const from = oldPath.trim();
    const to = newPath.trim();
    if (!from || !to || from === to) return;
    await relabel(productId, from, to);
  }

  async function conversationFolderMove(productId: string, folderPath: string, newParent: string): Promise<void> {
    const from = folderPath.trim();
    if (!from) return;
    const parent = newParent.trim().replace(/\/+$/, '');
    const last = from.split('/').pop() ?? from;
    const to = parent ? `${parent}/${last}` : last;
    if (to === from) return;
    await relabel(productId, from, to);
  }

  async function conversationFolderDelete(productId: string, folderPath: string): Promise<void> {
    const path = folderPath.trim();
    if (!path) return;
    for (const summary of await listProductConversations(productId)) {
      if (!isInConversationFolder(summary.folder, path)) continue;
      await rewriteFolder(productId, await loadProductConversation(productId, summary.id), '');
    }
  }

  async function chatOwner(): Promise<string> {
    if (!access.configured()) throw new Error(CHATS_NOT_CONFIGURED);
    const member = await access.currentUserId();
    if (!member) throw new Error(CHATS_SIGN_IN);
    return member;
  }

  /** Upserts a whole conversation record into the member's hosted conversations. */
  async function saveAIChat(conversation: JsonObject): Promise<void> {
    const member = await chatOwner();
    const productId = trimmedText(conversation.productId) || trimmedText(conversation.product_id);
    const conversationId = trimmedText(conversation.id) || trimmedText(conversation.conversation_id);
    if (!productId || !conversationId) throw new Error(CHAT_IDS_REQUIRED);
    const table = () => access.client().from('ai_conversations');
    const found = await table()
      .select('conversation_id')
      .eq('user_id', member)
      .eq('product_id', productId)
      .eq('conversation_id', conversationId)
      .maybeSingle();
    if (found.error) throw new Error(chatErrorMessage(found.error));
    const now = nowIso();
    const fields: JsonObject = {
      title: trimmedText(conversation.title) || 'Chat',
      messages: Array.isArray(conversation.messages) ? JSON.parse(JSON.stringify(conversation.messages)) : [],
      starred: conversation.starred === true,
      memory_scanned: conversation.memory_scanned === true,
      chats_to_remember: Array.isArray(conversation.chats_to_remember) ? conversation.chats_to_remember : null,
      updated_at: now,
    };
    for (const field of HOSTED_TEXT_FIELDS) fields[field] = isText(conversation[field]) ? conversation[field] : null;
    const { error } = found.data
      ? await table().update(fields).eq('user_id', member).eq('product_id', productId).eq('conversation_id', conversationId)
      : await table().insert({ ...fields, user_id: member, product_id: productId, conversation_id: conversationId, created_at: now });
    if (error) throw new Error(chatErrorMessage(error));
  }

  async function deleteAIChat(conversationId: string): Promise<void> {
    const member = await chatOwner();
    const { error } = await access.client().from('ai_conversations').delete().eq('user_id', member).eq('conversation_id', conversationId.trim());
    if (error) throw new Error(chatErrorMessage(error));
  }

  return {
    listProductConversations,
    loadProductConversation,
    saveProductConversation,
    deleteProductConversation,
    listProjectConversationFolders,
    createProductConversationFolder,
    moveConversationToFolder,
    conversationFolderRename,
    conversationFolderMove,
    conversationFolderDelete,
    saveAIChat,
    deleteAIChat,
  };
}

export type ConversationsStore = ReturnType<typeof createConversationsStore>;

export const conversationsStore: ConversationsStore = createConversationsStore();
