// The recall side panel at the right edge of the main window: the list (newest next to the
// input), the capture form and "Move to Tasks".
import { useCallback, useEffect, useRef, useState } from 'react';
import { addRecallAsTask, type ProductRecord } from '../workspace';
import { RecallCapture } from './RecallCapture';
import { RecallList } from './RecallList';
import { RecallMoveToTasksModal } from './RecallMoveToTasksModal';
import {
  addRecall,
  deleteRecall,
  formatRecallAge,
  readRecalls,
  recallsKey,
  RECALLS_CHANGED_EVENT,
  recentRecallTags,
  SCOPE_EVENT,
  setRecallMovedToTask,
  updateRecall,
  type RecallItem,
} from './recallStore';
import './RecallSidePanel.css';

export interface RecallSidePanelProps {
  open: boolean;
  products: ProductRecord[];
  onClose: () => void;
  onToast: (text: string) => void;
}

/** The stored recalls, reloaded on every change here, in another window and of the scope. */
export function useStoredRecalls(): RecallItem[] {
  const [items, setItems] = useState<RecallItem[]>(() => readRecalls());
  useEffect(() => {
    const reload = () => setItems(readRecalls());
    const onStorage = (event: StorageEvent) => {
      if (event.key === null || event.key === recallsKey()) reload();
    };
    window.addEventListener(RECALLS_CHANGED_EVENT, reload);
    window.addEventListener(SCOPE_EVENT, reload);
    window.addEventListener('storage', onStorage);
    reload();
    return () => {
      window.removeEventListener(RECALLS_CHANGED_EVENT, reload);
      window.removeEventListener(SCOPE_EVENT, reload);
      window.removeEventListener('storage', onStorage);
    };
  }, []);
  return items;
}

export const recallTaskTitle = (item: Pick<RecallItem, 'text'>) => item.text.trim() || 'Image recall';

function failureText(error: unknown): string {
  if (error instanceof Error && error.message) return error.message;
  if (typeof error === 'string' && error) return error;
  return 'Could not add task';
}

export function RecallSidePanel({ open, products, onClose, onToast }: RecallSidePanelProps) {
  const items = useStoredRecalls();
  const [text, setText] = useState('');
  const [tag, setTag] = useState('');
  const [image, setImage] = useState<string | null>(null);
  const [moving, setMoving] = useState<RecallItem | null>(null);
  const [now, setNow] = useState(() => Date.now());
  const [opened, setOpened] = useState(0);
  const sendRef = useRef<HTMLButtonElement>(null);

  // Each opening starts collapsed, with the newest recall's tag ready.
  useEffect(() => {
    if (!open) return;
    setOpened((n) => n + 1);
    setTag(readRecalls()[0]?.tag ?? '');
  }, [open]);

  useEffect(() => {
    setNow(Date.now());
    const timer = setInterval(() => setNow(Date.now()), 30_000);
    return () => clearInterval(timer);
  }, [items]);

  const canSend = Boolean(text.trim() || image);
  const send = useCallback(() => {
    if (!addRecall({ text, tag, imageDataUrl: image })) return;
    setText('');
    setImage(null);
  }, [text, tag, image]);

  const moveToTasks = async (item: RecallItem, product: ProductRecord) => {
    setMoving(null);
    try {
      const task = await addRecallAsTask(product.id, recallTaskTitle(item), item.timestamp);
      setRecallMovedToTask(item.id, { productId: product.id, productName: product.name, taskId: task.id, movedAt: Date.now() });
      onToast('Added to Tasks');
    } catch (error) {
      onToast(failureText(error));
    }
  };

  const newest = items[0];
  const oldestFirst = [...items].reverse();

  return (
    <aside className={`recall-panel recall-side-panel${open ? ' recall-side-panel--open' : ''}`} aria-label="Recall">
      <header className="recall-side-panel__head">
        <h2>Recall</h2>
        <button type="button" className="recall-side-panel__close" aria-label="Close Recall panel" title="Close" onClick={onClose}>
          ×
        </button>
      </header>
      <div className="recall-side-panel__list">
        <RecallList
          items={oldestFirst}
          now={now}
          resetKey={opened}
          emptyMessage="No recalls yet. Capture something below."
          onSave={(id, nextText, nextTag) => updateRecall(id, { text: nextText, tag: nextTag })}
          onDelete={deleteRecall}
          onMoveToTasks={setMoving}
        />
      </div>
      <div className="recall-side-panel__capture">
        <RecallCapture
          text={text}
          tag={tag}
          onTextChange={setText}
          onTagChange={setTag}
          onSend={send}
          inputId="recall-side-panel-input"
          sendButtonRef={sendRef}
          recentTags={recentRecallTags(items)}
          voiceAndAttach
          pendingImage={image}
          onPendingImageChange={setImage}
        />
        <div className="recall-side-panel__send-row">
          <span className="recall-side-panel__last">{newest ? `Last: ${formatRecallAge(newest.timestamp, now)}` : 'Ready'}</span>
          <button type="button" ref={sendRef} className="btn recall-send-btn" aria-label="Send recall" disabled={!canSend} onClick={send}>
            Send
          </button>
        </div>
      </div>
      {moving && <RecallMoveToTasksModal products={products} onClose={() => setMoving(null)} onPick={(product) => void moveToTasks(moving, product)} />}
    </aside>
  );
}
