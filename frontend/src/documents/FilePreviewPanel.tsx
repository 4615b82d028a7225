// The rich-text editor of one document: toolbar, editing surface, find and replace, pictures,
// uploads sidebar, statistics and the saves. The stored text is Markdown; the surface is always the
// drawing of the note model (panel/noteSurface.ts). Each concern lives in panel/; this component
// composes them.
import { forwardRef, useCallback, useId, useImperativeHandle, useRef, useState, type ReactNode } from 'react';
import type { SaveProblem } from './saveController';
import type { NoteVersion } from '../workspace';
import { NOTE_MARGINS, readNoteFontSize, type NoteMargin } from './editorSettings';
import type { EditorStats } from './documentPageText';
import { isProductRelativePath } from './documentFormat';
import { useDocumentServices } from './documentServices';
import { FileAttachmentsSidebar } from './FileAttachmentsSidebar';
import { DraftOffer } from './panel/DraftOffer';
import { EditorToolbar } from './panel/EditorToolbar';
import { FindBar } from './panel/FindBar';
import { FullPictureOverlay } from './panel/FullPictureOverlay';
import { LinkMenu } from './panel/LinkMenu';
import { PictureBar } from './panel/PictureBar';
import type { ToolbarMenuName } from './panel/ToolbarMenu';
import { useEditorStats } from './panel/useEditorStats';
import { useFindReplace } from './panel/useFindReplace';
import { useKeptSelection } from './panel/useKeptSelection';
import { useNoteLoading } from './panel/useNoteLoading';
import { NoteText } from './panel/noteStore';
import { useNoteSaves } from './panel/useNoteSaves';
import { useNoteSurface } from './panel/useNoteSurface';
import { usePictures } from './panel/usePictures';
import { useSurfaceCommands, type MarkName } from './panel/useSurfaceCommands';
import { useSurfacePointer } from './panel/useSurfacePointer';
import { useDismissableLayer } from '../shell';
import './documents.css';

export interface FilePreviewPanelHandle {
  /** Writes the surface at once when it differs from the last saved text; never rejects. */
  flushSave(): Promise<void>;
  /** After a delete: the save in flight ends, pending changes are forgotten. */
  dropPendingSave(): Promise<void>;
}

export interface FilePreviewPanelProps {
  productId: string;
  filename: string;
  relativePath: string;
  supabaseDocumentId: string | null;
  content: string;
  /** The version of the note that `content` is; each save names the one it was edited from. */
  version?: NoteVersion | null;
  hideHeader?: boolean;
  toolbarLeading?: ReactNode;
  onClose?: () => void;
  onSaved?: (markdown: string, version: NoteVersion | null) => void;
  onLastSavedAtChange?: (at: number) => void;
  onRename?: () => void;
  onMoveToFolder?: () => void;
  onDelete?: () => void;
  onOpenNoteSettings?: () => void;
  noteMarginWidth?: NoteMargin;
  onNoteMarginWidthChange?: (value: NoteMargin) => void;
  splitViewActive?: boolean;
  onSplitViewToggle?: () => void;
  onNoteEditorStatus?: (stats: EditorStats) => void;
  /** After a failed save: whether its text is kept on this device; null once a save lands. */
  onSaveProblem?: (problem: SaveProblem) => void;
}

export const UNSHOWN_MESSAGE = 'This doc could not be shown for editing. It is shown as plain text, read-only, and left unchanged.';

