import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { NoteChangedElsewhere, workspaceStore, type ProductRecord, type HostedDocument } from '../workspace';
import { DocumentServicesContext, type DocumentServices } from './documentServices';
import { DocumentPage } from './DocumentPageMount';
import { flushAll } from './editCoordinator';
import { RETRY_DELAYS_MS, SAVE_DELAY_MS } from './saveController';
import { CHANGED_ELSEWHERE_KEPT, NOT_SAVED_KEPT } from './documentPageText';
import type { NotesEditorProps } from './NotesEditor';
import { NotePreviewPanel } from './NotePreviewPanel';
import { getDocumentTag, setDocumentTag } from './recallStore';

const product = (id: string, name: string): ProductRecord => ({
  id,
  name,
  phase: 'active',
  created_at: '',
  last_modified: '',
  tags: [],
  path: '',
  visibility: 'PRIVATE',
  icon_data_base64: null,
});
const GARDEN = product('garden', 'Garden');
const ORCHARD = product('orchard', 'Orchard');

function fakeServices(files: Record<string, string>, rows: HostedDocument[] = []) {
  const log: string[] = [];
  const key = (productId: string, path: string) => `${productId}/${path}`;
  // A file's version is its text, as good as a digest here.
  const services: DocumentServices = {
    async readProductFile(productId, path) {
      const text = files[key(productId, path)];
      if (text === undefined) throw new Error('Document not found');
      return text;
    },
    async readProductNote(productId, path) {
      const content = await services.readProductFile(productId, path);
      return { content, version: `file:${content}` };
    },
    async writeProductFile(productId, path, content, base) {
      const current = files[key(productId, path)];
      if (base && base !== `file:${current}`) {
        log.push(`refused ${key(productId, path)} ${content}`);
        throw new NoteChangedElsewhere(current === undefined ? null : { content: current, version: `file:${current}` });
      }
      log.push(`write ${key(productId, path)} ${content}`);
      files[key(productId, path)] = content;
      return `file:${content}`;
    },
    async deleteProductFile(productId, path) {
      log.push(`delete ${key(productId, path)}`);
      delete files[key(productId, path)];
    },
    async renameProductFile(productId, from, to) {
      log.push(`rename ${from} -> ${to}`);
      files[key(productId, to)] = files[key(productId, from)];
      delete files[key(productId, from)];
    },
    // The store's plain move: written there at docs/<its name>, then removed here.
    async moveProductFileToProduct(productId, path, newProductId) {
      const target = `docs/${path.split('/').pop()}`;
      await services.writeProductFile(newProductId, target, await services.readProductFile(productId, path));
      await services.deleteProductFile(productId, path);
      return target;
    },
    resolveProductPath: async (productId, path) => `/ws/products/${productId}/${path}`,
    writeProductBinary: async (_productId, path) => path,
    async saveNoteAs(_productId, path, fileName, content) {
      log.push(`save-as ${path} ${fileName} ${content ?? files[key(GARDEN.id, path)]}`);
    },
    async exportNoteAsTxt(_productId, path, fileName, content) {
      log.push(`export ${path} ${fileName} ${content ?? files[key(GARDEN.id, path)]}`);
    },
    fetchDocumentById: async (id) => rows.find((row) => row.id === id) ?? null,
    fetchDocumentByPath: async (productId, path) => rows.find((row) => row.product_id === productId && row.relative_path === path) ?? null,
    async updateDocument(id, changes, base) {
      const row = rows.find((r) => r.id === id);
      if (row && changes.content !== undefined && base && base !== row.version) {
        log.push(`refused ${id} ${JSON.stringify(changes)}`);
        throw new NoteChangedElsewhere({ content: row.content, version: row.version });
      }
      log.push(`update ${id} ${JSON.stringify(changes)}`);
      if (row && changes.content !== undefined && changes.content !== row.content) {
        row.content = changes.content;
        row.version = String(Number(row.version) + 1);
      }
      if (row && changes.title !== undefined) row.title = changes.title;
      return row?.version;
    },
    async deleteDocument(id) {
      log.push(`delete-row ${id}`);
    },
    async moveDocumentToProduct(id, productId) {
      log.push(`move-row ${id} ${productId}`);
    },
    convertFileSrc: (path) => `http://asset.localhost/${encodeURIComponent(path)}`,
    openPath: async (path) => void log.push(`open ${path}`),
    openUrl: async (url) => void log.push(`url ${url}`),
    alert: (message) => void log.push(`alert ${message}`),
  };
  return { services, log, files };
}

