import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { NoteChangedElsewhere, type ProductRecord, workspaceStore } from '../workspace';
import { AppendToDocModal } from './AppendToDocModal';
import { AppTagToolbar } from './AppTagToolbar';
import { getDocumentTag, setWorkspaceLocalStorageScope } from './recallStore';

const products = [
  { id: 'b', name: 'beta' },
  { id: 'a', name: 'Alpha' },
] as unknown as ProductRecord[];

afterEach(() => vi.restoreAllMocks());

describe('Add to existing doc', () => {
  it('puts the text on top of the chosen doc and closes', async () => {
    vi.spyOn(workspaceStore, 'listProductFiles').mockImplementation(async (id) =>
      id === 'b'
        ? [
            { filename: 'zeta', relative_path: 'docs/zeta.md', in_subfolder: false },
            { filename: 'Plan', relative_path: 'docs/Plan.md', in_subfolder: false },
            { filename: 'pic', relative_path: 'docs/pic.png', in_subfolder: false },
          ]
        : [],
    );
    vi.spyOn(workspaceStore, 'readProductNote').mockResolvedValue({ content: 'Old\n', version: 'v1' });
    const write = vi.spyOn(workspaceStore, 'writeProductFile').mockResolvedValue('sha256:0');
    const close = vi.fn();
    render(<AppendToDocModal productId="b" products={products} content="  New  " onClose={close} />);
    const [app, doc] = screen.getAllByRole('combobox');
    expect(Array.from((app as HTMLSelectElement).options).map((o) => o.text)).toEqual(['Alpha', 'beta']);
    expect(app).toHaveValue('b');
    await waitFor(() => expect(Array.from((doc as HTMLSelectElement).options).map((o) => o.text)).toEqual(['Select a doc…', 'Plan', 'zeta']));
    expect(screen.getByRole('button', { name: 'Add to doc' })).toBeDisabled();
    fireEvent.change(doc, { target: { value: 'docs/Plan.md' } });
    fireEvent.click(screen.getByRole('button', { name: 'Add to doc' }));
    await waitFor(() => expect(close).toHaveBeenCalled());
    expect(write).toHaveBeenCalledWith('b', 'docs/Plan.md', 'New\n\n---\n\nOld', 'v1');

    fireEvent.change(app, { target: { value: 'a' } });
    expect(await screen.findByText('No docs in this app yet. Save a new doc first.')).toBeInTheDocument();
  });

  it('a save of the doc landing between its read and the write is kept: the text goes on top of the newer one', async () => {
    vi.spyOn(workspaceStore, 'listProductFiles').mockResolvedValue([{ filename: 'Plan', relative_path: 'docs/Plan.md', in_subfolder: false }]);
    vi.spyOn(workspaceStore, 'readProductNote')
      .mockResolvedValueOnce({ content: 'Old', version: 'v1' })
      .mockResolvedValueOnce({ content: 'Saved meanwhile', version: 'v2' });
    const write = vi
      .spyOn(workspaceStore, 'writeProductFile')
      .mockRejectedValueOnce(new NoteChangedElsewhere({ content: 'Saved meanwhile', version: 'v2' }))
      .mockResolvedValueOnce('v3');
    const close = vi.fn();
    render(<AppendToDocModal productId="b" products={products} content="New" onClose={close} />);
    await screen.findByRole('option', { name: 'Plan' });
    fireEvent.change(screen.getAllByRole('combobox')[1], { target: { value: 'docs/Plan.md' } });
    fireEvent.click(screen.getByRole('button', { name: 'Add to doc' }));
    await waitFor(() => expect(close).toHaveBeenCalled());
    expect(write.mock.calls.map((call) => [call[2], call[3]])).toEqual([
      ['New\n\n---\n\nOld', 'v1'],
      ['New\n\n---\n\nSaved meanwhile', 'v2'],
    ]);
  });

  it('a failed write is logged and the dialog stays', async () => {
    vi.spyOn(workspaceStore, 'listProductFiles').mockResolvedValue([{ filename: 'Plan', relative_path: 'docs/Plan.md', in_subfolder: false }]);
    vi.spyOn(workspaceStore, 'readProductNote').mockResolvedValue({ content: '', version: 'v1' });
    vi.spyOn(workspaceStore, 'writeProductFile').mockRejectedValue(new Error('disk full'));
    const log = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const close = vi.fn();
    render(<AppendToDocModal productId="b" products={products} content="x" onClose={close} />);
    const doc = screen.getAllByRole('combobox')[1];
    await screen.findByRole('option', { name: 'Plan' });
    fireEvent.change(doc, { target: { value: 'docs/Plan.md' } });
    fireEvent.click(screen.getByRole('button', { name: 'Add to doc' }));
    await waitFor(() => expect(log).toHaveBeenCalledWith('Append failed:', expect.any(Error)));
    expect(close).not.toHaveBeenCalled();
    expect(screen.getByRole('button', { name: 'Add to doc' })).toBeEnabled();
  });
});

describe('the document tag control', () => {
  it('saves the tag form and follows changes', () => {
    setWorkspaceLocalStorageScope('/w/tags');
    render(<AppTagToolbar productId="p" noteRelativePath="docs/A.md" />);
    fireEvent.click(screen.getByRole('button', { name: 'Add tag' }));
    fireEvent.change(screen.getByRole('textbox', { name: 'TAG (optional)' }), { target: { value: 'plans,later' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    expect(getDocumentTag('p', 'docs/A.md')).toBe('plans later');
    expect(screen.getByRole('button', { name: 'Tag: plans later' })).toBeInTheDocument();
    setWorkspaceLocalStorageScope(null);
  });

  it('takes a phrase typed key by key and stores it trimmed', () => {
    setWorkspaceLocalStorageScope('/w/tags');
    render(<AppTagToolbar productId="p" noteRelativePath="docs/A.md" />);
    fireEvent.click(screen.getByRole('button', { name: 'Add tag' }));
    const field = screen.getByRole('textbox', { name: 'TAG (optional)' });
    for (const key of ' work home ') fireEvent.change(field, { target: { value: (field as HTMLInputElement).value + key } });
    expect(field).toHaveValue(' work home ');
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    expect(getDocumentTag('p', 'docs/A.md')).toBe('work home');
    setWorkspaceLocalStorageScope(null);
  });

  it('shows nothing for a document without a path', () => {
    const { container } = render(<AppTagToolbar productId="p" noteRelativePath="" />);
    expect(container).toBeEmptyDOMElement();
  });
});
