// Conversation files of the products: one JSON file per conversation in a product's ai-chats folder.
import type { FsDirEntry } from '../../shell';
import { checkSingleName, joinWorkspacePath } from '../paths';
import { isObject, isText, nowIso, toJson, type JsonObject, type PlainFiles } from './files';
import { conversationFile, listedProductFile, productFile, CHATS_FOLDER } from './layout';

export interface ConversationSummary {
  id: string;
  title: string;
  created_at?: unknown;
  updated_at: string;
  llm_provider?: unknown;
  starred: boolean;
  folder?: string;
  custom_avatar_path?: string;
  skill_id?: string;
  skill_name?: string;
  memory_scanned: boolean;
}

const updatedAtOf = (value: JsonObject) =>
  isText(value.updated_at) ? value.updated_at : isText(value.created_at) ? value.created_at : nowIso();

export function createPlainConversations(files: PlainFiles, accessibleRoot: () => Promise<string>, productFolderNames: (root: string) => Promise<string[]>) {
  const { requireRoot, currentRoot, fsReadDir, fsWriteTextFile, fsRemovePath, readJsonOr } = files;

  async function conversationFiles(root: string, productId: string): Promise<{ path: string; value: JsonObject }[]> {
    // Callers pass a checked id or a name from the listing of the product folders.
    const folder = listedProductFile(root, productId, CHATS_FOLDER);
    let entries: FsDirEntry[];
    try {
      entries = await fsReadDir(folder);
    } catch {
      return [];
    }
    const found: { path: string; value: JsonObject }[] = [];
    for (const entry of entries) {
      if (entry.isDir || !entry.name.toLowerCase().endsWith('.json')) continue;
      const value = await readJsonOr<unknown>(entry.path || joinWorkspacePath(folder, entry.name), null);
      if (isObject(value)) found.push({ path: joinWorkspacePath(folder, entry.name), value });
    }
    return found;
  }

  async function rewriteConversationProductIds(root: string, productId: string): Promise<void> {
    for (const file of await conversationFiles(root, productId)) {
      await fsWriteTextFile(file.path, toJson({ ...file.value, productId, product_id: productId })).catch(() => undefined);
    }
  }

  async function getAIChats(): Promise<JsonObject[]> {
    const root = currentRoot();
    if (!root) return [];
    await accessibleRoot();
    const chats: JsonObject[] = [];
    for (const product of await productFolderNames(root)) {
      for (const file of await conversationFiles(root, product)) chats.push(file.value);
    }
    return chats;
  }

  async function saveAIChat(conversation: JsonObject): Promise<void> {
    requireRoot();
    const root = await accessibleRoot();
    const id = (isText(conversation.id) && conversation.id.trim()) || `chat-${Date.now()}`;
    const product = (isText(conversation.productId) && conversation.productId.trim()) || (isText(conversation.product_id) && conversation.product_id.trim());
    if (!product) throw new Error('Chat productId is required.');
    await fsWriteTextFile(productFile(root, product, CHATS_FOLDER, `${checkSingleName(id, 'conversation id')}.json`), toJson(conversation));
  }

  async function deleteAIChat(id: string): Promise<void> {
    requireRoot();
    const root = await accessibleRoot();
    const name = checkSingleName(id, 'conversation id');
    for (const product of await productFolderNames(root)) {
      await fsRemovePath(listedProductFile(root, product, CHATS_FOLDER, `${name}.json`)).catch(() => undefined);
    }
  }

  /** Removes one conversation file of a product ("<id>.json"; ".json" is not added twice). */
  async function deleteConversationFile(productId: string, conversationId: string): Promise<void> {
    const root = requireRoot();
    await fsRemovePath(conversationFile(root, productId, conversationId));
  }

  async function listProductConversations(productId: string): Promise<ConversationSummary[]> {
    const root = currentRoot();
    if (!root) return [];
    await accessibleRoot();
    const byId = new Map<string, JsonObject>();
    for (const { value } of await conversationFiles(root, checkSingleName(productId, 'product id'))) {
      const id = value.id === undefined || value.id === null ? '' : String(value.id);
      if (!id) continue;
      const kept = byId.get(id);
      const stamp = (v: JsonObject) => (isText(v.updated_at) ? v.updated_at : isText(v.created_at) ? v.created_at : '');
      if (!kept || stamp(value) >= stamp(kept)) byId.set(id, value);
    }
    const optionalText = (v: unknown) => (isText(v) ? v : undefined);
    return [...byId.entries()]
      .map(([id, value]) => ({
        id,
        title: isText(value.title) && value.title ? value.title : 'Chat',
        created_at: value.created_at,
        updated_at: updatedAtOf(value),
        llm_provider: value.llm_provider,
        starred: value.starred === true,
        folder: optionalText(value.folder),
        custom_avatar_path: optionalText(value.custom_avatar_path),
        skill_id: optionalText(value.skill_id),
        skill_name: optionalText(value.skill_name),
        memory_scanned: value.memory_scanned === true,
      }))
      .sort((a, b) => (a.updated_at < b.updated_at ? 1 : a.updated_at > b.updated_at ? -1 : 0));
  }

  async function loadProductConversation(productId: string, id: string): Promise<JsonObject> {
    requireRoot();
    const root = await accessibleRoot();
    const product = checkSingleName(productId, 'product id');
    const name = checkSingleName(id, 'conversation id');
    let found = await readJsonOr<unknown>(conversationFile(root, product, name), null);
    if (!isObject(found)) {
      found = (await conversationFiles(root, product)).find((file) => String(file.value.id) === id)?.value ?? null;
    }
    if (!isObject(found)) throw new Error('Conversation not found');
    return {
      ...found,
      id: String(found.id ?? name),
      title: isText(found.title) ? found.title : String(found.title ?? ''),
      updated_at: updatedAtOf(found),
      messages: Array.isArray(found.messages) ? found.messages : [],
    };
  }

  return {
    conversationFiles,
    rewriteConversationProductIds,
    getAIChats,
    saveAIChat,
    deleteAIChat,
    deleteConversationFile,
    listProductConversations,
    loadProductConversation,
  };
}

export type PlainConversations = ReturnType<typeof createPlainConversations>;
