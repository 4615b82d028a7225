// "Text and highlight colors": a text colour or its reset, a highlight or its removal.
import { useState } from 'react';
import { HIGHLIGHT_COLORS, OTHER_HIGHLIGHT_START, OTHER_TEXT_COLOR_START, TEXT_COLOR_RESET, TEXT_COLORS } from '../editorSettings';
import { ColorSwatches, OtherColor } from './ColorSwatches';
import { ToolbarMenu } from './ToolbarMenu';
import type { SurfaceCommands } from './useSurfaceCommands';

export function ColorsMenu({ open, onToggle, commands }: { open: boolean; onToggle: () => void; commands: SurfaceCommands }) {
  // The free pickers keep the last colour chosen while the editor is open.
  const [otherText, setOtherText] = useState(OTHER_TEXT_COLOR_START);
  const [otherHighlight, setOtherHighlight] = useState(OTHER_HIGHLIGHT_START);
  return (
    <ToolbarMenu open={open} tooltip="Text and highlight colors" label="Text and highlight colors" onToggle={onToggle} face="A">
      <div className="file-preview-menu__section">Text color</div>
      <div className="file-preview-swatches">
        <ColorSwatches colors={TEXT_COLORS} label="Text color" onPick={commands.applyColor} />
        <OtherColor label="Text color" value={otherText} onChange={setOtherText} onPick={commands.applyColor} />
        <button type="button" aria-label="Reset text color" onClick={() => commands.applyColor(TEXT_COLOR_RESET)}>
          Reset
        </button>
      </div>
      <div className="file-preview-menu__section">Highlight</div>
      <div className="file-preview-swatches">
        <ColorSwatches colors={HIGHLIGHT_COLORS} label="Highlight" onPick={commands.applyHighlight} />
        <OtherColor label="Highlight" value={otherHighlight} onChange={setOtherHighlight} onPick={commands.applyHighlight} />
        <button type="button" aria-label="Reset highlight" onClick={commands.resetHighlight}>
          Reset
        </button>
      </div>
    </ToolbarMenu>
  );
}
