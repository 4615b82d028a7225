// "Text format": bold, italic, underline, and strikethrough in a colour or removed.
import { useState } from 'react';
import { OTHER_STRIKE_START, STRIKE_COLORS } from '../editorSettings';
import { ColorSwatches, OtherColor } from './ColorSwatches';
import { CommandItems, ToolbarMenu } from './ToolbarMenu';
import type { SurfaceCommands } from './useSurfaceCommands';

const FORMAT_COMMANDS: [string, string][] = [
  ['bold', 'Bold'],
  ['italic', 'Italic'],
  ['underline', 'Underline'],
];

export function FormatMenu({ open, onToggle, commands }: { open: boolean; onToggle: () => void; commands: SurfaceCommands }) {
  // The free picker keeps the last colour chosen while the editor is open.
  const [other, setOther] = useState(OTHER_STRIKE_START);
  return (
    <ToolbarMenu open={open} tooltip="Text format" label="Text format" onToggle={onToggle} face="B">
      <CommandItems items={FORMAT_COMMANDS} onCommand={commands.command} />
      <div className="file-preview-menu__section">Strikethrough</div>
      <div className="file-preview-swatches">
        <button
          type="button"
          className="file-preview-swatch file-preview-swatch--remove"
          title="Remove strikethrough"
          aria-label="Remove strikethrough"
          onClick={commands.removeStrike}
        />
        <ColorSwatches colors={STRIKE_COLORS} label="Strikethrough" onPick={commands.applyStrike} />
        <OtherColor label="Strikethrough" value={other} onChange={setOther} onPick={commands.applyStrike} />
      </div>
    </ToolbarMenu>
  );
}