function hostedRow(content: string): HostedDocument {
  return {
    id: 'doc-1',
    user_id: 'u',
    product_id: GARDEN.id,
    relative_path: 'docs/Plan.md',
    title: 'Plan',
    content,
    created_at: '',
    updated_at: '',
    version: '1',
  };
}

async function settle() {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(20);
  });
}

async function openPage(services: DocumentServices, overrides: Partial<NotesEditorProps> = {}) {
  const events: string[] = [];
  const props: NotesEditorProps = {
    tabId: 'home',
    product: GARDEN,
    relativePath: 'docs/Plan.md',
    documentId: null,
    products: [GARDEN, ORCHARD],
    onBack: () => events.push('back'),
    onPathChange: (path) => events.push(`path ${path}`),
    onDocumentTitleChange: (title) => events.push(`title ${title}`),
    onDeleted: () => events.push('deleted'),
    ...overrides,
  };
  const view = render(
    <DocumentServicesContext.Provider value={services}>
      <DocumentPage {...props} />
    </DocumentServicesContext.Provider>,
  );
  await settle();
  const rerender = (next: Partial<NotesEditorProps>) =>
    view.rerender(
      <DocumentServicesContext.Provider value={services}>
        <DocumentPage {...props} {...next} />
      </DocumentServicesContext.Provider>,
    );
  return { view, events, rerender };
}

const surface = () => screen.getByTestId('file-preview-surface');

function type(html: string) {
  surface().innerHTML = html;
  fireEvent.input(surface());
}

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
});
afterEach(() => {
  vi.useRealTimers();
});

describe('the notes editor page saves', () => {
  it('2,000 ms after typing, once, with the latest text; then shows "Saved …" and redraws it each minute', async () => {
    const { services, log } = fakeServices({ 'garden/docs/Plan.md': 'old' });
    await openPage(services);
    expect(surface().textContent?.trim()).toBe('old');
    type('<p>new</p>');
    await act(async () => vi.advanceTimersByTimeAsync(SAVE_DELAY_MS - 100));
    type('<p>newest</p>');
    await act(async () => vi.advanceTimersByTimeAsync(SAVE_DELAY_MS));
    expect(log).toEqual(['write garden/docs/Plan.md newest']);
    expect(screen.getByText('Saved just now')).toBeInTheDocument();
    await act(async () => vi.advanceTimersByTimeAsync(60_000));
    expect(screen.getByText('Saved 1 min ago')).toBeInTheDocument();
  });

  it('a hosted document saves through its id and an idle editor writes nothing', async () => {
    const row = hostedRow('**bold** and <span style="color:#e57373">red</span>');
    const { services, log } = fakeServices({}, [row]);
    await openPage(services, { documentId: 'doc-1', relativePath: '' });
    await act(async () => vi.advanceTimersByTimeAsync(130_000));
    expect(log).toEqual([]);
    type('<p>changed</p>');
    await act(async () => vi.advanceTimersByTimeAsync(SAVE_DELAY_MS));
    expect(log).toEqual(['update doc-1 {"content":"changed"}']);
  });

  it('Ctrl+S saves at once, but not from inside the terminal panel', async () => {
    const { services, log } = fakeServices({ 'garden/docs/Plan.md': 'old' });
    await openPage(services);
    const terminal = document.createElement('div');
    terminal.setAttribute('data-terminal-panel', '');
    const input = document.createElement('input');
    terminal.appendChild(input);
    document.body.appendChild(terminal);
    type('<p>typed</p>');
    fireEvent.keyDown(input, { key: 's', ctrlKey: true });
    await settle();
    expect(log).toEqual([]);
    fireEvent.keyDown(surface(), { key: 's', ctrlKey: true });
    await settle();
    expect(log).toEqual(['write garden/docs/Plan.md typed']);
    terminal.remove();
  });

  it('shows the empty document status bar', async () => {
    const { services } = fakeServices({ 'garden/docs/Plan.md': '' });
    await openPage(services);
    await settle();
    expect(screen.getByRole('status')).toHaveTextContent('Ln 1, 1 • Words 0 • Chars 0');
  });

  it('a failed load shows its message in place of the editor', async () => {
    const { services } = fakeServices({});
    await openPage(services);
    expect(screen.getByText('Document not found')).toHaveClass('notes-editor-error-msg');
    expect(screen.queryByTestId('file-preview-surface')).toBeNull();
  });
});

