// Recalls and document tags, kept in local storage separately for each workspace folder. Every
// operation reads the stored value afresh, so two windows writing the same key stay consistent.

export const RECALL_MAX_CHARS = 250;
export const RECALL_TAG_MAX = 20;
export const RECALL_IMAGE_MAX_CHARS = 2_500_000;
export const RECALL_IMAGE_TOO_LARGE = 'That image is too large for a recall.';

export const ACTIVE_SCOPE_KEY = 'zorva_active_workspace_persistence_path';
const LEGACY_RECALLS_KEY = 'zorva_recalls';
const LEGACY_TAGS_KEY = 'zorva_entity_tags_v1';

export const SCOPE_EVENT = 'zorva-workspace-local-storage-scope';
export const RECALLS_CHANGED_EVENT = 'zorva-recalls-changed';
export const TAGS_CHANGED_EVENT = 'zorva-app-tags-changed';

export interface RecallMovedToTask {
  productId: string;
  productName: string;
  taskId: string;
  movedAt: number;
}

export interface RecallItem {
  id: string;
  text: string;
  tag: string | null;
  timestamp: number;
  imageDataUrl?: string;
  movedToTask?: RecallMovedToTask;
}

function storageGet(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

function storageSet(key: string, value: string | null): boolean {
  try {
    if (value === null) window.localStorage.removeItem(key);
    else window.localStorage.setItem(key, value);
    return true;
  } catch {
    return false;
  }
}

function announce(name: string): void {
  try {
    window.dispatchEvent(new Event(name));
  } catch {
    // Nobody to tell.
  }
}

// ---- workspace scope ----

let scope: string | null = null;

/** Two 32-bit sums over the path's UTF-16 units with "\" read as "/"; "none" without a path. */
export function workspaceScopeHash(path: string | null | undefined): string {
  const text = (path ?? '').trim();
  if (!text) return 'none';
  const units = text.replace(/\\/g, '/');
  let h1 = 5381;
  let h2 = 52711;
  for (let i = 0; i < units.length; i++) {
    const c = units.charCodeAt(i);
    h1 = (Math.imul(h1, 33) + c) >>> 0;
    h2 = (Math.imul(h2, 33) + Math.imul(c, i + 1)) >>> 0;
  }
  return `${h1.toString(16)}_${h2.toString(16)}`;
}

export function getWorkspaceLocalStorageScope(): string | null {
  return scope;
}

/** The shell hands the workspace folder here on every render; a change is stored and announced. */
export function setWorkspaceLocalStorageScope(path: string | null | undefined): void {
  const next = path && path.trim() ? path.trim() : null;
  if (next === scope) return;
  scope = next;
  storageSet(ACTIVE_SCOPE_KEY, next);
  announce(SCOPE_EVENT);
}

/** A window whose script just loaded takes the scope the main window stored. */
export function adoptStoredWorkspaceScope(): void {
  const stored = storageGet(ACTIVE_SCOPE_KEY);
  if (stored && stored.trim()) setWorkspaceLocalStorageScope(stored);
}

adoptStoredWorkspaceScope();

export const recallsKey = (path: string | null = scope) => `zorva_recalls_ws_${workspaceScopeHash(path)}`;
export const tagsKey = (path: string | null = scope) => `zorva_entity_tags_v1_ws_${workspaceScopeHash(path)}`;

/** The scoped value, taking over the older unscoped one the first time a scope reads it. */
function readScoped(key: string, legacyKey: string): string | null {
  const value = storageGet(key);
  if (value !== null) return value;
  const legacy = storageGet(legacyKey);
  if (legacy === null) return null;
  if (storageSet(key, legacy)) storageSet(legacyKey, null);
  return legacy;
}

// ---- tag form ----

/** While typing: commas become spaces, runs of white space one space, at most 20 characters. */
export function tagWhileTyping(raw: string): string {
  return raw.replace(/,/g, ' ').replace(/\s+/g, ' ').slice(0, RECALL_TAG_MAX);
}

/** The stored form of a tag; empty means no tag. */
export function normalizeTag(raw: string): string {
  return tagWhileTyping(raw).trim();
}

export function tagOrNull(raw: string | null | undefined): string | null {
  const tag = normalizeTag(raw ?? '');
  return tag ? tag : null;
}

// ---- recalls ----

const IMAGE_TYPES = ['jpeg', 'jpg', 'png', 'gif', 'webp', 'bmp'];

export function isValidRecallImage(value: unknown): value is string {
  if (typeof value !== 'string' || value.length < 1 || value.length > RECALL_IMAGE_MAX_CHARS) return false;
  if (!value.startsWith('data:image/')) return false;
  const semicolon = value.indexOf(';');
  if (semicolon < 10) return false;
  const head = value.slice(0, semicolon).toLowerCase();
  return IMAGE_TYPES.some((type) => head.endsWith(type));
}

export function newRecallId(): string {
  try {
    if (typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function') return crypto.randomUUID();
  } catch {
    // Fall through to the time-based form.
  }
  const random = Math.random().toString(36).slice(2, 11).padEnd(9, '0');
  return `r-${Date.now()}-${random}`;
}

const isText = (value: unknown): value is string => typeof value === 'string';
const isObject = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null && !Array.isArray(value);

function readMoved(value: unknown): RecallMovedToTask | undefined {
  if (!isObject(value)) return undefined;
  const { productId, productName, taskId, movedAt } = value;
  if (!isText(productId) || !productId || !isText(productName) || !productName || !isText(taskId) || !taskId) return undefined;
  if (typeof movedAt !== 'number' || !(movedAt > 0)) return undefined;
  return { productId, productName, taskId, movedAt };
}

/** One stored entry as an item, or null when it has no id or neither text nor a valid picture. */
export function readRecallEntry(entry: unknown, now: number): RecallItem | null {
  if (!isObject(entry)) return null;
  const id = isText(entry.id) ? entry.id : '';
  const text = isText(entry.text) ? entry.text.slice(0, RECALL_MAX_CHARS) : '';
  const image = isValidRecallImage(entry.imageDataUrl) ? entry.imageDataUrl : undefined;
  if (!id || (!text && !image)) return null;
  const stamp = typeof entry.timestamp === 'number' && Number.isFinite(entry.timestamp) ? entry.timestamp : 0;
  const item: RecallItem = {
    id,
    text,
    tag: isText(entry.tag) && entry.tag.trim() ? tagOrNull(entry.tag) : null,
    timestamp: stamp === 0 ? now : stamp,
  };
  if (image) item.imageDataUrl = image;
  const moved = readMoved(entry.movedToTask);
  if (moved) item.movedToTask = moved;
  return item;
}

/** The current workspace's recalls, newest first; unreadable data reads as an empty list. */
export function readRecalls(): RecallItem[] {
  const raw = readScoped(recallsKey(), LEGACY_RECALLS_KEY);
  if (raw === null) return [];
  let parsed: unknown;
  try {
    parsed = JSON.parse(raw);
  } catch {
    return [];
  }
  if (!Array.isArray(parsed)) return [];
  const now = Date.now();
  const items: RecallItem[] = [];
  for (const entry of parsed) {
    const item = readRecallEntry(entry, now);
    if (item) items.push(item);
  }
  return items.sort((a, b) => b.timestamp - a.timestamp);
}

/** Replaces the stored list; a refused write (full storage) is ignored and announces nothing. */
export function writeRecalls(list: RecallItem[]): void {
  if (storageSet(recallsKey(), JSON.stringify(list))) announce(RECALLS_CHANGED_EVENT);
}

export function deleteRecall(id: string): void {
  writeRecalls(readRecalls().filter((item) => item.id !== id));
}

export function setRecallMovedToTask(id: string, info: RecallMovedToTask): void {
  writeRecalls(readRecalls().map((item) => (item.id === id ? { ...item, movedToTask: info } : item)));
}

export function updateRecall(id: string, change: Partial<Pick<RecallItem, 'text' | 'tag' | 'imageDataUrl'>>): void {
  writeRecalls(readRecalls().map((item) => (item.id === id ? { ...item, ...change } : item)));
}

/** A new item in front of the list read afresh, so a write from another window is kept. */
export function addRecall(input: { text: string; tag: string | null | undefined; imageDataUrl?: string | null }, now = Date.now()): RecallItem | null {
  const text = input.text.trim().slice(0, RECALL_MAX_CHARS);
  const image = input.imageDataUrl || undefined;
  if (!text && !image) return null;
  const item: RecallItem = { id: newRecallId(), text, tag: tagOrNull(input.tag), timestamp: now };
  if (image) item.imageDataUrl = image;
  writeRecalls([item, ...readRecalls()]);
  return item;
}

/** Tags by their newest recall, newest first. */
export function recentRecallTags(list: readonly RecallItem[], limit = 12): string[] {
  const newest = new Map<string, number>();
  for (const item of list) {
    if (!item.tag) continue;
    const seen = newest.get(item.tag);
    if (seen === undefined || item.timestamp > seen) newest.set(item.tag, item.timestamp);
  }
  return [...newest.entries()]
    .sort((a, b) => b[1] - a[1])
    .slice(0, Math.max(0, limit))
    .map(([tag]) => tag);
}

/** The short age shown beside a recall. */
export function formatRecallAge(timestamp: number, now = Date.now()): string {
  const elapsed = now - timestamp;
  if (elapsed < 45_000) return 'just now';
  const minutes = Math.floor(elapsed / 60_000);
  if (minutes < 60) return `${minutes}m ago`;
  const hours = Math.floor(elapsed / 3_600_000);
  if (hours < 24) return `${hours}h ago`;
  const days = Math.floor(elapsed / 86_400_000);
  if (days < 7) return `${days}d ago`;
  return new Date(timestamp).toLocaleDateString(undefined, { month: 'short', day: 'numeric' });
}

/** The document text after "Add to existing doc": the new content on top. */
export function composeAppend(content: string, existing: string): string {
  const added = content.trim();
  const old = existing.trim();
  if (!old) return added.endsWith('\n') ? added : `${added}\n`;
  return `${added}\n\n---\n\n${old}`;
}

// ---- document tags ----

export const documentTagKey = (productId: string, relativePath: string) => `n:${productId}:${relativePath}`;

function readTagMap(): Record<string, string> {
  const raw = readScoped(tagsKey(), LEGACY_TAGS_KEY);
  if (raw === null) return {};
  try {
    const parsed: unknown = JSON.parse(raw);
    if (!isObject(parsed) || parsed.v !== 1 || !isObject(parsed.map)) return {};
    const map: Record<string, string> = {};
    for (const [key, value] of Object.entries(parsed.map)) if (isText(value) && value) map[key] = value;
    return map;
  } catch {
    return {};
  }
}

function writeTagMap(map: Record<string, string>): void {
  if (storageSet(tagsKey(), JSON.stringify({ v: 1, map }))) announce(TAGS_CHANGED_EVENT);
}

export function getDocumentTag(productId: string, relativePath: string): string | null {
  return readTagMap()[documentTagKey(productId, relativePath)] ?? null;
}

export function setDocumentTag(productId: string, relativePath: string, tag: string | null): void {
  const map = readTagMap();
  const key = documentTagKey(productId, relativePath);
  const value = tag === null ? null : tagOrNull(tag);
  if (value) map[key] = value;
  else delete map[key];
  writeTagMap(map);
}

export function moveDocumentTag(productId: string, oldPath: string, newPath: string): void {
  if (oldPath === newPath) return;
  const map = readTagMap();
  const from = documentTagKey(productId, oldPath);
  const tag = map[from];
  if (!tag) return;
  delete map[from];
  map[documentTagKey(productId, newPath)] = tag;
  writeTagMap(map);
}

export function removeDocumentTag(productId: string, relativePath: string): void {
  setDocumentTag(productId, relativePath, null);
}

/** Recent recall tags first, then the documents' tags alphabetically, without repeats. */
export function suggestedTags(limit = 16): string[] {
  const out: string[] = [];
  const seen = new Set<string>();
  const add = (tag: string) => {
    if (seen.has(tag)) return;
    seen.add(tag);
    out.push(tag);
  };
  for (const tag of recentRecallTags(readRecalls(), 12)) add(tag);
  const documentTags = Object.entries(readTagMap())
    .filter(([key]) => key.startsWith('n:'))
    .map(([, tag]) => tag);
  for (const tag of [...new Set(documentTags)].sort((a, b) => a.localeCompare(b))) add(tag);
  return out.slice(0, Math.max(0, limit));
}
