import { act, fireEvent, render, renderHook, screen, waitFor } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { type ProductRecord, workspaceStore } from '../workspace';
import { register } from './editCoordinator';
import { splitPctKey } from './SplitPaneLayout';
import { pickableDocPaths, SPLIT_MENU, useSplitView, WorkspaceSplitRight, type SplitRightContent } from './WorkspaceSplitRight';

const product = { id: 'alpha', name: 'Alpha', path: '/w/products/alpha' } as ProductRecord;

function Host({ onCancel = () => undefined, start = SPLIT_MENU }: { onCancel?: () => void; start?: SplitRightContent }) {
  const [content, setContent] = useState<SplitRightContent>(start);
  return (
    <>
      <output data-testid="content">{JSON.stringify(content)}</output>
      <WorkspaceSplitRight
        product={product}
        products={[product]}
        content={content}
        setContent={setContent}
        excludeNotePath="docs/Left.md"
        onCancelSplit={onCancel}
        onNoteMovedAway={() => undefined}
        onNotesRefresh={() => undefined}
      />
    </>
  );
}

afterEach(() => vi.restoreAllMocks());

describe('the doc picker', () => {
  it('keeps note files in code-unit order without the left document', () => {
    expect(pickableDocPaths(['docs/b.md', 'docs/Left.md', 'docs/A.txt', 'docs/pic.png', 'docs/sub/c_md'], 'docs/Left.md')).toEqual([
      'docs/A.txt',
      'docs/b.md',
      'docs/sub/c_md',
    ]);
  });

  it('lists the product docs by last segment and shows the chosen one in the pane', async () => {
    vi.spyOn(workspaceStore, 'listProductFiles').mockResolvedValue([
      { filename: 'Left', relative_path: 'docs/Left.md', in_subfolder: false },
      { filename: 'Plan', relative_path: 'docs/sub/Plan.md', in_subfolder: true, folder: 'sub' },
    ]);
    vi.spyOn(workspaceStore, 'readProductNote').mockResolvedValue({ content: 'plan text', version: 'sha256:plan' });
    render(<Host />);
    fireEvent.click(screen.getByRole('button', { name: 'Add Doc' }));
    const picker = screen.getByRole('dialog', { name: 'Choose doc' });
    expect(picker).toHaveTextContent('Loading…');
    fireEvent.click(await screen.findByRole('button', { name: 'Plan.md' }));
    expect(screen.getByTestId('content')).toHaveTextContent('{"type":"note","relativePath":"docs/sub/Plan.md"}');
    expect(await screen.findByText('plan text')).toBeInTheDocument();
  });

  it('says "No docs" when there is nothing to pick', async () => {
    vi.spyOn(workspaceStore, 'listProductFiles').mockResolvedValue([{ filename: 'Left', relative_path: 'docs/Left.md', in_subfolder: false }]);
    render(<Host />);
    fireEvent.click(screen.getByRole('button', { name: 'Add Doc' }));
    expect(await screen.findByText('No docs')).toBeInTheDocument();
  });
});

describe('closing panes and the split', () => {
  it('closing the doc pane writes pending edits before the menu comes back', async () => {
    vi.spyOn(workspaceStore, 'readProductNote').mockResolvedValue({ content: 'x', version: 'sha256:x' });
    const order: string[] = [];
    let finish: () => void = () => undefined;
    const stop = register('right-pane', {
      flush: () => new Promise<void>((resolve) => (finish = () => (order.push('saved'), resolve()))),
      drop: async () => undefined,
    });
    render(<Host start={{ type: 'note', relativePath: 'docs/x.md' }} />);
    fireEvent.click(screen.getByRole('button', { name: 'Close panel' }));
    expect(screen.getByTestId('content')).toHaveTextContent('note');
    await act(async () => finish());
    await waitFor(() => expect(screen.getByTestId('content')).toHaveTextContent('{"type":"menu"}'));
    expect(order).toEqual(['saved']);
    stop();
  });

  it('Cancel turns the split off; on and off flush first, off resets the pane to the menu', async () => {
    const cancel = vi.fn();
    render(<Host onCancel={cancel} />);
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(cancel).toHaveBeenCalledOnce();

    const saves = vi.fn(async () => undefined);
    const stop = register('left', { flush: saves, drop: async () => undefined });
    const { result } = renderHook(() => useSplitView('tab-9'));
    await act(() => result.current.toggle());
    expect(saves).toHaveBeenCalledOnce();
    act(() => result.current.setContent({ type: 'terminal' }));
    expect(result.current.on).toBe(true);
    await act(() => result.current.toggle());
    expect(saves).toHaveBeenCalledTimes(2);
    expect(result.current).toMatchObject({ on: false, content: { type: 'menu' } });
    stop();
  });

  it('the share opens from the tab key and is stored when a drag ends', () => {
    sessionStorage.setItem(splitPctKey('tab-1'), '12.5');
    const { result } = renderHook(() => useSplitView('tab-1'));
    expect(result.current.leftPct).toBe(30);
    act(() => result.current.commitLeftPct(64.4));
    expect(sessionStorage.getItem('zorva-split-pct-notes-tab-1')).toBe('64');
  });
});
