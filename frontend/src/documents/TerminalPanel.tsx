// A line-oriented front end for the native shell session: whole command lines go out (Ctrl+C
// interrupts what runs), the shell's output streams back as "terminal-output" events. The session
// outlives the panel; only a panel for another product path replaces it.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, useSyncExternalStore, type KeyboardEvent, type MouseEvent } from 'react';
import { useShell, type Loadable, type Shell } from '../shell';
import { commandToSend, outputText, terminalStore, writeErrorLine, type TerminalStore } from './terminalStore';
import './TerminalPanel.css';

export const TERMINAL_OUTPUT_EVENT = 'terminal-output';
// The output's line height (TerminalPanel.css).
const LINE_HEIGHT_EM = 1.45;

export interface TerminalPanelProps {
  productPath: string | null;
  onClose: () => void;
  /** The page's one store; tests pass their own. */
  store?: TerminalStore;
}


function errorMessage(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

async function startSession(shell: Shell, store: TerminalStore, productPath: string | null, isCurrent: () => boolean) {
  const entered = store.enterProductPath(productPath);
  // The old product's shell goes without waiting; its late output is no longer listened to.
  if (entered.kill) void shell.invoke('terminal_session_kill', {}).catch(() => undefined);
  const stop = await shell.listen<unknown>(TERMINAL_OUTPUT_EVENT, (event) => {
    if (isCurrent()) store.appendOutput(outputText(event.payload));
  });
  try {
    await shell.invoke('terminal_session_start', { productPath: entered.productPath });
  } catch (error) {
    await stop();
    throw error;
  }
  return stop;
}

/**
 * The output's version, caught up at most once per animation frame: a shell that writes thousands
 * of small chunks a second redraws the pane once a frame, not once a chunk.
 */
function useOutputFrames(store: TerminalStore): number {
  const [version, setVersion] = useState(store.outputVersion);
  const drawn = useRef(version);
  drawn.current = version;
  useEffect(() => {
    let frame = 0;
    const catchUp = () => {
      frame = 0;
      setVersion(store.outputVersion());
    };
    const changed = () => {
      if (frame === 0 && store.outputVersion() !== drawn.current) frame = requestAnimationFrame(catchUp);
    };
    const stop = store.subscribe(changed);
    // Output that arrived between the render and this subscription.
    changed();
    return () => {
      stop();
      if (frame !== 0) cancelAnimationFrame(frame);
    };
  }, [store]);
  return version;
}

// Ctrl+C, which copies instead while text is selected.
const isInterruptKey = (event: KeyboardEvent) =>
  event.ctrlKey && !event.altKey && !event.metaKey && !event.shiftKey && event.key.toLowerCase() === 'c';

function hasSelectedText(input: HTMLInputElement): boolean {
  if (input.selectionStart !== input.selectionEnd) return true;
  const selection = window.getSelection();
  return Boolean(selection && !selection.isCollapsed && selection.toString() !== '');
}

export function TerminalPanel({ productPath, onClose, store = terminalStore }: TerminalPanelProps) {
  const shell = useShell();
  const state = useSyncExternalStore(store.subscribe, store.getState);
  const outputVersion = useOutputFrames(store);
  const [phase, setPhase] = useState<Loadable<void>>({ status: 'loading' });
  const inputRef = useRef<HTMLInputElement>(null);
  const outputRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    let current = true;
    let stop: (() => Promise<void>) | null = null;
    setPhase({ status: 'loading' });
    startSession(shell, store, productPath, () => current).then(
      (unlisten) => {
        if (!current) {
          void unlisten();
          return;
        }
        stop = unlisten;
        setPhase({ status: 'ready', value: undefined });
      },
      (error: unknown) => {
        if (current) setPhase({ status: 'failed', message: errorMessage(error) });
      },
    );
    return () => {
      current = false;
      if (stop) void stop();
    };
  }, [shell, store, productPath]);

  const ready = phase.status === 'ready';

  // Focus once ready: two frames later, and again shortly after in case layout moved it.
  useEffect(() => {
    if (!ready) return;
    let timer: ReturnType<typeof setTimeout> | undefined;
    let frame = 0;
    const focus = () => inputRef.current?.focus({ preventScroll: true });
    frame = requestAnimationFrame(() => {
      frame = requestAnimationFrame(() => {
        focus();
        timer = setTimeout(focus, 50);
      });
    });
    return () => {
      cancelAnimationFrame(frame);
      if (timer) clearTimeout(timer);
    };
  }, [ready]);

  useLayoutEffect(() => {
    const output = outputRef.current;
    if (output) output.scrollTop = output.scrollHeight;
  }, [outputVersion, state.line]);

  const send = useCallback(async () => {
    const line = commandToSend(store.getState().line);
    if (line === null) return;
    store.pushCommand(line);
    // After its prompt, as a terminal echoes what is typed: the output reads against its command.
    store.appendOutput(`${line}\n`);
    try {
      await shell.invoke('terminal_session_write', { line });
    } catch (error) {
      store.appendOutput(writeErrorLine(errorMessage(error)));
    }
    inputRef.current?.focus({ preventScroll: true });
    const output = outputRef.current;
    if (output) output.scrollTop = output.scrollHeight;
  }, [shell, store]);

  const interrupt = useCallback(async () => {
    store.interruptLine();
    try {
      await shell.invoke('terminal_session_interrupt', {});
    } catch (error) {
      store.appendOutput(writeErrorLine(errorMessage(error)));
    }
  }, [shell, store]);

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (isInterruptKey(event) && !hasSelectedText(event.currentTarget)) {
      event.preventDefault();
      void interrupt();
    } else if (event.key === 'Enter') {
      event.preventDefault();
      void send();
    } else if (event.key === 'ArrowUp') {
      if (!ready) return;
      event.preventDefault();
      store.browseHistory('up');
    } else if (event.key === 'ArrowDown') {
      if (store.getState().histNav === null) return;
      event.preventDefault();
      store.browseHistory('down');
    }
  };

  // A press in the output moves the focus off the command line as it ends, so the focus goes back
  // once the click is done; a drag that selected text keeps its selection instead.
  const onBodyClick = (event: MouseEvent<HTMLDivElement>) => {
    const target = event.target as HTMLElement;
    if (target.closest('button, a, input, textarea, select')) return;
    const selection = window.getSelection();
    if (selection && !selection.isCollapsed && selection.toString() !== '') return;
    inputRef.current?.focus({ preventScroll: true });
  };

  const { blocks, prompt } = store.display();
  const failed = phase.status === 'failed' ? phase.message : null;

  return (
    <section className="terminal-panel" data-terminal-panel="" aria-label="Terminal">
      <header className="terminal-panel__header">
        <span className="terminal-panel__title">Terminal</span>
        <button type="button" className="terminal-panel__close" title="Close" aria-label="Close terminal" onClick={onClose}>
          ×
        </button>
      </header>
      <div className="terminal-panel__body" ref={outputRef} onClick={onBodyClick}>
        {!store.hasOutput() && phase.status === 'loading' && <div className="terminal-panel__starting">Starting shell…</div>}
        {blocks.length > 0 && (
          <pre className="terminal-history-head">
            {blocks.map((block) => (
              // Runs out of view are laid out only when scrolled to; until then they take the
              // height of their lines unwrapped.
              <span key={block.key} className="terminal-history-head__run" style={{ containIntrinsicBlockSize: `auto ${block.lines * LINE_HEIGHT_EM}em` }}>
                {block.text}
              </span>
            ))}
          </pre>
        )}
        {failed !== null && (
          <div className="terminal-panel-error" role="alert">
            {failed}
          </div>
        )}
        <div className="terminal-panel__line">
          {prompt && <span className="terminal-panel__prompt">{prompt}</span>}
          <input
            ref={inputRef}
            className="terminal-line-input"
            aria-label="Terminal command line"
            spellCheck={false}
            autoComplete="off"
            autoCorrect="off"
            autoCapitalize="off"
            disabled={!ready}
            value={state.line}
            onChange={(event) => {
              store.setLine(event.target.value);
              if (store.getState().histNav !== null) store.setHistNav(null);
            }}
            onKeyDown={onKeyDown}
          />
        </div>
      </div>
    </section>
  );
}
