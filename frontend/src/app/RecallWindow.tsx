// Mount point of the stand-alone recall window; its view lands with the recall tools.
import { TitleBar } from '../shell/TitleBar';
import { Placeholder } from '../design/Placeholder';

export function RecallWindow() {
  return (
    <div className="app-frame" data-root-mode="recall-window">
      <TitleBar />
      <Placeholder title="Recall" />
    </div>
  );
}