async function chooseMenu(entry: string) {
  fireEvent.click(screen.getByRole('button', { name: 'Doc options' }));
  if (entry === 'Export as TXT…') fireEvent.click(screen.getByRole('menuitem', { name: 'Export As ▶' }));
  fireEvent.click(screen.getByRole('menuitem', { name: entry }));
  await settle();
}

describe('a note typed while the backend is unreachable', () => {
  // The hosted row behind a backend that refuses every write while `offline` is set.
  function unreachable(content: string) {
    const row = hostedRow(content);
    const fake = fakeServices({}, [row]);
    const state = { offline: false };
    const update = fake.services.updateDocument;
    fake.services.updateDocument = async (id, changes) => {
      if (state.offline) throw new TypeError('Failed to fetch');
      return update(id, changes);
    };
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    return { ...fake, row, state };
  }
  const open = (services: DocumentServices) => openPage(services, { documentId: 'doc-1', relativePath: '' });
  const wait = (ms: number) => act(async () => vi.advanceTimersByTimeAsync(ms));

  it('never claims a save that did not happen, and saves by itself once the backend is back', async () => {
    const { services, row, state } = unreachable('old');
    await open(services);
    type('<p>old, saved</p>');
    await wait(SAVE_DELAY_MS);
    expect(screen.getByText('Saved just now')).toBeInTheDocument();
    state.offline = true;
    type('<p>old, saved. Typed while offline.</p>');
    await wait(SAVE_DELAY_MS);
    expect(screen.queryByText(/^Saved/)).toBeNull();
    expect(screen.getByText(NOT_SAVED_KEPT)).toBeInTheDocument();
    state.offline = false;
    await wait(RETRY_DELAYS_MS[0]);
    expect(row.content).toBe('old, saved. Typed while offline.');
    expect(screen.getByText('Saved just now')).toBeInTheDocument();
  });

  it('the text survives the editor: the next open shows it and saves it', async () => {
    const { services, row, state } = unreachable('old');
    state.offline = true;
    const page = await open(services);
    type('<p>old. Typed while offline then closed.</p>');
    page.view.unmount();
    await act(async () => {
      await flushAll();
    });
    expect(row.content).toBe('old');
    state.offline = false;
    await open(services);
    expect(surface().textContent?.trim()).toBe('old. Typed while offline then closed.');
    await wait(SAVE_DELAY_MS);
    expect(row.content).toBe('old. Typed while offline then closed.');
    expect(Object.keys(localStorage).filter((key) => key.startsWith('zorva_note_draft'))).toEqual([]);
  });

  it('a document changed elsewhere since is not written over: the kept text is offered', async () => {
    const { services, row, state, log } = unreachable('old');
    state.offline = true;
    const page = await open(services);
    type('<p>mine</p>');
    page.view.unmount();
    await act(async () => {
      await flushAll();
    });
    row.content = 'theirs';
    state.offline = false;
    await open(services);
    expect(surface().textContent?.trim()).toBe('theirs');
    await wait(SAVE_DELAY_MS);
    expect(log.filter((line) => line.startsWith('update'))).toEqual([]);
    expect(screen.getByText(/was not saved and is kept on this device; this doc has changed since/)).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Restore it' }));
    await wait(SAVE_DELAY_MS);
    expect(surface().textContent?.trim()).toBe('mine');
    expect(row.content).toBe('mine');
  });
});

