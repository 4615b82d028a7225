// What the two document pages share: the title with rename, the "⋮" menu and its actions, the
// "Saved …" text, the width, the status bar and the dialogs. Each action that ends or replaces the
// editor writes the pending text first; a delete drops it instead.
import { useEffect, useRef, useState, type ReactNode, type RefObject } from 'react';
import { EllipsisVertical } from 'lucide-react';
import type { NoteVersion, ProductRecord } from '../workspace';
import type { FilePreviewPanelHandle } from './FilePreviewPanel';
import { DeleteFileModal } from './DeleteFileModal';
import { MoveNoteProductModal } from './MoveNoteProductModal';
import { errorText, useDocumentServices, type DocumentServices } from './documentServices';
import { readNoteMargin, writeNoteMargin, type NoteMargin } from './editorSettings';
import { AppTagToolbar } from './AppTagToolbar';
import { moveDocumentTag, removeDocumentTag } from './recallStore';
import { draftKey, moveDraft } from './noteDrafts';
import { useDismissableLayer, useEscapeLayer, type Loadable } from '../shell';
import type { SaveProblem } from './saveController';
import {
  deleteMessage,
  EMPTY_STATS,
  fileNameOf,
  saveProblemText,
  renamedPath,
  renamedTitle,
  savedAgoText,
  statusBarText,
  tabContextLabel,
  titleFromPath,
  type EditorStats,
} from './documentPageText';

export const SAVED_REDRAW_MS = 60_000;

export interface LoadedDocument {
  id: string | null;
  path: string;
  title: string;
  content: string;
  /** The version of the note `content` is (null: not known). */
  version: NoteVersion | null;
}


export interface DocumentPageOptions {
  product: ProductRecord;
  products?: ProductRecord[];
  editor: RefObject<FilePreviewPanelHandle>;
  load: (services: DocumentServices) => Promise<LoadedDocument>;
  /** Changes whenever another document is meant. */
  loadKey: string;
  onPathChange?: (path: string) => void;
  onTitleChange?: (title: string) => void;
  onHostedRenamed?: () => void;
  onDeleted: () => void;
  onMoved: () => void;
}

