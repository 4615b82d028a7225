// A row of colour swatches and the free colour picker that follows them.
export function ColorSwatches({ colors, label, onPick }: { colors: string[]; label: string; onPick: (color: string) => void }) {
  return (
    <>
      {colors.map((color) => (
        <button
          key={`${label}-${color}`}
          type="button"
          className="file-preview-swatch"
          title={color}
          aria-label={`${label} ${color}`}
          style={{ backgroundColor: color }}
          onClick={() => onPick(color)}
        />
      ))}
    </>
  );
}

export interface OtherColorProps {
  label: string;
  value: string;
  onChange: (color: string) => void;
  onPick: (color: string) => void;
}

export function OtherColor({ label, value, onChange, onPick }: OtherColorProps) {
  return (
    <label className="file-preview-other">
      Other...
      <input
        type="color"
        aria-label={`${label} Other...`}
        value={value}
        onChange={(event) => {
          onChange(event.target.value);
          onPick(event.target.value);
        }}
      />
    </label>
  );
}
