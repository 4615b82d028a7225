// The rich-text editor of one document: toolbar, editing surface, find and replace, pictures,
// uploads sidebar, statistics and the saves. The stored text is Markdown; the surface is HTML.
import {
  forwardRef,
  useCallback,
  useEffect,
  useId,
  useImperativeHandle,
  useRef,
  useState,
  type ClipboardEvent as ReactClipboardEvent,
  type DragEvent as ReactDragEvent,
  type KeyboardEvent as ReactKeyboardEvent,
  type MouseEvent as ReactMouseEvent,
  type ReactNode,
} from 'react';
import { MoveHorizontal, Search, Settings } from 'lucide-react';
import { renderDocumentHtml, ruleHtml, RULE_COLOR, serializeDocumentHtml } from './documentFormat';
import { applyStoredStyles } from './storedStyles';
import { createSaveController, type SaveController, type SaveProblem } from './saveController';
import { register, strand, track } from './editCoordinator';
import { clearDraft, draftKey, draftOnOpen, draftSlot, type NoteDraft } from './noteDrafts';
import { draftOfferText } from './documentPageText';
import {
  clearFindMarks,
  currentFontSize,
  fontSizeDeclarations,
  insertedPictureHtml,
  markMatches,
  plainTextAsHtml,
  rangeInside,
  removeStrikethrough,
  replaceGroup,
  resetHighlight,
  setActiveMatch,
  strikeDeclarations,
  wrapInStyledSpan,
  caretLine,
} from './editorDom';
import {
  HIGHLIGHT_COLORS,
  largerFontStep,
  NOTE_MARGINS,
  OTHER_HIGHLIGHT_START,
  OTHER_STRIKE_START,
  OTHER_TEXT_COLOR_START,
  readNoteFontSize,
  smallerFontStep,
  STRIKE_COLORS,
  TEXT_COLOR_RESET,
  TEXT_COLORS,
  type NoteMargin,
} from './editorSettings';
import { attachmentFolder, base64OfDataUrl, pastedPictureName, pickedPictureName, pictureAlt, readFileAsDataUrl } from './attachments';
import { markdownStats, type EditorStats } from './documentPageText';
import { useDocumentServices } from './documentServices';
import { FileAttachmentsSidebar } from './FileAttachmentsSidebar';
import { useEscapeLayer } from '../shell';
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
  hideHeader?: boolean;
  toolbarLeading?: ReactNode;
  onClose?: () => void;
  onSaved?: (markdown: string) => void;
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

type Menu = 'insert' | 'format' | 'colors' | 'layout' | 'width' | null;

// The menus' items that run one editing command on the selection: the command, then the label.
const FORMAT_COMMANDS: [string, string][] = [
  ['bold', 'Bold'],
  ['italic', 'Italic'],
  ['underline', 'Underline'],
];
const LAYOUT_COMMANDS: [string, string][] = [
  ['justifyLeft', 'Align left'],
  ['justifyCenter', 'Align center'],
  ['justifyRight', 'Align right'],
  ['insertUnorderedList', 'Bullet list'],
  ['insertOrderedList', 'Numbered list'],
];

const LOG_INSERT = 'Failed to insert image:';
const LOG_UNSHOWN = '[zorva:documents] Could not show the doc:';
export const UNSHOWN_MESSAGE = 'This doc could not be shown for editing. It is shown as plain text, read-only, and left unchanged.';
const LOG_DROP = 'Failed to drop image:';
const LOG_PASTE = 'Failed to paste image:';