export function useDocumentPage(options: DocumentPageOptions) {
  const services = useDocumentServices();
  const [state, setState] = useState<Loadable<LoadedDocument>>({ status: 'loading' });
  const [renaming, setRenaming] = useState<string | null>(null);
  const [menuOpen, setMenuOpen] = useState(false);
  const [moveOpen, setMoveOpen] = useState(false);
  const [deleteOpen, setDeleteOpen] = useState(false);
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [savedAt, setSavedAt] = useState<number | null>(null);
  const [saveProblem, setSaveProblem] = useState<SaveProblem>(null);
  const [now, setNow] = useState(() => Date.now());
  const [stats, setStats] = useState<EditorStats>(EMPTY_STATS);
  const [margin, setMargin] = useState<NoteMargin>(readNoteMargin);
  const optionsRef = useRef(options);
  optionsRef.current = options;
  useEscapeLayer(renaming !== null, () => setRenaming(null));
  const menuRef = useRef<HTMLDivElement>(null);
  useDismissableLayer(menuOpen, () => setMenuOpen(false), { parts: [menuRef] });

  useEffect(() => {
    let live = true;
    setState({ status: 'loading' });
    optionsRef.current.load(services).then(
      (document) => live && setState({ status: 'ready', value: document }),
      (error) => live && setState({ status: 'failed', message: errorText(error, 'Failed to load doc') }),
    );
    return () => {
      live = false;
    };
  }, [options.loadKey, services]);

  useEffect(() => {
    if (savedAt === null) return;
    setNow(Date.now());
    const timer = setInterval(() => setNow(Date.now()), SAVED_REDRAW_MS);
    return () => clearInterval(timer);
  }, [savedAt]);

  const document = state.status === 'ready' ? state.value : null;
  const product = options.product;
  const title = document ? document.title.trim() || titleFromPath(document.path) : '';
  const flush = () => options.editor.current?.flushSave() ?? Promise.resolve();
  const replace = (next: Partial<LoadedDocument>) =>
    setState((s) => (s.status === 'ready' ? { status: 'ready', value: { ...s.value, ...next } } : s));

  const commitRename = async () => {
    if (renaming === null || !document) return;
    const input = renaming;
    setRenaming(null);
    try {
      if (document.id) {
        const next = renamedTitle(input);
        await flush();
        await services.updateDocument(document.id, { title: next });
        replace({ title: next });
        optionsRef.current.onTitleChange?.(next);
        optionsRef.current.onHostedRenamed?.();
        return;
      }
      const next = renamedPath(document.path, input);
      if (next === document.path) return;
      // The pending text goes to the old path before the document moves.
      await flush();
      await services.renameProductFile(product.id, document.path, next);
      moveDocumentTag(product.id, document.path, next);
      // Text kept on this device (a save the store refused) is the renamed note's now.
      moveDraft(draftKey({ productId: product.id, relativePath: document.path, supabaseDocumentId: null }), draftKey({ productId: product.id, relativePath: next, supabaseDocumentId: null }));
      await options.editor.current?.dropPendingSave();
      const read = await services.readProductNote(product.id, next).catch(() => ({ content: document.content, version: document.version }));
      setState({ status: 'ready', value: { ...document, path: next, content: read.content, version: read.version } });
      optionsRef.current.onPathChange?.(next);
    } catch (error) {
      services.alert(errorText(error, 'Rename failed'));
    }
  };

  const saveAs = async (kind: 'save' | 'export') => {
    if (!document) return;
    await flush();
    try {
      const content = document.id ? ((await services.fetchDocumentById(document.id))?.content ?? '') : undefined;
      const run = kind === 'save' ? services.saveNoteAs : services.exportNoteAsTxt;
      await run(product.id, document.path, fileNameOf(document.path), content);
    } catch (error) {
      services.alert(errorText(error, kind === 'save' ? 'Save As failed' : 'Export failed'));
    }
  };

  const confirmDelete = async () => {
    if (!document) return;
    setDeleteOpen(false);
    try {
      // A save in flight ends first; nothing pending may bring the document back.
      await options.editor.current?.dropPendingSave();
      removeDocumentTag(product.id, document.path);
      if (document.id) await services.deleteDocument(document.id);
      else await services.deleteProductFile(product.id, document.path);
      optionsRef.current.onDeleted();
    } catch (error) {
      services.alert(errorText(error, 'Delete failed'));
    }
  };

  const openMove = async () => {
    await flush();
    setMoveOpen(true);
  };

  const changeMargin = (value: NoteMargin) => {
    setMargin(value);
    writeNoteMargin(value);
  };

  const titleLabel = tabContextLabel(product.id, product.name, title);

  const titleRow: ReactNode = document && (
    <div className="notes-editor__header">
      {renaming !== null ? (
        <input
          aria-label="Doc title"
          className="notes-editor__title-input"
          autoFocus
          value={renaming}
          onChange={(event) => setRenaming(event.target.value)}
          onBlur={() => void commitRename()}
          onKeyDown={(event) => {
            if (event.key === 'Enter') {
              event.preventDefault();
              void commitRename();
            }
          }}
        />
      ) : (
        <button type="button" className="notes-editor__title" aria-label={titleLabel} onClick={() => setRenaming(title)}>
          {product.id === 'LLM' ? title : `${product.name}: ${title}`}
        </button>
      )}
      <div className="notes-editor__menu" ref={menuRef}>
        <button type="button" aria-label="Doc options" aria-expanded={menuOpen} onClick={() => setMenuOpen((open) => !open)}>
          <EllipsisVertical aria-hidden />
        </button>
        {menuOpen && <DocumentMenu onClose={() => setMenuOpen(false)} entries={{
          rename: () => setRenaming(title),
          move: () => void openMove(),
          save: () => void flush(),
          saveAs: () => void saveAs('save'),
          exportTxt: () => void saveAs('export'),
          remove: () => setDeleteOpen(true),
        }} />}
      </div>
      <AppTagToolbar productId={product.id} noteRelativePath={document.path} />
      {saveProblem ? (
        <span className="notes-editor__saved notes-editor__saved--failed">{saveProblemText(saveProblem)}</span>
      ) : (
        savedAt !== null && <span className="notes-editor__saved">{savedAgoText(savedAt, now)}</span>
      )}
    </div>
  );

  const dialogs: ReactNode = document && (
    <>
      {moveOpen && (
        <MoveNoteProductModal
          productId={product.id}
          relativePath={document.path}
          documentId={document.id}
          products={options.products ?? []}
          onClose={() => setMoveOpen(false)}
          onMoved={() => {
            void (async () => {
              await options.editor.current?.dropPendingSave();
              optionsRef.current.onMoved();
            })();
          }}
        />
      )}
      {deleteOpen && <DeleteFileModal message={deleteMessage(title)} onCancel={() => setDeleteOpen(false)} onConfirm={() => void confirmDelete()} />}
    </>
  );

  const statusBar = (
    <div className="notes-editor-status-bar" role="status" aria-live="polite">
      {statusBarText(stats)}
    </div>
  );

  const editorProps = document && {
    productId: product.id,
    filename: fileNameOf(document.path),
    relativePath: document.path,
    supabaseDocumentId: document.id,
    content: document.content,
    version: document.version,
    hideHeader: true,
    onSaved: (markdown: string, version: NoteVersion | null) => replace({ content: markdown, version }),
    onLastSavedAtChange: (at: number) => setSavedAt(at),
    onRename: () => setRenaming(title),
    onMoveToFolder: () => void openMove(),
    onDelete: () => setDeleteOpen(true),
    onOpenNoteSettings: () => setSettingsOpen(true),
    noteMarginWidth: margin,
    onNoteMarginWidthChange: changeMargin,
    onNoteEditorStatus: setStats,
    onSaveProblem: setSaveProblem,
  };

  return {
    services,
    state,
    document,
    title,
    renaming,
    cancelRename: () => setRenaming(null),
    menuOpen,
    moveOpen,
    deleteOpen,
    settingsOpen,
    closeSettings: () => setSettingsOpen(false),
    flush,
    titleRow,
    dialogs,
    statusBar,
    editorProps,
    margin,
  };
}

interface MenuEntries {
  rename(): void;
  move(): void;
  save(): void;
  saveAs(): void;
  exportTxt(): void;
  remove(): void;
}

function DocumentMenu({ entries, onClose }: { entries: MenuEntries; onClose: () => void }) {
  const [exportOpen, setExportOpen] = useState(false);
  const item = (label: string, run: () => void) => (
    <button
      type="button"
      role="menuitem"
      onClick={() => {
        onClose();
        run();
      }}
    >
      {label}
    </button>
  );
  return (
    <div className="notes-editor__menu-list" role="menu">
      {item('Rename', entries.rename)}
      {item('Move to Product', entries.move)}
      {item('Save', entries.save)}
      {item('Save As…', entries.saveAs)}
      <button type="button" role="menuitem" aria-haspopup="menu" aria-expanded={exportOpen} onClick={() => setExportOpen((open) => !open)}>
        Export As ▶
      </button>
      {exportOpen && <div className="notes-editor__submenu">{item('Export as TXT…', entries.exportTxt)}</div>}
      {item('Delete', entries.remove)}
    </div>
  );
}