describe('no typing is lost', () => {
  const cases: { action: string; run: (page: Awaited<ReturnType<typeof openPage>>) => Promise<void>; after: string }[] = [
    {
      action: 'Back',
      run: async () => {
        fireEvent.click(screen.getByRole('button', { name: 'Back' }));
        await settle();
      },
      after: 'back',
    },
    {
      action: 'Escape',
      run: async () => {
        fireEvent.keyDown(surface(), { key: 'Escape' });
        await settle();
      },
      after: 'back',
    },
    {
      action: 'rename',
      run: async () => {
        fireEvent.click(screen.getByRole('button', { name: 'Garden: Plan' }));
        const input = screen.getByRole('textbox', { name: 'Doc title' });
        fireEvent.change(input, { target: { value: 'Road map' } });
        fireEvent.keyDown(input, { key: 'Enter' });
        await settle();
      },
      after: 'rename docs/Plan.md -> docs/Road map.md',
    },
    { action: 'Save As', run: () => chooseMenu('Save As…'), after: 'save-as docs/Plan.md Plan.md latest' },
    { action: 'Export', run: () => chooseMenu('Export as TXT…'), after: 'export docs/Plan.md Plan.md latest' },
    {
      action: 'move',
      run: async () => {
        await chooseMenu('Move to Product');
        fireEvent.click(screen.getByRole('button', { name: 'Orchard' }));
        await settle();
      },
      after: 'write orchard/docs/Plan.md latest',
    },
    {
      action: 'the editor rebuilt for another document',
      run: async (page) => {
        page.rerender({ relativePath: 'docs/Other.md' });
        await settle();
      },
      after: 'shown docs/Other.md',
    },
    {
      action: 'log-out or window close (every open editor flushed)',
      run: async () => {
        await act(async () => {
          const done = flushAll();
          await vi.advanceTimersByTimeAsync(0);
          await done;
        });
      },
      after: '',
    },
    {
      action: 'unmount',
      run: async (page) => {
        page.view.unmount();
        await act(async () => {
          await flushAll();
        });
      },
      after: '',
    },
  ];

  it.each(cases)('$action writes the latest text once, before its effect', async ({ run, after }) => {
    const { services, log, files } = fakeServices({ 'garden/docs/Plan.md': 'old', 'garden/docs/Other.md': 'other' });
    const page = await openPage(services);
    page.events.forEach((e) => log.push(e));
    const onEvent = (e: string) => log.push(e);
    page.events.push = (...items: string[]) => {
      items.forEach(onEvent);
      return 0;
    };
    type('<p>latest</p>');
    await run(page);
    if (after === 'shown docs/Other.md') {
      expect(surface().textContent?.trim()).toBe('other');
      after = '';
    }
    const writes = log.filter((line) => line.startsWith('write garden/docs/Plan.md'));
    expect(writes).toEqual(['write garden/docs/Plan.md latest']);
    expect(log[0]).toBe('write garden/docs/Plan.md latest');
    if (after) expect(log.indexOf(after)).toBeGreaterThan(0);
    expect(files['garden/docs/Plan.md'] ?? files['garden/docs/Road map.md'] ?? files['orchard/docs/Plan.md']).toBe('latest');
    await act(async () => vi.advanceTimersByTimeAsync(130_000));
    expect(log.filter((line) => line.startsWith('write garden/docs/Plan.md'))).toHaveLength(1);
  });

  it('delete drops the pending text so the file does not come back, and the tag goes with it', async () => {
    const { services, log, files } = fakeServices({ 'garden/docs/Plan.md': 'old' });
    setDocumentTag('garden', 'docs/Plan.md', 'roadmap');
    const page = await openPage(services);
    type('<p>latest</p>');
    await chooseMenu('Delete');
    expect(screen.getByText("Delete 'Plan'? This cannot be undone.")).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Delete' }));
    await settle();
    expect(page.events).toEqual(['deleted']);
    page.view.unmount();
    await act(async () => vi.advanceTimersByTimeAsync(130_000));
    expect(log).toEqual(['delete garden/docs/Plan.md']);
    expect(files['garden/docs/Plan.md']).toBeUndefined();
    expect(getDocumentTag('garden', 'docs/Plan.md')).toBeNull();
  });
});

