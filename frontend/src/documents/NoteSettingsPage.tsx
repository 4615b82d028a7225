// The editor's settings: the base font size of editors opened afterwards.
import { useState } from 'react';
import { FONT_STEPS, readNoteFontSize, writeNoteFontSize } from './editorSettings';
import { useEscapeLayer } from '../shell';

export function NoteSettingsPage({ onBack }: { onBack: () => void }) {
  const [size, setSize] = useState(readNoteFontSize);
  useEscapeLayer(true, onBack);
  return (
    <div className="note-settings-page">
      <button type="button" className="btn" onClick={onBack}>
        ← Back
      </button>
      <h2>Doc Settings</h2>
      <h3>Default Font Size</h3>
      <div className="note-settings-page__grid">
        {FONT_STEPS.map((step) => (
          <button
            key={step}
            type="button"
            className="btn"
            aria-pressed={step === size}
            onClick={() => {
              writeNoteFontSize(step);
              setSize(step);
            }}
          >
            {step}
          </button>
        ))}
      </div>
    </div>
  );
}