export const FilePreviewPanel = forwardRef<FilePreviewPanelHandle, FilePreviewPanelProps>(function FilePreviewPanel(props, ref) {
  const services = useDocumentServices();
  const editorKey = useId();
  const surfaceRef = useRef<HTMLDivElement>(null);
  const toolbarRef = useRef<HTMLDivElement>(null);
  const pictureBarRef = useRef<HTMLDivElement>(null);
  const findPanelRef = useRef<HTMLDivElement>(null);
  const linkMenuRef = useRef<HTMLDivElement>(null);
  const widthRef = useRef<HTMLDivElement>(null);
  const propsRef = useRef(props);
  propsRef.current = props;

  const [menu, setMenu] = useState<ToolbarMenuName | null>(null);
  const [sidebarOpen, setSidebarOpen] = useState(false);
  const [baseFontSize] = useState(readNoteFontSize);
  // Presses in the editor's parts keep its menus and link menu open; the width list closes on any
  // press outside its own button and list.
  const editorParts = [toolbarRef, surfaceRef, pictureBarRef, findPanelRef, linkMenuRef];
  useDismissableLayer(menu !== null, () => setMenu(null), { parts: menu === 'width' ? [widthRef] : editorParts });

  const [noteText] = useState(() => new NoteText());
  const editedRef = useRef((_read: boolean) => {});
  const toggleMarkRef = useRef((_name: MarkName) => {});
  // Only a file inside the product is shown: any other path shows no picture.
  const resolvePicture = useCallback(
    async (path: string) => {
      if (!isProductRelativePath(path)) throw new Error(`not a product file: ${path}`);
      return services.convertFileSrc(await services.resolveProductPath(propsRef.current.productId, path));
    },
    [services],
  );
  const { noteRef, pictureAddresses, onKeyDown: onNoteKey } = useNoteSurface(surfaceRef, resolvePicture, (read) => editedRef.current(read), toggleMarkRef);
  const serialize = useCallback(() => {
    const model = noteRef.current;
    model?.flush();
    return model ? noteText.of(model.note).text : '';
  }, [noteRef, noteText]);
  const { markdown, scheduleStats, showText } = useEditorStats(surfaceRef, noteRef, noteText, propsRef, sidebarOpen);
  const saves = useNoteSaves(serialize, propsRef, services, editorKey, scheduleStats);
  const { edited, controller } = saves;
  // What the engine typed was counted by its input event; the model's own changes count here.
  editedRef.current = (read) => (read ? scheduleStats() : edited());
  const loading = useNoteLoading(surfaceRef, noteRef, noteText, pictureAddresses, props, saves, scheduleStats);
  const selection = useKeptSelection(surfaceRef, scheduleStats);
  const commands = useSurfaceCommands(noteRef, selection, pictureAddresses, () => setMenu(null));
  toggleMarkRef.current = commands.toggleMark;
  const find = useFindReplace(surfaceRef, noteRef);
  const editDrawing = (change: () => void) => noteRef.current?.editDrawing(change);
  const pictures = usePictures(propsRef, services, commands.insertPicture, commands.insertPlainText, editDrawing, pictureBarRef);
  const pointer = useSurfacePointer(surfaceRef, propsRef, services, editDrawing, pictures.showPictureBar, editorParts);

  useImperativeHandle(
    ref,
    () => ({
      flushSave: () => controller.current?.flush() ?? Promise.resolve(),
      dropPendingSave: () => controller.current?.drop() ?? Promise.resolve(),
    }),
    [controller],
  );

  const margin = NOTE_MARGINS.find((m) => m.value === (props.noteMarginWidth ?? 'medium')) ?? NOTE_MARGINS[1];
  const { unshown, offeredDraft } = loading;

  return (
    <div className="file-preview-panel">
      {!props.hideHeader && (
        <div className="file-preview-header">
          <span className="file-preview-filename">{props.filename}</span>
          {props.onClose && (
            <button type="button" className="btn" aria-label="Close" onClick={props.onClose}>
              ×
            </button>
          )}
        </div>
      )}
      {props.toolbarLeading}
      <EditorToolbar
        toolbarRef={toolbarRef}
        widthRef={widthRef}
        fileInputRef={pictures.fileInputRef}
        menu={menu}
        onToggleMenu={(which) => setMenu((m) => (m === which ? null : which))}
        onCloseMenu={() => setMenu(null)}
        keepSelection={selection.keepSelection}
        fontSize={selection.fontSize}
        commands={commands}
        onPickFiles={() => void pictures.onPickFiles()}
        onOpenFind={find.openFind}
        findOpen={find.findOpen}
        margin={margin.value}
        onMarginChange={props.onNoteMarginWidthChange}
        onOpenNoteSettings={props.onOpenNoteSettings}
        sidebarOpen={sidebarOpen}
        onToggleSidebar={() => {
          // The uploads list reads the stored text: it is written now, not while the panel renders.
          if (!sidebarOpen) showText();
          setSidebarOpen(!sidebarOpen);
        }}
        splitViewActive={props.splitViewActive}
        onSplitViewToggle={props.onSplitViewToggle}
      />
      {find.findOpen && <FindBar find={find} barRef={findPanelRef} />}
      {unshown && (
        <p className="notes-editor-error-msg" role="alert">
          {UNSHOWN_MESSAGE}
        </p>
      )}
      {offeredDraft && <DraftOffer draft={offeredDraft} onRestore={loading.restoreDraft} onDiscard={loading.discardDraft} />}
      <div className={`file-preview-body${sidebarOpen ? ' file-preview-body-with-sidebar' : ''}`}>
        <div
          ref={surfaceRef}
          className="file-preview-surface"
          data-testid="file-preview-surface"
          contentEditable={!unshown}
          aria-readonly={unshown}
          suppressContentEditableWarning
          role="textbox"
          aria-multiline="true"
          aria-label={props.filename || 'Doc'}
          spellCheck
          style={{
            background: '#000000',
            color: '#ffffff',
            fontSize: `${baseFontSize}px`,
            lineHeight: 1.7,
            fontFamily: 'Georgia, "Times New Roman", serif',
            paddingLeft: margin.padding,
            paddingRight: margin.padding,
          }}
          onInput={edited}
          onKeyDown={(event) => onNoteKey(event) || pointer.onKeyDown(event)}
          onPaste={pictures.onPaste}
          onDragOver={pictures.onDragOver}
          onDrop={pictures.onDrop}
          onClick={pointer.onClick}
          onContextMenu={pointer.onContextMenu}
        />
        {sidebarOpen && (
          <FileAttachmentsSidebar
            content={markdown}
            productId={props.productId}
            onClose={() => setSidebarOpen(false)}
            onOpenPicture={pictures.showFull}
          />
        )}
      </div>
      {pictures.pictureBar && (
        <PictureBar
          barRef={pictureBarRef}
          left={pictures.pictureBar.left}
          top={pictures.pictureBar.top}
          onResize={pictures.resizePicture}
          onViewFull={pictures.viewFull}
        />
      )}
      {pictures.fullView !== null && <FullPictureOverlay src={pictures.fullView} onClose={pictures.closeFull} />}
      {pointer.linkMenu && <LinkMenu menuRef={linkMenuRef} x={pointer.linkMenu.x} y={pointer.linkMenu.y} onOpen={pointer.openLinkMenu} />}
    </div>
  );
});
