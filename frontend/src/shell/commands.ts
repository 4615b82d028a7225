// The native commands this page calls, one line each: the name, its named arguments and its answer.

export interface FsDirEntry {
  name: string;
  path: string;
  isDir: boolean;
  size: number;
  modifiedMs: number | null;
}

export interface FsWellKnownDir {
  label: string;
  path: string;
}

/** A conditional write's answer: written, with the new version; or refused, with what is stored now (null when gone). */
export interface ConditionalWrite {
  written: boolean;
  version: string | null;
  content: string | null;
}

type NoArgs = Record<string, never>;

export interface Commands {
  config_get_storage_path: { args: NoArgs; answer: string };
  config_tabs_get: { args: { vaultFilePath: string }; answer: string | null };
  config_tabs_set: { args: { vaultFilePath: string; json: string }; answer: null };
  fs_read_dir: { args: { path: string }; answer: FsDirEntry[] };
  fs_well_known_dirs: { args: NoArgs; answer: FsWellKnownDir[] };
  fs_remove_path: { args: { path: string }; answer: null };
  fs_move_path: { args: { from: string; to: string }; answer: null };
  fs_read_file: { args: { path: string }; answer: string };
  fs_write_text_file: { args: { path: string; contents: string }; answer: null };
  fs_write_text_file_if_unchanged: { args: { path: string; expectedVersion: string; contents: string }; answer: ConditionalWrite };
  product_write_binary: { args: { productId: string; relativePath: string; base64Content: string }; answer: string };
  product_delete_file: { args: { productId: string; relativePath: string }; answer: null };
  product_resolve_path: { args: { productId: string; relativePath: string }; answer: string };
  terminal_session_start: { args: { productPath?: string | null }; answer: null };
  terminal_session_write: { args: { line: string }; answer: null };
  terminal_session_interrupt: { args: NoArgs; answer: null };
  terminal_session_kill: { args: NoArgs; answer: null };
  window_set_fullscreen: { args: { fullscreen: boolean }; answer: null };
  window_toggle_fullscreen: { args: NoArgs; answer: boolean };
  workspace_get_api_key: { args: { workspacePath: string; provider: string }; answer: string };
  workspace_save_api_key: { args: { workspacePath: string; provider: string; key: string }; answer: null };
  workspace_delete_api_key: { args: { workspacePath: string; provider: string }; answer: null };
}

export type CommandName = keyof Commands;
export type CommandArgs<K extends CommandName> = Commands[K]['args'];
export type CommandAnswer<K extends CommandName> = Commands[K]['answer'];
