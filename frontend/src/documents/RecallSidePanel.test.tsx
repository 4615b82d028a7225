import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ProductRecord } from '../workspace';
import { RecallSidePanel } from './RecallSidePanel';
import { readRecalls, recallsKey, setWorkspaceLocalStorageScope } from './recallStore';

const addRecallAsTask = vi.hoisted(() => vi.fn());
vi.mock('../workspace/tasksStore', () => ({ addRecallAsTask }));

const products = [{ id: 'alpha', name: 'Alpha', card_color: '#ff0000' }] as unknown as ProductRecord[];
const PNG = 'data:image/png;base64,iVBORw0KGgo=';

function mount(onToast = vi.fn()) {
  render(<RecallSidePanel open products={products} onClose={() => undefined} onToast={onToast} />);
  return onToast;
}

const textArea = () => screen.getByRole('textbox', { name: 'Recall text' });

beforeEach(() => setWorkspaceLocalStorageScope('/w/panel'));
afterEach(() => {
  setWorkspaceLocalStorageScope(null);
  addRecallAsTask.mockReset();
  vi.useRealTimers();
});

describe('the recall side panel', () => {
  it('sends with Enter, keeps the tag, and shows the list oldest first', () => {
    mount();
    expect(screen.getByText('No recalls yet. Capture something below.')).toBeInTheDocument();
    expect(screen.getByText('Ready')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Send recall' })).toBeDisabled();
    fireEvent.change(screen.getByRole('textbox', { name: 'TAG (optional)' }), { target: { value: 'ideas,' } });
    fireEvent.change(textArea(), { target: { value: '  first thought ' } });
    fireEvent.keyDown(textArea(), { key: 'Enter' });
    fireEvent.change(textArea(), { target: { value: 'second' } });
    fireEvent.click(screen.getByRole('button', { name: 'Send recall' }));
    expect(readRecalls().map((item) => [item.text, item.tag])).toEqual([
      ['second', 'ideas'],
      ['first thought', 'ideas'],
    ]);
    expect(textArea()).toHaveValue('');
    expect(screen.getByRole('textbox', { name: 'TAG (optional)' })).toHaveValue('ideas ');
    const previews = Array.from(document.querySelectorAll('.recall-item__preview')).map((node) => node.textContent);
    expect(previews).toEqual(['first thought', 'second']);
    expect(screen.getByText('Last: just now')).toBeInTheDocument();
  });

  it('Shift+Enter does not send', () => {
    mount();
    fireEvent.change(textArea(), { target: { value: 'line' } });
    fireEvent.keyDown(textArea(), { key: 'Enter', shiftKey: true });
    expect(readRecalls()).toEqual([]);
  });

  it('reloads when another window writes the scoped key', () => {
    mount();
    localStorage.setItem(recallsKey(), JSON.stringify([{ id: 'w', text: 'from the window', tag: null, timestamp: Date.now() }]));
    act(() => void window.dispatchEvent(new StorageEvent('storage', { key: 'unrelated' })));
    expect(screen.queryByText('from the window')).toBeNull();
    act(() => void window.dispatchEvent(new StorageEvent('storage', { key: recallsKey() })));
    expect(screen.getByText('from the window')).toBeInTheDocument();
  });

  it('deleting fades the item out and removes it 200 ms later', () => {
    vi.useFakeTimers();
    localStorage.setItem(recallsKey(), JSON.stringify([{ id: 'd', text: 'doomed', tag: null, timestamp: Date.now() }]));
    mount();
    fireEvent.click(screen.getByRole('button', { name: 'More actions' }));
    fireEvent.click(screen.getByRole('button', { name: 'Delete' }));
    expect(document.querySelector('.recall-item--leaving')).not.toBeNull();
    act(() => void vi.advanceTimersByTime(199));
    expect(readRecalls()).toHaveLength(1);
    act(() => void vi.advanceTimersByTime(1));
    expect(readRecalls()).toEqual([]);
  });

  it('edits text and tag in place', () => {
    localStorage.setItem(recallsKey(), JSON.stringify([{ id: 'e', text: 'draft', tag: null, timestamp: Date.now() }]));
    mount();
    fireEvent.click(screen.getByRole('button', { name: 'More actions' }));
    fireEvent.click(screen.getByRole('button', { name: 'Edit' }));
    const form = document.querySelector('.recall-item__edit') as HTMLElement;
    const [text] = Array.from(form.querySelectorAll('textarea'));
    fireEvent.change(text, { target: { value: ' final ' } });
    fireEvent.change(form.querySelector('input') as HTMLInputElement, { target: { value: 'a,b' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    expect(readRecalls()[0]).toMatchObject({ text: 'final', tag: 'a b' });
  });

  it('Move to Tasks makes a card titled by the recall and marks the recall moved', async () => {
    addRecallAsTask.mockResolvedValue({ id: 'task-1', text: 'Image recall' });
    localStorage.setItem(recallsKey(), JSON.stringify([{ id: 'm', text: '', imageDataUrl: PNG, tag: null, timestamp: 1234 }]));
    const toast = mount();
    expect(screen.getByText('Image')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'More actions' }));
    fireEvent.click(screen.getByRole('button', { name: 'Move to Tasks' }));
    fireEvent.click(screen.getByRole('button', { name: 'Alpha' }));
    await waitFor(() => expect(toast).toHaveBeenCalledWith('Added to Tasks'));
    expect(addRecallAsTask).toHaveBeenCalledWith('alpha', 'Image recall', 1234);
    expect(readRecalls()[0].movedToTask).toMatchObject({ productId: 'alpha', productName: 'Alpha', taskId: 'task-1' });
    expect(screen.getByText('Moved to: Alpha.')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'More actions' }));
    expect(screen.queryByRole('button', { name: 'Move to Tasks' })).toBeNull();
  });

  it('"Move to Tasks" takes the focus and one Escape closes it alone, adding nothing', () => {
    localStorage.setItem(recallsKey(), JSON.stringify([{ id: 'm', text: 'todo', tag: null, timestamp: 1 }]));
    mount();
    const more = screen.getByRole('button', { name: 'More actions' });
    expect(more).toHaveAttribute('title', 'More actions');
    fireEvent.click(more);
    // Its tooltip would sit over the open menu.
    expect(more).not.toHaveAttribute('title');
    fireEvent.click(screen.getByRole('button', { name: 'Move to Tasks' }));
    const dialog = screen.getByRole('dialog', { name: 'Move to Tasks' });
    expect(dialog.contains(document.activeElement)).toBe(true);
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    expect(screen.queryByRole('dialog', { name: 'Move to Tasks' })).toBeNull();
    expect(textArea()).toBeInTheDocument();
    expect(addRecallAsTask).not.toHaveBeenCalled();
  });

  it.each([
    [new Error('No task list — add a list on the Tasks tab, then try again.'), 'No task list — add a list on the Tasks tab, then try again.'],
    [{}, 'Could not add task'],
  ])('a failed move toasts %#', async (error, text) => {
    addRecallAsTask.mockRejectedValue(error);
    localStorage.setItem(recallsKey(), JSON.stringify([{ id: 'm', text: 'todo', tag: null, timestamp: 1 }]));
    const toast = mount();
    fireEvent.click(screen.getByRole('button', { name: 'More actions' }));
    fireEvent.click(screen.getByRole('button', { name: 'Move to Tasks' }));
    fireEvent.click(screen.getByRole('button', { name: 'Alpha' }));
    await waitFor(() => expect(toast).toHaveBeenCalledWith(text));
    expect(readRecalls()[0].movedToTask).toBeUndefined();
  });

  it('refuses a picture too large to keep and attaches one that fits', async () => {
    mount();
    const input = screen.getByTestId('recall-image-input') as HTMLInputElement;
    const big = new File(['x'.repeat(1_900_000)], 'big.png', { type: 'image/png' });
    fireEvent.change(input, { target: { files: [big] } });
    expect(await screen.findByRole('alert')).toHaveTextContent('That image is too large for a recall.');
    expect(screen.queryByRole('button', { name: 'Remove image' })).toBeNull();

    const small = new File([new Uint8Array([137, 80, 78, 71])], 'small.png', { type: 'image/png' });
    fireEvent.change(input, { target: { files: [small] } });
    await screen.findByRole('button', { name: 'Remove image' });
    expect(screen.queryByRole('alert')).toBeNull();
    expect(screen.getByRole('button', { name: 'Attach image' })).toBeDisabled();
    fireEvent.click(screen.getByRole('button', { name: 'Send recall' }));
    expect(readRecalls()[0]).toMatchObject({ text: '' });
    expect(readRecalls()[0].imageDataUrl).toMatch(/^data:image\/png;base64,/);
  });
});