export const FilePreviewPanel = forwardRef<FilePreviewPanelHandle, FilePreviewPanelProps>(function FilePreviewPanel(props, ref) {
  const services = useDocumentServices();
  const editorKey = useId();
  const surfaceRef = useRef<HTMLDivElement>(null);
  const toolbarRef = useRef<HTMLDivElement>(null);
  const pictureBarRef = useRef<HTMLDivElement>(null);
  const findPanelRef = useRef<HTMLDivElement>(null);
  const linkMenuRef = useRef<HTMLDivElement>(null);
  const widthRef = useRef<HTMLDivElement>(null);
  const fileInputRef = useRef<HTMLInputElement>(null);
  const savedRange = useRef<Range | null>(null);
  const controller = useRef<SaveController | null>(null);
  const ownSave = useRef<string | null>(null);
  const propsRef = useRef(props);
  propsRef.current = props;

  const [menu, setMenu] = useState<Menu>(null);
  const [fontSize, setFontSize] = useState(15);
  const [findOpen, setFindOpen] = useState(false);
  const [findText, setFindText] = useState('');
  const [replaceText, setReplaceText] = useState('');
  const groups = useRef<HTMLElement[][]>([]);
  const [match, setMatch] = useState({ current: 0, count: 0 });
  const [sidebarOpen, setSidebarOpen] = useState(false);
  const [markdown, setMarkdown] = useState('');
  const [pictureBar, setPictureBar] = useState<{ img: HTMLImageElement; left: number; top: number } | null>(null);
  const [fullView, setFullView] = useState<string | null>(null);
  const [linkMenu, setLinkMenu] = useState<{ x: number; y: number; href: string } | null>(null);
  const [otherText, setOtherText] = useState(OTHER_TEXT_COLOR_START);
  const [otherHighlight, setOtherHighlight] = useState(OTHER_HIGHLIGHT_START);
  const [otherStrike, setOtherStrike] = useState(OTHER_STRIKE_START);
  const [baseFontSize] = useState(readNoteFontSize);
  const [unshown, setUnshown] = useState(false);
  // Unsaved text kept from an earlier open of a document that has changed since.
  const [offeredDraft, setOfferedDraft] = useState<NoteDraft | null>(null);
  const draftChecked = useRef(false);
  const draftKeyRef = useRef('');
  useEscapeLayer(menu !== null, () => setMenu(null));
  useEscapeLayer(findOpen, () => closeFind());
  useEscapeLayer(linkMenu !== null, () => setLinkMenu(null));
  useEscapeLayer(pictureBar !== null, () => setPictureBar(null));
  useEscapeLayer(fullView !== null, () => setFullView(null));

  const serialize = useCallback(() => (surfaceRef.current ? serializeDocumentHtml(surfaceRef.current) : ''), []);

  // One controller per mounted editor; on the way out its pending text is still written, and
  // what does not land stays on this device.
  useEffect(() => {
    const surface = surfaceRef.current;
    const key = draftKey(propsRef.current);
    draftKeyRef.current = key;
    // An editor on its way out no longer speaks for what the host shows (another may follow).
    let gone = false;
    const saves = createSaveController({
      draft: draftSlot(key),
      onProblem: (problem) => gone || propsRef.current.onSaveProblem?.(problem),
      serialize: () => (surface ? serializeDocumentHtml(surface) : ''),
      async write(text) {
        const p = propsRef.current;
        const id = p.supabaseDocumentId?.trim();
        if (id) await services.updateDocument(id, { content: text });
        else await services.writeProductFile(p.productId, p.relativePath, text);
      },
      onSaved(text, at) {
        ownSave.current = text;
        propsRef.current.onSaved?.(text);
        propsRef.current.onLastSavedAtChange?.(at);
      },
    });
    controller.current = saves;
    // One serialisation answers both whether text is unsaved and whether it is kept.
    const unsaved = () => {
      const left = saves.keepDraft();
      return left && { name: propsRef.current.filename || 'Doc', kept: left.kept, draftKey: key };
    };
    const unregister = register(editorKey, { flush: () => saves.flush(), drop: () => saves.drop(), unsaved });
    propsRef.current.onSaveProblem?.(null);
    return () => {
      gone = true;
      unregister();
      void track(saves.flush(), unsaved).then(() => {
        const left = unsaved();
        if (left) strand(left);
        saves.dispose();
      });
    };
  }, [editorKey, services]);

  useImperativeHandle(
    ref,
    () => ({
      flushSave: () => controller.current?.flush() ?? Promise.resolve(),
      dropPendingSave: () => controller.current?.drop() ?? Promise.resolve(),
    }),
    [],
  );

  // Statistics at most once per display frame.
  const statsFrame = useRef<number | null>(null);
  const scheduleStats = useCallback(() => {
    if (statsFrame.current !== null) return;
    statsFrame.current = requestAnimationFrame(() => {
      statsFrame.current = null;
      const surface = surfaceRef.current;
      if (!surface) return;
      const text = serializeDocumentHtml(surface);
      setMarkdown(text);
      propsRef.current.onNoteEditorStatus?.({ currentLine: caretLine(surface), ...markdownStats(text) });
    });
  }, []);
  useEffect(
    () => () => {
      if (statsFrame.current !== null) cancelAnimationFrame(statsFrame.current);
      statsFrame.current = null;
    },
    [],
  );

  const edited = useCallback(() => {
    controller.current?.changed();
    scheduleStats();
  }, [scheduleStats]);

  // Puts kept text on the surface as an edit of the loaded document, so that it is saved.
  const showDraft = useCallback(
    (text: string, stale: () => boolean = () => false) => {
      const resolver = { resolveProductPath: services.resolveProductPath, convertFileSrc: services.convertFileSrc };
      renderDocumentHtml(text, propsRef.current.productId, resolver).then(
        (html) => {
          const surface = surfaceRef.current;
          if (stale() || !surface) return;
          surface.innerHTML = html;
          applyStoredStyles(surface);
          edited();
        },
        (error: unknown) => console.error(LOG_UNSHOWN, error),
      );
    },
    [services, edited],
  );

  // Loading: new content from the host fills the surface, unless it is what this editor just saved.
  useEffect(() => {
    if (ownSave.current !== null && props.content === ownSave.current) return;
    let cancelled = false;
    const resolver = { resolveProductPath: services.resolveProductPath, convertFileSrc: services.convertFileSrc };
    const markdown = props.content ?? '';
    // A text the surface cannot hold is shown as it is and never saved over.
    const showPlain = (surface: HTMLElement, error: unknown) => {
      console.error(LOG_UNSHOWN, error);
      controller.current?.setSaved(null);
      surface.textContent = markdown;
      setUnshown(true);
    };
    // Text kept from an earlier open that did not land: applied when the document is still what
    // it was edited from, else offered.
    const takeDraft = (saved: string) => {
      if (draftChecked.current) return;
      draftChecked.current = true;
      const found = draftOnOpen(draftKeyRef.current, saved, markdown);
      if (found && 'offer' in found) setOfferedDraft(found.offer);
      else if (found) showDraft(found.apply.markdown, () => cancelled);
    };
    const fill = (html: string) => {
      const surface = surfaceRef.current;
      if (cancelled || !surface) return;
      try {
        surface.innerHTML = html;
        applyStoredStyles(surface);
        const saved = serializeDocumentHtml(surface);
        controller.current?.setSaved(saved);
        setUnshown(false);
        takeDraft(saved);
      } catch (error) {
        showPlain(surface, error);
      }
      scheduleStats();
    };
    renderDocumentHtml(markdown, props.productId, resolver).then(fill, (error: unknown) => {
      const surface = surfaceRef.current;
      if (cancelled || !surface) return;
      showPlain(surface, error);
      scheduleStats();
    });
    return () => {
      cancelled = true;
    };
  }, [props.content, props.productId, services, scheduleStats, showDraft]);

  // ---------------------------------------------------------------------------------------------
  // Selection kept across toolbar presses

  useEffect(() => {
    const onSelection = () => {
      const surface = surfaceRef.current;
      if (!surface) return;
      const range = rangeInside(surface);
      if (!range) return;
      savedRange.current = range.cloneRange();
      setFontSize(currentFontSize(surface, range));
      scheduleStats();
    };
    document.addEventListener('selectionchange', onSelection);
    return () => document.removeEventListener('selectionchange', onSelection);
  }, [scheduleStats]);

  const restoreRange = (): Range | null => {
    const surface = surfaceRef.current;
    if (!surface) return null;
    const range = savedRange.current;
    if (!range || !surface.contains(range.commonAncestorContainer)) return rangeInside(surface);
    const selection = document.getSelection();
    selection?.removeAllRanges();
    selection?.addRange(range);
    return range;
  };

  const insertHtml = (html: string) => {
    const surface = surfaceRef.current;
    if (!surface) return;
    const range = restoreRange();
    let done = false;
    try {
      surface.focus();
      done = document.execCommand('insertHTML', false, html);
    } catch {
      done = false;
    }
    if (!done) {
      const target = range ?? (() => {
        const end = document.createRange();
        end.selectNodeContents(surface);
        end.collapse(false);
        return end;
      })();
      target.deleteContents();
      const fragment = target.createContextualFragment(html);
      const last = fragment.lastChild;
      target.insertNode(fragment);
      if (last) {
        target.setStartAfter(last);
        target.collapse(true);
      }
    }
    // Style attributes arriving in markup are refused by the page's policy; copy them into the style object.
    applyStoredStyles(surface);
    edited();
  };

  const command = (name: string) => {
    restoreRange();
    try {
      document.execCommand(name, false);
    } catch {
      // An engine without the command leaves the text as it is.
    }
    setMenu(null);
    edited();
  };

  const styled = (declarations: Record<string, string>) => {
    const range = restoreRange();
    if (!range) return;
    const span = wrapInStyledSpan(range, declarations);
    if (span) {
      savedRange.current = rangeInside(surfaceRef.current!)?.cloneRange() ?? null;
      edited();
    }
  };

  const stepFont = (direction: -1 | 1) => {
    const surface = surfaceRef.current;
    if (!surface) return;
    const range = restoreRange();
    const size = currentFontSize(surface, range);
    const next = direction < 0 ? smallerFontStep(size) : largerFontStep(size);
    if (range && !range.collapsed) {
      styled(fontSizeDeclarations(next));
      setFontSize(next);
    }
  };

  const onRemoveStrike = () => {
    const range = restoreRange();
    if (range && surfaceRef.current) {
      removeStrikethrough(surfaceRef.current, range);
      edited();
    }
  };

  const onResetHighlight = () => {
    const range = restoreRange();
    if (range && surfaceRef.current) {
      resetHighlight(surfaceRef.current, range);
      edited();
    }
  };

  // ---------------------------------------------------------------------------------------------
  // Pictures

  const storePicture = async (dataUrl: string, storedName: string): Promise<void> => {
    const base64 = base64OfDataUrl(dataUrl);
    if (!base64) return;
    const p = propsRef.current;
    const relative = `${attachmentFolder(p.relativePath)}/${storedName}`;
    const stored = await services.writeProductBinary(p.productId, relative, base64);
    const absolute = await services.resolveProductPath(p.productId, stored || relative);
    insertHtml(insertedPictureHtml(services.convertFileSrc(absolute), stored || relative, pictureAlt(storedName)));
  };

  const storeFiles = async (files: File[], log: string) => {
    for (const file of files) {
      try {
        await storePicture(await readFileAsDataUrl(file), pickedPictureName(file.name, Date.now()));
      } catch (error) {
        console.error(log, error);
      }
    }
  };

  const onPickFiles = async () => {
    const input = fileInputRef.current;
    if (!input) return;
    await storeFiles(Array.from(input.files ?? []), LOG_INSERT);
    input.value = '';
  };

  const onPaste = (event: ReactClipboardEvent<HTMLDivElement>) => {
    event.preventDefault();
    const items = Array.from(event.clipboardData?.items ?? []);
    const picture = items.find((item) => item.type.startsWith('image/'));
    if (picture) {
      const file = picture.getAsFile();
      if (!file) return;
      const type = picture.type;
      void (async () => {
        try {
          const first = Date.now();
          await storePicture(await readFileAsDataUrl(file), pastedPictureName(type, first, Date.now()));
        } catch (error) {
          console.error(LOG_PASTE, error);
        }
      })();
      return;
    }
    const text = event.clipboardData?.getData('text/plain') ?? '';
    if (text) insertHtml(plainTextAsHtml(text));
  };

  const onDragOver = (event: ReactDragEvent<HTMLDivElement>) => {
    event.preventDefault();
    if (event.dataTransfer) event.dataTransfer.dropEffect = 'copy';
  };

  const onDrop = (event: ReactDragEvent<HTMLDivElement>) => {
    event.preventDefault();
    const files = Array.from(event.dataTransfer?.files ?? []).filter((file) => file.type.startsWith('image/'));
    if (files.length) void storeFiles(files, LOG_DROP);
  };

  const resizePicture = (width: number) => {
    if (!pictureBar) return;
    const img = pictureBar.img;
    img.style.width = `${width}%`;
    img.style.maxWidth = '100%';
    img.setAttribute('data-width', String(width));
    setPictureBar(null);
    edited();
  };

  // ---------------------------------------------------------------------------------------------
  // Surface keys and pointer

  const onKeyDown = (event: ReactKeyboardEvent<HTMLDivElement>) => {
    if (event.key !== 'Backspace' && event.key !== 'Delete') return;
    const selection = document.getSelection();
    const anchor = selection?.anchorNode ?? null;
    if (!anchor || !surfaceRef.current?.contains(anchor)) return;
    const element = anchor instanceof Element ? anchor : anchor.parentElement;
    const block = element?.closest('.file-attachment-block');
    const picked = anchor instanceof HTMLImageElement ? anchor : null;
    const target = block && surfaceRef.current.contains(block) ? block : picked;
    if (!target) return;
    event.preventDefault();
    target.remove();
    edited();
  };

  const onClick = (event: ReactMouseEvent<HTMLDivElement>) => {
    const target = event.target as Element;
    const attachment = target.closest('a.file-attachment-link, .file-attachment-block');
    if (attachment) {
      event.preventDefault();
      const path = attachment.getAttribute('data-path') ?? '';
      void services
        .resolveProductPath(propsRef.current.productId, path)
        .then((absolute) => services.openPath(absolute))
        .catch((error) => console.error('[zorva:documents] Open attachment failed:', error));
      return;
    }
    const link = target.closest('a');
    if (link) {
      const href = link.getAttribute('href') ?? '';
      if (/^(https?:|mailto:)/i.test(href)) {
        event.preventDefault();
        void services.openUrl(href).catch((error) => console.error('[zorva:documents] Open link failed:', error));
      }
      return;
    }
    if (target instanceof HTMLImageElement) {
      event.preventDefault();
      const rect = target.getBoundingClientRect();
      setPictureBar({ img: target, left: rect.left + rect.width / 2 - 120, top: rect.top - 40 });
    }
  };

  const onContextMenu = (event: ReactMouseEvent<HTMLDivElement>) => {
    const link = (event.target as Element).closest('a');
    if (!link || link.classList.contains('file-attachment-link')) return;
    const href = link.getAttribute('href') ?? '';
    if (!/^(https?:|mailto:)/i.test(href)) return;
    event.preventDefault();
    setLinkMenu({ x: event.clientX, y: event.clientY, href });
  };

  // A press outside the editor's parts closes the menus, the picture bar and the link menu.
  useEffect(() => {
    const onDown = (event: MouseEvent) => {
      const target = event.target as Node;
      const inside = (r: { current: Element | null }) => Boolean(r.current && r.current.contains(target));
      if (!inside(pictureBarRef)) setPictureBar(null);
      if (!inside(widthRef)) setMenu((m) => (m === 'width' ? null : m));
      if (document.activeElement instanceof HTMLInputElement && document.activeElement.type === 'color') return;
      if ([toolbarRef, surfaceRef, pictureBarRef, findPanelRef, linkMenuRef].some(inside)) return;
      setMenu(null);
      setLinkMenu(null);
    };
    document.addEventListener('mousedown', onDown);
    return () => document.removeEventListener('mousedown', onDown);
  }, []);

  // ---------------------------------------------------------------------------------------------
  // Find and replace

  const search = useCallback((text: string) => {
    const surface = surfaceRef.current;
    if (!surface) return;
    groups.current = markMatches(surface, text);
    setActiveMatch(groups.current, 0);
    setMatch({ current: 0, count: groups.current.length });
  }, []);

  useEffect(() => {
    if (findOpen) search(findText);
  }, [findOpen, findText, search]);

  const closeFind = () => {
    setFindOpen(false);
    if (surfaceRef.current) clearFindMarks(surfaceRef.current);
    groups.current = [];
    setMatch({ current: 0, count: 0 });
  };

  const move = (step: 1 | -1) => {
    const count = groups.current.length;
    if (count === 0) {
      if (findText.trim()) search(findText);
      return;
    }
    const current = (match.current + step + count) % count;
    setActiveMatch(groups.current, current);
    setMatch({ current, count });
  };

  const replaceOne = () => {
    const list = groups.current;
    if (list.length === 0) return;
    const index = Math.min(match.current, list.length - 1);
    replaceGroup(list[index], replaceText);
    list.splice(index, 1);
    const current = Math.min(index, Math.max(0, list.length - 1));
    setActiveMatch(list, current);
    setMatch({ current, count: list.length });
    edited();
  };

  const replaceAll = () => {
    for (const group of groups.current) replaceGroup(group, replaceText);
    groups.current = [];
    setMatch({ current: 0, count: 0 });
    surfaceRef.current?.normalize();
    edited();
  };

  // ---------------------------------------------------------------------------------------------

  const toggle = (which: Exclude<Menu, null>) => setMenu((m) => (m === which ? null : which));
  // A menu's button shows no tooltip while its menu is open: the tooltip would sit over the entries.
  const tip = (which: Exclude<Menu, null>, text: string) => ({ title: menu === which ? undefined : text });
  // Toolbar presses keep the surface's selection.
  const keepSelection = (event: ReactMouseEvent) => {
    if (!(event.target instanceof HTMLInputElement)) event.preventDefault();
  };

  const margin = NOTE_MARGINS.find((m) => m.value === (props.noteMarginWidth ?? 'medium')) ?? NOTE_MARGINS[1];

  const swatches = (colors: string[], label: string, apply: (c: string) => void) =>
    colors.map((color) => (
      <button
        key={`${label}-${color}`}
        type="button"
        className="file-preview-swatch"
        title={color}
        aria-label={`${label} ${color}`}
        style={{ backgroundColor: color }}
        onClick={() => apply(color)}
      />
    ));

  const otherPicker = (label: string, value: string, set: (v: string) => void, apply: (c: string) => void) => (
    <label className="file-preview-other">
      Other...
      <input
        type="color"
        aria-label={`${label} Other...`}
        value={value}
        onChange={(event) => {
          set(event.target.value);
          apply(event.target.value);
        }}
      />
    </label>
  );

  const commandItems = (items: [string, string][]) =>
    items.map(([name, label]) => (
      <button key={name} type="button" role="menuitem" onClick={() => command(name)}>
        {label}
      </button>
    ));

  const applyColor = (c: string) => styled({ color: c });
  const applyHighlight = (c: string) => styled({ 'background-color': c });
  const applyStrike = (c: string) => styled(strikeDeclarations(c));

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
      <div className="file-preview-toolbar" ref={toolbarRef} onMouseDown={keepSelection} role="toolbar">
        <div className="file-preview-menu">
          <button type="button" {...tip('insert', 'Insert')} aria-haspopup="menu" aria-expanded={menu === 'insert'} onClick={() => toggle('insert')}>
            Insert
          </button>
          {menu === 'insert' && (
            <div className="file-preview-menu__list" role="menu">
              <button
                type="button"
                role="menuitem"
                onClick={() => {
                  setMenu(null);
                  fileInputRef.current?.click();
                }}
              >
                Image
              </button>
            </div>
          )}
        </div>
        <input
          ref={fileInputRef}
          type="file"
          accept="image/jpeg,image/png,image/gif,image/webp"
          multiple
          hidden
          data-testid="file-preview-image-input"
          onChange={() => void onPickFiles()}
        />
        <button type="button" title="Decrease font size" aria-label="Decrease font size" onClick={() => stepFont(-1)}>
          −
        </button>
        <span className="file-preview-font-size" aria-label="Font size">
          {fontSize}
        </span>
        <button type="button" title="Increase font size" aria-label="Increase font size" onClick={() => stepFont(1)}>
          +
        </button>
        <div className="file-preview-menu">
          <button type="button" {...tip('format', 'Text format')} aria-expanded={menu === 'format'} onClick={() => toggle('format')}>
            B
          </button>
          {menu === 'format' && (
            <div className="file-preview-menu__list" role="menu">
              {commandItems(FORMAT_COMMANDS)}
              <div className="file-preview-menu__section">Strikethrough</div>
              <div className="file-preview-swatches">
                <button
                  type="button"
                  className="file-preview-swatch file-preview-swatch--remove"
                  title="Remove strikethrough"
                  aria-label="Remove strikethrough"
                  onClick={onRemoveStrike}
                />
                {swatches(STRIKE_COLORS, 'Strikethrough', applyStrike)}
                {otherPicker('Strikethrough', otherStrike, setOtherStrike, applyStrike)}
              </div>
            </div>
          )}
        </div>
        <div className="file-preview-menu">
          <button type="button" {...tip('colors', 'Text and highlight colors')} aria-expanded={menu === 'colors'} onClick={() => toggle('colors')}>
            A
          </button>
          {menu === 'colors' && (
            <div className="file-preview-menu__list" role="menu">
              <div className="file-preview-menu__section">Text color</div>
              <div className="file-preview-swatches">
                {swatches(TEXT_COLORS, 'Text color', applyColor)}
                {otherPicker('Text color', otherText, setOtherText, applyColor)}
                <button type="button" aria-label="Reset text color" onClick={() => applyColor(TEXT_COLOR_RESET)}>
                  Reset
                </button>
              </div>
              <div className="file-preview-menu__section">Highlight</div>
              <div className="file-preview-swatches">
                {swatches(HIGHLIGHT_COLORS, 'Highlight', applyHighlight)}
                {otherPicker('Highlight', otherHighlight, setOtherHighlight, applyHighlight)}
                <button type="button" aria-label="Reset highlight" onClick={onResetHighlight}>
                  Reset
                </button>
              </div>
            </div>
          )}
        </div>
        <button type="button" title="Horizontal rule" aria-label="Horizontal rule" onClick={() => insertHtml(ruleHtml(RULE_COLOR))}>
          —
        </button>
        <div className="file-preview-menu">
          <button type="button" {...tip('layout', 'Alignment and lists')} aria-expanded={menu === 'layout'} onClick={() => toggle('layout')}>
            Layout
          </button>
          {menu === 'layout' && (
            <div className="file-preview-menu__list" role="menu">
              {commandItems(LAYOUT_COMMANDS)}
            </div>
          )}
        </div>
        <button type="button" title="Find and replace" aria-label="Find and replace" onClick={() => setFindOpen(true)}>
          <Search aria-hidden />
        </button>
        <div className="file-preview-menu" ref={widthRef}>
          <button type="button" {...tip('width', 'Doc width / margins')} aria-label="Doc width" aria-expanded={menu === 'width'} onClick={() => toggle('width')}>
            <MoveHorizontal aria-hidden />
          </button>
          {menu === 'width' && (
            <div className="file-preview-menu__list" role="menu">
              {NOTE_MARGINS.map((m) => (
                <button
                  key={m.value}
                  type="button"
                  role="menuitemradio"
                  aria-checked={m.value === margin.value}
                  onClick={() => {
                    setMenu(null);
                    props.onNoteMarginWidthChange?.(m.value);
                  }}
                >
                  {m.value === margin.value ? '✓ ' : ''}
                  {m.label}
                </button>
              ))}
            </div>
          )}
        </div>
        <button type="button" title="Doc Settings" aria-label="Doc Settings" onClick={props.onOpenNoteSettings}>
          <Settings aria-hidden />
        </button>
        <button type="button" onClick={() => setSidebarOpen((open) => !open)}>
          {sidebarOpen ? 'Hide uploads' : 'Show uploads'}
        </button>
        {props.onSplitViewToggle && (
          <button type="button" aria-pressed={props.splitViewActive === true} onClick={props.onSplitViewToggle}>
            Split View
          </button>
        )}
      </div>
      {findOpen && (
        <div className="file-preview-find" ref={findPanelRef}>
          <input
            aria-label="Find"
            placeholder="Find..."
            value={findText}
            autoFocus
            onChange={(event) => setFindText(event.target.value)}
            onKeyDown={(event) => {
              if (event.key === 'Enter') {
                event.preventDefault();
                search(findText);
              }
            }}
          />
          <input
            aria-label="Replace"
            placeholder="Replace..."
            value={replaceText}
            onChange={(event) => setReplaceText(event.target.value)}
            onKeyDown={(event) => {
              if (event.key === 'Enter') {
                event.preventDefault();
                replaceOne();
              }
            }}
          />
          <button type="button" title="Find previous" aria-label="Find previous" onClick={() => move(-1)}>
            ←
          </button>
          <button type="button" title="Find next" aria-label="Find next" onClick={() => move(1)}>
            →
          </button>
          <button type="button" onClick={replaceOne}>
            Replace
          </button>
          <button type="button" onClick={replaceAll}>
            Replace All
          </button>
          {match.count > 0 && (
            <span className="file-preview-find__count">
              {match.current + 1} of {match.count}
            </span>
          )}
          <button type="button" aria-label="Close find" onClick={closeFind}>
            ×
          </button>
        </div>
      )}
      {unshown && (
        <p className="notes-editor-error-msg" role="alert">
          {UNSHOWN_MESSAGE}
        </p>
      )}
      {offeredDraft && (
        <div className="file-preview-draft" role="status">
          <span>{draftOfferText(offeredDraft.at)}</span>
          <button
            type="button"
            onClick={() => {
              showDraft(offeredDraft.markdown);
              setOfferedDraft(null);
            }}
          >
            Restore it
          </button>
          <button
            type="button"
            onClick={() => {
              clearDraft(draftKeyRef.current);
              setOfferedDraft(null);
            }}
          >
            Discard
          </button>
        </div>
      )}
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
          onKeyDown={onKeyDown}
          onPaste={onPaste}
          onDragOver={onDragOver}
          onDrop={onDrop}
          onClick={onClick}
          onContextMenu={onContextMenu}
        />
        {sidebarOpen && (
          <FileAttachmentsSidebar
            content={markdown || serialize()}
            productId={props.productId}
            onClose={() => setSidebarOpen(false)}
            onOpenPicture={setFullView}
          />
        )}
      </div>
      {pictureBar && (
        <div
          ref={pictureBarRef}
          className="file-preview-image-resize-toolbar"
          style={{ position: 'fixed', left: pictureBar.left, top: pictureBar.top, zIndex: 1000 }}
          onClick={(event) => event.stopPropagation()}
        >
          <button type="button" onClick={() => resizePicture(25)}>
            Small
          </button>
          <button type="button" onClick={() => resizePicture(50)}>
            Medium
          </button>
          <button type="button" onClick={() => resizePicture(75)}>
            Large
          </button>
          <button type="button" onClick={() => resizePicture(100)}>
            Full
          </button>
          <button
            type="button"
            onClick={() => {
              const src = pictureBar.img.getAttribute('src') ?? '';
              setPictureBar(null);
              setFullView(src);
            }}
          >
            View full
          </button>
        </div>
      )}
      {fullView !== null && <FullPictureOverlay src={fullView} onClose={() => setFullView(null)} />}
      {linkMenu && (
        <div ref={linkMenuRef} className="file-preview-link-menu" role="menu" style={{ position: 'fixed', left: linkMenu.x, top: linkMenu.y }}>
          <button
            type="button"
            role="menuitem"
            onClick={() => {
              const href = linkMenu.href;
              setLinkMenu(null);
              void services.openUrl(href).catch((error) => console.error('[zorva:documents] Open link failed:', error));
            }}
          >
            Open Link
          </button>
        </div>
      )}
    </div>
  );
});

export function FullPictureOverlay({ src, onClose }: { src: string; onClose: () => void }) {
  return (
    <div className="file-attachments-fullsize-overlay" role="dialog" aria-label="Picture" onClick={onClose}>
      <button type="button" className="file-attachments-fullsize-close" aria-label="Close" onClick={onClose}>
        ×
      </button>
      <img src={src} alt="" onClick={(event) => event.stopPropagation()} />
    </div>
  );
}
