// The stand-alone capture window (?recallWindow=1): one recall at a time into the main window's
// workspace list, the send button's reward, then a short confirmation, then the window closes itself.
import { useCallback, useEffect, useRef, useState, type MouseEvent } from 'react';
import { media } from '../design';
import { RecallCapture, addRecall, recentRecallTags, readRecalls } from '../documents';
import { type Shell, useShell } from '../shell';

export const RECALL_WINDOW_LABEL = 'recall-capture';
export const MAIN_WINDOW_LABEL = 'main';
export const RECALL_NAV_CHANNEL = 'zorva-recall-nav';
export const RECALL_BOUNDS_KEY = 'zorva_recall_window_bounds';
export const RECALL_CLOSE_DELAY_MS = 700;
export const RECALL_REWARD_MS = 360;

const ignore = () => undefined;

/** Saves the window's outer bounds in logical pixels; every failure is ignored. */
export async function saveRecallWindowBounds(shell: Shell): Promise<void> {
  try {
    const [scale, position, size] = await Promise.all([shell.window.scaleFactor(), shell.window.outerPosition(), shell.window.outerSize()]);
    const factor = scale > 0 ? scale : 1;
    const bounds = { x: position.x / factor, y: position.y / factor, width: size.width / factor, height: size.height / factor };
    window.localStorage.setItem(RECALL_BOUNDS_KEY, JSON.stringify(bounds));
  } catch {
    // Bounds are a convenience only.
  }
}

function closeWindow(shell: Shell): void {
  if (shell.isInShell()) shell.window.close().catch(ignore);
  else {
    try {
      window.close();
    } catch {
      // Nothing to close.
    }
  }
}

export function RecallWindow() {
  const shell = useShell();
  const [text, setText] = useState('');
  const [tag, setTag] = useState('');
  const [image, setImage] = useState<string | null>(null);
  const [submitted, setSubmitted] = useState(false);
  const [reward, setReward] = useState(false);
  const sending = useRef(false);
  const sendRef = useRef<HTMLButtonElement>(null);
  const timers = useRef<ReturnType<typeof setTimeout>[]>([]);
  const rewardFrame = useRef<number | null>(null);

  useEffect(() => {
    document.title = 'ZORVA RECALL';
    const frame = requestAnimationFrame(() => {
      const input = document.querySelector<HTMLElement>('[data-recall-main-input]');
      input?.focus();
    });
    return () => {
      cancelAnimationFrame(frame);
      if (rewardFrame.current !== null) cancelAnimationFrame(rewardFrame.current);
      for (const timer of timers.current) clearTimeout(timer);
    };
  }, []);

  // Bounds of the capture window: on every move and resize, at unload and when this view goes.
  useEffect(() => {
    if (!shell.isInShell() || shell.window.label() !== RECALL_WINDOW_LABEL) return;
    const save = () => void saveRecallWindowBounds(shell);
    const stops: (() => Promise<void>)[] = [];
    let disposed = false;
    const keep = (stop: () => Promise<void>) => {
      if (disposed) void stop().catch(ignore);
      else stops.push(stop);
    };
    shell.window.onMoved(save).then(keep, ignore);
    shell.window.onResized(save).then(keep, ignore);
    window.addEventListener('beforeunload', save);
    return () => {
      disposed = true;
      window.removeEventListener('beforeunload', save);
      for (const stop of stops) void stop().catch(ignore);
      save();
    };
  }, [shell]);

  const send = useCallback(() => {
    if (sending.current || (!text.trim() && !image)) return;
    sending.current = true;
    try {
      addRecall({ text, tag, imageDataUrl: image });
    } catch {
      // A refused write leaves the window as it was.
      sending.current = false;
      return;
    }
    setText('');
    setTag('');
    setImage(null);
    // The confirmation takes the button's place only once its reward has played.
    setReward(false);
    rewardFrame.current = requestAnimationFrame(() => {
      rewardFrame.current = null;
      setReward(true);
      timers.current.push(
        setTimeout(() => {
          setReward(false);
          setSubmitted(true);
          timers.current.push(setTimeout(() => closeWindow(shell), RECALL_CLOSE_DELAY_MS));
        }, RECALL_REWARD_MS),
      );
    });
  }, [text, tag, image, shell]);

  const viewAll = async () => {
    try {
      const channel = new BroadcastChannel(RECALL_NAV_CHANNEL);
      channel.postMessage({ type: 'open-recall-full' });
      channel.close();
    } catch {
      // No other window listens anyway.
    }
    if (!shell.isInShell()) {
      closeWindow(shell);
      return;
    }
    try {
      await shell.windowByLabel(RECALL_WINDOW_LABEL).minimize();
      const main = shell.windowByLabel(MAIN_WINDOW_LABEL);
      if (await main.isMinimized()) await main.unminimize();
      await main.show();
      await main.setFocus();
    } catch {
      // The main window may be gone.
    }
  };

  const onChromeMouseDown = (event: MouseEvent<HTMLElement>) => {
    if (event.button !== 0 || !shell.isInShell()) return;
    if ((event.target as HTMLElement).closest('[data-zorva-drag-region="false"]')) return;
    shell.window.startDragging().catch(ignore);
  };

  const canSend = Boolean(text.trim() || image);

  return (
    <div className="app-frame recall-standalone" data-root-mode="recall-window">
      <main className="recall-standalone__body">
        {submitted ? (
          <div className="recall-standalone__done" role="status" aria-live="polite">
            Recall submitted.
          </div>
        ) : (
          <>
            <RecallCapture
              text={text}
              tag={tag}
              onTextChange={setText}
              onTagChange={setTag}
              onSend={send}
              inputId="recall-window-input"
              sendButtonRef={sendRef}
              recentTags={recentRecallTags(readRecalls())}
              voiceAndAttach
              pendingImage={image}
              onPendingImageChange={setImage}
            />
            <div className="recall-standalone__actions">
              <button type="button" className="btn btn--ghost" onClick={() => void viewAll()}>
                View All
              </button>
              <button type="button" ref={sendRef} className={`btn recall-send-btn${reward ? ' recall-send-btn--reward' : ''}`} disabled={!canSend} onClick={send}>
                ADD TO RECALL
              </button>
            </div>
          </>
        )}
      </main>
      {/* After the window's content in the markup: Tab reaches its buttons last. */}
      <header className="recall-standalone-chrome" onMouseDown={onChromeMouseDown}>
        <img src={media.brandHome} alt="ZORVA" />
        <div className="recall-standalone-chrome__buttons" data-zorva-drag-region="false">
          <button type="button" className="titlebar__button" title="Minimize" aria-label="Minimize" onClick={() => shell.isInShell() && shell.window.minimize().catch(ignore)}>
            <svg width="10" height="10" viewBox="0 0 10 10" aria-hidden="true">
              <path d="M0 5h10" stroke="currentColor" strokeWidth="1" />
            </svg>
          </button>
          <button type="button" className="titlebar__button titlebar__button--close" title="Close" aria-label="Close" onClick={() => closeWindow(shell)}>
            <svg width="10" height="10" viewBox="0 0 10 10" aria-hidden="true">
              <path d="M0 0l10 10M10 0L0 10" stroke="currentColor" strokeWidth="1" />
            </svg>
          </button>
        </div>
      </header>
    </div>
  );
}
