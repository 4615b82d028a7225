// The editor's toolbar, left to right: Insert, font size, text format, colours, rule, layout, find,
// width, settings, uploads and the split view.
import type { MouseEvent as ReactMouseEvent, RefObject } from 'react';
import { Search, Settings } from 'lucide-react';
import type { NoteMargin } from '../editorSettings';
import { ColorsMenu } from './ColorsMenu';
import { FormatMenu } from './FormatMenu';
import { CommandItems, ToolbarMenu, type ToolbarMenuName } from './ToolbarMenu';
import type { SurfaceCommands } from './useSurfaceCommands';
import { WidthMenu } from './WidthMenu';

const LAYOUT_COMMANDS: [string, string][] = [
  ['justifyLeft', 'Align left'],
  ['justifyCenter', 'Align center'],
  ['justifyRight', 'Align right'],
  ['insertUnorderedList', 'Bullet list'],
  ['insertOrderedList', 'Numbered list'],
];

export interface EditorToolbarProps {
  toolbarRef: RefObject<HTMLDivElement>;
  widthRef: RefObject<HTMLDivElement>;
  fileInputRef: RefObject<HTMLInputElement>;
  menu: ToolbarMenuName | null;
  onToggleMenu: (which: ToolbarMenuName) => void;
  onCloseMenu: () => void;
  keepSelection: (event: ReactMouseEvent) => void;
  fontSize: number;
  commands: SurfaceCommands;
  onPickFiles: () => void;
  onOpenFind: () => void;
  findOpen: boolean;
  margin: NoteMargin;
  onMarginChange?: (value: NoteMargin) => void;
  onOpenNoteSettings?: () => void;
  sidebarOpen: boolean;
  onToggleSidebar: () => void;
  splitViewActive?: boolean;
  onSplitViewToggle?: () => void;
}

export function EditorToolbar(props: EditorToolbarProps) {
  const { menu, onToggleMenu, onCloseMenu, commands } = props;
  const menuProps = (which: ToolbarMenuName) => ({ open: menu === which, onToggle: () => onToggleMenu(which) });
  return (
    <div className="file-preview-toolbar" ref={props.toolbarRef} onMouseDown={props.keepSelection} role="toolbar">
      <ToolbarMenu {...menuProps('insert')} tooltip="Insert" popup face="Insert">
        <button
          type="button"
          role="menuitem"
          onClick={() => {
            onCloseMenu();
            props.fileInputRef.current?.click();
          }}
        >
          Image
        </button>
      </ToolbarMenu>
      <input
        ref={props.fileInputRef}
        type="file"
        accept="image/jpeg,image/png,image/gif,image/webp"
        multiple
        hidden
        data-testid="file-preview-image-input"
        onChange={props.onPickFiles}
      />
      <button type="button" title="Decrease font size" aria-label="Decrease font size" onClick={() => commands.stepFont(-1)}>
        −
      </button>
      <span className="file-preview-font-size" aria-label="Font size">
        {props.fontSize}
      </span>
      <button type="button" title="Increase font size" aria-label="Increase font size" onClick={() => commands.stepFont(1)}>
        +
      </button>
      <FormatMenu {...menuProps('format')} commands={commands} />
      <ColorsMenu {...menuProps('colors')} commands={commands} />
      <button type="button" title="Horizontal rule" aria-label="Horizontal rule" onClick={commands.insertRule}>
        —
      </button>
      <ToolbarMenu {...menuProps('layout')} tooltip="Alignment and lists" face="Layout">
        <CommandItems items={LAYOUT_COMMANDS} onCommand={commands.command} />
      </ToolbarMenu>
      {/* No tooltip while the find bar is open: it would sit over the bar's fields and arrows. */}
      <button type="button" title={props.findOpen ? undefined : 'Find and replace'} aria-label="Find and replace" onClick={props.onOpenFind}>
        <Search aria-hidden />
      </button>
      <WidthMenu
        {...menuProps('width')}
        current={props.margin}
        containerRef={props.widthRef}
        onChoose={(value) => {
          onCloseMenu();
          props.onMarginChange?.(value);
        }}
      />
      <button type="button" title="Doc Settings" aria-label="Doc Settings" onClick={props.onOpenNoteSettings}>
        <Settings aria-hidden />
      </button>
      <button type="button" onClick={props.onToggleSidebar}>
        {props.sidebarOpen ? 'Hide uploads' : 'Show uploads'}
      </button>
      {props.onSplitViewToggle && (
        <button type="button" aria-pressed={props.splitViewActive === true} onClick={props.onSplitViewToggle}>
          Split View
        </button>
      )}
    </div>
  );
}
