// The right pane of the notes editor's split view: a menu, then a second document or a terminal.
import { useCallback, useEffect, useState } from 'react';
import { isProductDocFileName, type ProductRecord, workspaceStore } from '../workspace';
import { flushAll } from './editCoordinator';
import { useEscapeLayer } from '../shell';
import { clampSplitPct, readSplitPct, storeSplitPct } from './SplitPaneLayout';
import { NotePreviewPanel } from './NotePreviewPanel';
import { TerminalPanel } from './TerminalPanel';
import './SplitPaneLayout.css';

export type SplitRightContent = { type: 'menu' } | { type: 'terminal' } | { type: 'note'; relativePath: string };

export const SPLIT_MENU: SplitRightContent = { type: 'menu' };

export interface WorkspaceSplitRightProps {
  product: ProductRecord;
  products: ProductRecord[];
  content: SplitRightContent;
  setContent: (content: SplitRightContent) => void;
  /** The document open on the left, by path and (hosted) id, left out of the picker. */
  excludeNotePath?: string | null;
  excludeDocumentId?: string | null;
  onCancelSplit: () => void;
  onNoteMovedAway: () => void;
  onNotesRefresh: () => void;
}

const lastSegment = (path: string) => path.split('/').pop() ?? path;

/** The picker's paths: note files only, in code-unit order, without the left pane's document. */
export function pickableDocPaths(paths: readonly string[], exclude?: string | null): string[] {
  const left = exclude ? exclude.replace(/\\/g, '/') : null;
  return paths
    .filter((path) => isProductDocFileName(lastSegment(path)) && path !== left)
    .sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
}

/**
 * Split view on/off for a notes editor page, and closing a pane, write every pending edit first so
 * that nothing typed in the pane being removed is lost.
 */
export async function flushBeforeSplitChange(): Promise<void> {
  try {
    await flushAll();
  } catch (error) {
    console.error('[WorkspaceSplitRight] flush before closing failed:', error);
  }
}

export interface SplitViewState {
  on: boolean;
  /** Split view on or off; both write pending edits first, off resets the right pane to the menu. */
  toggle: () => Promise<void>;
  off: () => Promise<void>;
  leftPct: number;
  setLeftPct: (pct: number) => void;
  commitLeftPct: (pct: number) => void;
  content: SplitRightContent;
  setContent: (content: SplitRightContent) => void;
}

/** The notes editor page's split view: on/off, the tab's stored share, the right pane's content. */
export function useSplitView(tabId: string): SplitViewState {
  const [on, setOn] = useState(false);
  const [leftPct, setPct] = useState(() => readSplitPct(tabId));
  const [content, setContent] = useState<SplitRightContent>(SPLIT_MENU);
  useEffect(() => setPct(readSplitPct(tabId)), [tabId]);
  const off = useCallback(async () => {
    await flushBeforeSplitChange();
    setOn(false);
    setContent(SPLIT_MENU);
  }, []);
  const toggle = useCallback(async () => {
    if (on) return off();
    await flushBeforeSplitChange();
    setOn(true);
  }, [on, off]);
  return {
    on,
    toggle,
    off,
    leftPct,
    setLeftPct: (pct) => setPct(clampSplitPct(pct)),
    commitLeftPct: (pct) => {
      setPct(clampSplitPct(pct));
      storeSplitPct(tabId, pct);
    },
    content,
    setContent,
  };
}

interface DocPickerProps {
  productId: string;
  exclude?: string | null;
  excludeId?: string | null;
  onPick: (path: string) => void;
  onClose: () => void;
}

function DocPicker({ productId, exclude, excludeId, onPick, onClose }: DocPickerProps) {
  const [paths, setPaths] = useState<string[] | null>(null);
  useEscapeLayer(true, onClose);
  useEffect(() => {
    let current = true;
    workspaceStore.listProductFiles(productId).then(
      (entries) => {
        const others = excludeId ? entries.filter((entry) => entry.supabase_document_id !== excludeId) : entries;
        if (current) setPaths(pickableDocPaths(others.map((entry) => entry.relative_path), exclude));
      },
      (error: unknown) => {
        console.error('[WorkspaceSplitRight] listing docs failed:', error);
        if (current) setPaths([]);
      },
    );
    return () => {
      current = false;
    };
  }, [productId, exclude, excludeId]);
  return (
    <div className="workspace-split-right__picker-backdrop">
      <div className="workspace-split-right__picker" role="dialog" aria-label="Choose doc">
        <div className="workspace-split-right__picker-head">
          <h3>Select doc</h3>
          <button type="button" className="workspace-split-right__close" aria-label="Close" onClick={onClose}>
            ×
          </button>
        </div>
        {paths === null ? (
          <p>Loading…</p>
        ) : paths.length === 0 ? (
          <p>No docs</p>
        ) : (
          <ul className="workspace-split-right__picker-list">
            {paths.map((path) => (
              <li key={path}>
                <button type="button" className="workspace-split-right__picker-item" title={path} onClick={() => onPick(path)}>
                  {lastSegment(path)}
                </button>
              </li>
            ))}
          </ul>
        )}
      </div>
    </div>
  );
}

export function WorkspaceSplitRight(props: WorkspaceSplitRightProps) {
  const { product, products, content, setContent } = props;
  const [picking, setPicking] = useState(false);

  const backToMenu = async () => {
    await flushBeforeSplitChange();
    setContent(SPLIT_MENU);
  };

  if (content.type === 'terminal') {
    const path = typeof product.path === 'string' && product.path.trim() ? product.path : null;
    return (
      <div className="workspace-split-right">
        <TerminalPanel productPath={path} onClose={() => void backToMenu()} />
      </div>
    );
  }

  if (content.type === 'note') {
    return (
      <div className="workspace-split-right">
        <div className="workspace-split-right__bar">
          <span>Doc</span>
          <button type="button" className="workspace-split-right__close" aria-label="Close panel" onClick={() => void backToMenu()}>
            ×
          </button>
        </div>
        <div className="workspace-split-right__doc">
          <NotePreviewPanel
            key={content.relativePath}
            productId={product.id}
            relativePath={content.relativePath}
            products={products}
            onNotePathChange={(relativePath) => setContent({ type: 'note', relativePath })}
            onNotesRefresh={props.onNotesRefresh}
            onNoteMovedAway={() => {
              setContent(SPLIT_MENU);
              props.onNoteMovedAway();
            }}
            onClose={() => void backToMenu()}
          />
        </div>
      </div>
    );
  }

  return (
    <div className="workspace-split-right">
      <div className="workspace-split-right__menu">
        <p>What would you like to add here?</p>
        <div className="workspace-split-right__menu-buttons" role="group" aria-label="Add panel content">
          <button type="button" className="btn" onClick={() => setPicking(true)}>
            Add Doc
          </button>
          <button type="button" className="btn" onClick={() => setContent({ type: 'terminal' })}>
            Add Terminal
          </button>
        </div>
        <button type="button" className="btn btn--ghost" onClick={props.onCancelSplit}>
          Cancel
        </button>
      </div>
      {picking && (
        <DocPicker
          productId={product.id}
          exclude={props.excludeNotePath}
          excludeId={props.excludeDocumentId}
          onClose={() => setPicking(false)}
          onPick={(relativePath) => {
            setPicking(false);
            setContent({ type: 'note', relativePath });
          }}
        />
      )}
    </div>
  );
}