describe('the split view', () => {
  it('on and off keeps the one editor, its sidebar and every typed character, also past a slow write', async () => {
    const { services, log, files } = fakeServices({ 'garden/docs/Plan.md': 'old' });
    const write = services.writeProductFile;
    let release: (() => void) | null = null;
    services.writeProductFile = async (...args) => {
      if (log.length === 0) await new Promise<void>((resolve) => (release = resolve));
      await write(...args);
    };
    await openPage(services);
    const editing = surface();
    fireEvent.click(screen.getByRole('button', { name: 'Show uploads' }));
    type('<p>one</p>');
    fireEvent.click(screen.getByRole('button', { name: 'Split View' }));
    await settle();
    expect(release).not.toBeNull();
    type('<p>one two</p>');
    await act(async () => release?.());
    await settle();
    expect(screen.getByText('What would you like to add here?')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Split View' }));
    await settle();
    expect(screen.queryByText('What would you like to add here?')).toBeNull();
    expect(surface()).toBe(editing);
    expect(editing.textContent).toBe('one two');
    expect(screen.getByRole('button', { name: 'Hide uploads' })).toBeInTheDocument();
    expect(log).toEqual(['write garden/docs/Plan.md one', 'write garden/docs/Plan.md one two']);
    await act(async () => vi.advanceTimersByTimeAsync(130_000));
    expect(files['garden/docs/Plan.md']).toBe('one two');
  });
});

describe('Escape', () => {
  const layers: { layer: string; open: () => Promise<void>; shown: () => HTMLElement | null }[] = [
    {
      layer: 'the colour menu',
      open: async () => void fireEvent.click(screen.getByRole('button', { name: 'Text and highlight colors' })),
      shown: () => screen.queryByText('Text color'),
    },
    {
      layer: 'the document menu',
      open: async () => void fireEvent.click(screen.getByRole('button', { name: 'Doc options' })),
      shown: () => screen.queryByRole('menuitem', { name: 'Rename' }),
    },
    {
      layer: 'find and replace',
      open: async () => void fireEvent.click(screen.getByRole('button', { name: 'Find and replace' })),
      shown: () => screen.queryByRole('textbox', { name: 'Find' }),
    },
    {
      layer: 'the tag editor',
      open: async () => void fireEvent.click(screen.getByRole('button', { name: 'Add tag' })),
      shown: () => screen.queryByRole('dialog', { name: 'Edit tag' }),
    },
    { layer: 'the delete dialog', open: () => chooseMenu('Delete'), shown: () => screen.queryByText('Delete File') },
    { layer: 'the move dialog', open: () => chooseMenu('Move to Product'), shown: () => screen.queryByText('Move doc to app') },
    {
      layer: 'the settings page',
      open: async () => void fireEvent.click(screen.getByRole('button', { name: 'Doc Settings' })),
      shown: () => screen.queryByRole('heading', { name: 'Doc Settings' }),
    },
  ];

  it.each(layers)('with $layer open closes only it; the next Escape goes back', async ({ open, shown }) => {
    const { services } = fakeServices({ 'garden/docs/Plan.md': 'old' });
    const page = await openPage(services);
    await open();
    await settle();
    expect(shown()).not.toBeNull();
    fireEvent.keyDown(surface(), { key: 'Escape' });
    await settle();
    expect(shown()).toBeNull();
    expect(page.events).toEqual([]);
    fireEvent.keyDown(document.body, { key: 'Escape' });
    await settle();
    expect(page.events).toEqual(['back']);
  });

  it("in the split view's document pane closes the pane's menu first, then goes back", async () => {
    vi.spyOn(workspaceStore, 'listProductFiles').mockResolvedValue([{ relative_path: 'docs/Side.md' }] as Awaited<
      ReturnType<typeof workspaceStore.listProductFiles>
    >);
    const { services } = fakeServices({ 'garden/docs/Plan.md': 'left', 'garden/docs/Side.md': 'side' });
    const page = await openPage(services);
    fireEvent.click(screen.getByRole('button', { name: 'Split View' }));
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Add Doc' }));
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Side.md' }));
    await settle();
    const pane = screen.getAllByTestId('file-preview-surface')[1];
    expect(pane.textContent?.trim()).toBe('side');
    fireEvent.click(screen.getAllByRole('button', { name: 'Text and highlight colors' })[1]);
    expect(screen.getByText('Text color')).toBeInTheDocument();
    fireEvent.keyDown(pane, { key: 'Escape' });
    await settle();
    expect(screen.queryByText('Text color')).toBeNull();
    expect(page.events).toEqual([]);
    fireEvent.keyDown(pane, { key: 'Escape' });
    await settle();
    expect(page.events).toEqual(['back']);
    vi.restoreAllMocks();
  });
});

describe('move to product', () => {
  it("a refused move shows the store's reason in the dialog and leaves the document here", async () => {
    const { services, files } = fakeServices({ 'garden/docs/Plan.md': 'mine' });
    const moves: string[] = [];
    services.moveProductFileToProduct = async (productId, path, newProductId) => {
      moves.push(`${productId}/${path} -> ${newProductId}`);
      throw new Error('That app already has a doc named Plan.');
    };
    await openPage(services);
    await chooseMenu('Move to Product');
    fireEvent.click(screen.getByRole('button', { name: 'Orchard' }));
    await settle();
    expect(moves).toEqual(['garden/docs/Plan.md -> orchard']);
    expect(screen.getByRole('dialog', { name: 'Move doc to app' })).toHaveTextContent('That app already has a doc named Plan.');
    expect(files['garden/docs/Plan.md']).toBe('mine');
  });
});

describe('rename', () => {
  it('Escape while renaming cancels and keeps the page; a second Escape goes back', async () => {
    const { services, log } = fakeServices({ 'garden/docs/Plan.md': 'old' });
    const page = await openPage(services);
    fireEvent.click(screen.getByRole('button', { name: 'Garden: Plan' }));
    fireEvent.keyDown(screen.getByRole('textbox', { name: 'Doc title' }), { key: 'Escape' });
    await settle();
    expect(screen.queryByRole('textbox', { name: 'Doc title' })).toBeNull();
    expect(page.events).toEqual([]);
    fireEvent.keyDown(document.body, { key: 'Escape' });
    await settle();
    expect(page.events).toEqual(['back']);
    expect(log).toEqual([]);
  });

  it.each([
    ['a/b', 'docs/a-b.md'],
    ['', 'docs/note.md'],
  ])('a path document renamed to %j moves to %s, its tag with it, and the host learns the path', async (input, next) => {
    const { services, log } = fakeServices({ 'garden/docs/Plan.md': 'old' });
    setDocumentTag('garden', 'docs/Plan.md', 'roadmap');
    const page = await openPage(services);
    fireEvent.click(screen.getByRole('button', { name: 'Garden: Plan' }));
    const field = screen.getByRole('textbox', { name: 'Doc title' });
    fireEvent.change(field, { target: { value: input } });
    fireEvent.blur(field);
    await settle();
    expect(log).toEqual([`rename docs/Plan.md -> ${next}`]);
    expect(page.events).toEqual([`path ${next}`]);
    expect([getDocumentTag('garden', 'docs/Plan.md'), getDocumentTag('garden', next)]).toEqual([null, 'roadmap']);
  });

  it('a hosted document renamed to nothing is titled "Untitled"; a failure alerts', async () => {
    const { services, log } = fakeServices({}, [hostedRow('text')]);
    const page = await openPage(services, { documentId: 'doc-1', relativePath: '' });
    fireEvent.click(screen.getByRole('button', { name: 'Garden: Plan' }));
    const field = screen.getByRole('textbox', { name: 'Doc title' });
    fireEvent.change(field, { target: { value: '  ' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    await settle();
    expect(log).toEqual(['update doc-1 {"title":"Untitled"}']);
    expect(page.events).toEqual(['title Untitled']);
    expect(screen.getByRole('button', { name: 'Garden: Untitled' })).toBeInTheDocument();

    services.updateDocument = async () => {
      throw new Error('');
    };
    fireEvent.click(screen.getByRole('button', { name: 'Garden: Untitled' }));
    fireEvent.keyDown(screen.getByRole('textbox', { name: 'Doc title' }), { key: 'Enter' });
    await settle();
    expect(log).toContain('alert Rename failed');
  });
});

describe('the split-view document pane', () => {
  it('loads a docs/ path from the hosted table and saves with Ctrl+S from inside itself only', async () => {
    const row = hostedRow('hosted text');
    const { services, log } = fakeServices({}, [row]);
    render(
      <DocumentServicesContext.Provider value={services}>
        <NotePreviewPanel productId={GARDEN.id} relativePath={'docs\\Plan.md'} products={[GARDEN]} />
      </DocumentServicesContext.Provider>,
    );
    await settle();
    expect(surface().textContent?.trim()).toBe('hosted text');
    type('<p>pane</p>');
    fireEvent.keyDown(document.body, { key: 's', ctrlKey: true });
    await settle();
    expect(log).toEqual([]);
    fireEvent.keyDown(surface(), { key: 's', ctrlKey: true });
    await settle();
    expect(log).toEqual(['update doc-1 {"content":"pane"}']);
  });
});

describe('two editors of one note', () => {
  const wait = (ms: number) => act(async () => vi.advanceTimersByTimeAsync(ms));

  it('Add Doc leaves out the note open on the left, also one opened by its id', async () => {
    const row = hostedRow('left text');
    const { services } = fakeServices({}, [row]);
    vi.spyOn(workspaceStore, 'listProductFiles').mockResolvedValue([
      { filename: 'Plan', relative_path: 'docs/Plan.md', in_subfolder: false, supabase_document_id: 'doc-1' },
      { filename: 'Other', relative_path: 'docs/Other.md', in_subfolder: false, supabase_document_id: 'doc-2' },
    ]);
    await openPage(services, { documentId: 'doc-1', relativePath: '' });
    fireEvent.click(screen.getByRole('button', { name: 'Split View' }));
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Add Doc' }));
    await settle();
    const picker = screen.getByRole('dialog', { name: 'Choose doc' });
    expect(Array.from(picker.querySelectorAll('li button'), (b) => b.textContent)).toEqual(['Other.md']);
  });

  it('the second of two saves from one version is refused, said in its header, and offered on the next open', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const { services, log, files } = fakeServices({ 'garden/saved/Twin.md': 'start' });
    const pane = (key: string) => <NotePreviewPanel key={key} productId={GARDEN.id} relativePath="saved/Twin.md" products={[GARDEN]} />;
    const view = render(<DocumentServicesContext.Provider value={services}>{[pane('a'), pane('b')]}</DocumentServicesContext.Provider>);
    await settle();
    const [first, second] = screen.getAllByTestId('file-preview-surface');
    first.innerHTML = '<p>start first</p>';
    fireEvent.input(first);
    second.innerHTML = '<p>start second</p>';
    fireEvent.input(second);
    await wait(SAVE_DELAY_MS);
    expect(log).toEqual(['write garden/saved/Twin.md start first', 'refused garden/saved/Twin.md start second']);
    expect(screen.getAllByText('Saved just now')).toHaveLength(1);
    expect(screen.getAllByText(CHANGED_ELSEWHERE_KEPT)).toHaveLength(1);
    // Typed on, the refused pane still writes nothing over the other's text.
    second.innerHTML = '<p>start second, more</p>';
    fireEvent.input(second);
    await wait(SAVE_DELAY_MS + RETRY_DELAYS_MS[RETRY_DELAYS_MS.length - 1]);
    expect(files['garden/saved/Twin.md']).toBe('start first');
    view.unmount();
    await act(async () => {
      await flushAll();
    });

    render(<DocumentServicesContext.Provider value={services}>{pane('again')}</DocumentServicesContext.Provider>);
    await settle();
    expect(surface().textContent?.trim()).toBe('start first');
    fireEvent.click(screen.getByRole('button', { name: 'Restore it' }));
    await wait(SAVE_DELAY_MS);
    expect(files['garden/saved/Twin.md']).toBe('start second, more');
  });

  it('a hosted note saved elsewhere while open is not written over', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const row = hostedRow('start');
    const { services, log } = fakeServices({}, [row]);
    await openPage(services, { documentId: 'doc-1', relativePath: '' });
    type('<p>start, mine</p>');
    await wait(SAVE_DELAY_MS);
    // Another machine saves the note.
    Object.assign(row, { content: 'theirs', version: String(Number(row.version) + 1) });
    type('<p>start, mine, more</p>');
    await wait(SAVE_DELAY_MS);
    expect(log).toEqual(['update doc-1 {"content":"start, mine"}', 'refused doc-1 {"content":"start, mine, more"}']);
    expect(row.content).toBe('theirs');
    expect(screen.getByText(CHANGED_ELSEWHERE_KEPT)).toBeInTheDocument();
  });
});

describe('text a save was refused for', () => {
  it('goes with the note through a rename: the renamed note offers it', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const { services, files } = fakeServices({ 'garden/docs/Plan.md': 'old' });
    const page = await openPage(services);
    files['garden/docs/Plan.md'] = 'theirs';
    type('<p>old, mine</p>');
    await act(async () => vi.advanceTimersByTimeAsync(SAVE_DELAY_MS));
    expect(screen.getByText(CHANGED_ELSEWHERE_KEPT)).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Garden: Plan' }));
    const field = screen.getByRole('textbox', { name: 'Doc title' });
    fireEvent.change(field, { target: { value: 'Renamed' } });
    fireEvent.blur(field);
    await settle();
    expect(page.events).toEqual(['path docs/Renamed.md']);
    page.rerender({ relativePath: 'docs/Renamed.md' });
    await settle();
    expect(surface().textContent?.trim()).toBe('theirs');
    fireEvent.click(screen.getByRole('button', { name: 'Restore it' }));
    await act(async () => vi.advanceTimersByTimeAsync(SAVE_DELAY_MS));
    expect(files['garden/docs/Renamed.md']).toBe('old, mine');
  });
});
