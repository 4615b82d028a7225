import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { createRef } from 'react';
import { afterEach, beforeEach, describe, expect, it, onTestFinished, vi } from 'vitest';
import { DocumentServicesContext, pageDocumentServices, type DocumentServices } from './documentServices';
import { FilePreviewPanel, UNSHOWN_MESSAGE, type FilePreviewPanelHandle } from './FilePreviewPanel';
import { storedStyleText } from './storedStyles';
import { NoteSurface } from './panel/noteSurface';

// A read that fails, as reading does when it runs out of stack on a note.
const failing = vi.hoisted(() => ({ render: false }));
vi.mock('./panel/noteStore', async (original) => {
  const store = await original<typeof import('./panel/noteStore')>();
  return {
    ...store,
    readShownNote: (...args: Parameters<typeof store.readShownNote>) => {
      if (failing.render) throw new RangeError('Maximum call stack size exceeded');
      return store.readShownNote(...args);
    },
  };
});

function services(log: string[], overrides: Partial<DocumentServices> = {}): DocumentServices {
  return {
    ...pageDocumentServices,
    writeProductFile: async (productId, path, content) => void log.push(`write ${productId}/${path}\n${content}`),
    writeProductBinary: async (productId, path, base64) => {
      log.push(`binary ${productId}/${path} ${base64}`);
      return path;
    },
    resolveProductPath: async (productId, path) => `/root/products/${productId}/${path}`,
    convertFileSrc: (path) => `http://asset.localhost/${encodeURIComponent(path)}`,
    openPath: async (path) => void log.push(`open ${path}`),
    openUrl: async (url) => void log.push(`url ${url}`),
    ...overrides,
  };
}

async function openEditor(content: string, s: DocumentServices) {
  const ref = createRef<FilePreviewPanelHandle>();
  render(
    <DocumentServicesContext.Provider value={s}>
      <FilePreviewPanel ref={ref} productId="garden" filename="Plan.md" relativePath="docs/Plan.md" supabaseDocumentId={null} content={content} hideHeader />
    </DocumentServicesContext.Provider>,
  );
  await settle();
  return ref;
}

async function settle(ms = 20) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

const surface = () => screen.getByTestId('file-preview-surface');
const lastWrite = (log: string[]) => log.filter((line) => line.startsWith('write ')).at(-1)?.split('\n').slice(1).join('\n');

function caretAtEnd() {
  const range = document.createRange();
  range.selectNodeContents(surface());
  range.collapse(false);
  document.getSelection()!.removeAllRanges();
  document.getSelection()!.addRange(range);
  document.dispatchEvent(new Event('selectionchange'));
}

beforeEach(() => {
  vi.useFakeTimers({ now: 1_700_000_000_000 });
});
afterEach(() => vi.useRealTimers());

describe('a doc that cannot be shown', () => {
  afterEach(() => {
    failing.render = false;
    vi.restoreAllMocks();
  });

  it('is shown as plain text, read-only, with a message, and nothing is ever written over it', async () => {
    failing.render = true;
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const log: string[] = [];
    const note = `${'> '.repeat(2_000)}deep`;
    const ref = await openEditor(note, services(log));
    expect(screen.getByRole('alert')).toHaveTextContent(UNSHOWN_MESSAGE);
    expect(surface().textContent).toBe(note);
    expect(surface()).toHaveAttribute('contenteditable', 'false');
    surface().textContent = 'a';
    fireEvent.input(surface());
    await settle(130_000);
    await act(() => ref.current!.flushSave());
    expect(log).toEqual([]);
  });
});

describe('pictures', () => {
  it('a picked picture is stored in the attachment folder, shown through the asset address, and saved as a path', async () => {
    const log: string[] = [];
    const ref = await openEditor('Intro', services(log));
    caretAtEnd();
    const input = screen.getByTestId('file-preview-image-input') as HTMLInputElement;
    const file = new File([new Uint8Array([1, 2, 3])], 'my  pic.png', { type: 'image/png' });
    Object.defineProperty(input, 'files', { value: [file], configurable: true });
    fireEvent.change(input);
    await settle();
    const stamp = /Plan-attachments\/(\d+)-my-pic/.exec(log[0])?.[1];
    expect(Number(stamp)).toBeGreaterThanOrEqual(1_700_000_000_000);
    expect(log[0]).toBe(`binary garden/docs/Plan-attachments/${stamp}-my-pic.png AQID`);
    const img = surface().querySelector('img')!;
    expect(img.getAttribute('src')).toBe(`http://asset.localhost/${encodeURIComponent(`/root/products/garden/docs/Plan-attachments/${stamp}-my-pic.png`)}`);
    expect(img.getAttribute('data-width')).toBe('100');
    expect(img.style.width).toBe('100%');
    await act(() => ref.current!.flushSave());
    expect(lastWrite(log)).toBe(`Intro\n\n![my-pic.png](docs/Plan-attachments/${stamp}-my-pic.png)`);

    fireEvent.click(img);
    fireEvent.click(screen.getByRole('button', { name: 'Medium' }));
    expect(screen.queryByRole('button', { name: 'Medium' })).toBeNull();
    await settle(2_000);
    expect(lastWrite(log)).toContain('data-width="50" alt="my-pic.png" style="max-width:100%;width:50%;" />');

    fireEvent.click(img);
    fireEvent.click(screen.getByRole('button', { name: 'View full' }));
    expect(document.querySelector('.file-attachments-fullsize-overlay img')!.getAttribute('src')).toBe(img.getAttribute('src'));
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    expect(document.querySelector('.file-attachments-fullsize-overlay')).toBeNull();
  });

  it('on open, each product picture shows its resolved address; a failure or a path leaving the product shows none and is never asked', async () => {
    const asked: string[] = [];
    const s = services([], {
      resolveProductPath: async (productId, path) => {
        asked.push(path);
        if (path === 'docs/missing.png') throw new Error('not found');
        return `/root/products/${productId}/${path}`;
      },
    });
    await openEditor('![a](docs/a.png)\n\n![m](docs/missing.png)\n\n![s](../secret.png)\n\n![r](/etc/passwd)\n\n![a again](docs/a.png)', s);
    expect(asked).toEqual(['docs/a.png', 'docs/missing.png']);
    const sources = Array.from(surface().querySelectorAll('img')).map((img) => img.getAttribute('src'));
    const a = `http://asset.localhost/${encodeURIComponent('/root/products/garden/docs/a.png')}`;
    expect(sources).toEqual([a, '', '', '', a]);
  });

  it('a picture put in shows at the width it shows at once the note is opened again', async () => {
    const log: string[] = [];
    const ref = await openEditor('Intro', services(log));
    caretAtEnd();
    const input = screen.getByTestId('file-preview-image-input') as HTMLInputElement;
    Object.defineProperty(input, 'files', { value: [new File([new Uint8Array([1])], 'dot.png', { type: 'image/png' })], configurable: true });
    fireEvent.change(input);
    await settle();
    const img = surface().querySelector('img')!;
    // A picture put in is drawn as a stored one is, with the declarations the sanitiser keeps.
    expect([img.getAttribute('data-width'), storedStyleText(img)]).toEqual(['100', 'max-width:100%;width:100%']);
    // The page's policy draws only the style object, so that is what both must agree on.
    const drawn = (img: HTMLImageElement) => ({ width: img.getAttribute('data-width'), style: img.style.cssText });
    const inserted = drawn(img);
    expect(inserted.style).toBe('max-width: 100%; width: 100%;');
    await act(() => ref.current!.flushSave());
    const saved = lastWrite(log)!;
    cleanup();
    await openEditor(saved, services([]));
    expect(drawn(surface().querySelector('img')!)).toEqual(inserted);
  });

  it('a picture put in at the end of a line, then another, each stand on a line of their own, and typing goes on after them', async () => {
    const log: string[] = [];
    const ref = await openEditor('review daily\n\nlater', services(log));
    const text = surface().querySelector('p')!.firstChild as Text;
    const range = document.createRange();
    range.setStart(text, text.length);
    document.getSelection()!.removeAllRanges();
    document.getSelection()!.addRange(range);
    document.dispatchEvent(new Event('selectionchange'));
    const input = screen.getByTestId('file-preview-image-input') as HTMLInputElement;
    const files = [new File([new Uint8Array([1])], 'chart.png', { type: 'image/png' }), new File([new Uint8Array([2])], 'b.png', { type: 'image/png' })];
    Object.defineProperty(input, 'files', { value: files, configurable: true });
    fireEvent.change(input);
    await settle();
    await act(() => ref.current!.flushSave());
    expect(lastWrite(log)).toMatch(/^review daily\n\n!\[chart\.png\]\(docs\/Plan-attachments\/\d+-chart\.png\)\n\n!\[b\.png\]\([^)]+\)\n\nlater$/);
    const caret = document.getSelection()!.getRangeAt(0);
    expect(caret.startContainer).toBe(surface().querySelectorAll('img')[1].parentElement);
  });

  it('a failed picture is logged and the next one still goes in', async () => {
    const log: string[] = [];
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    let first = true;
    await openEditor('x', services(log, {
      writeProductBinary: async (_p, path) => {
        if (first) {
          first = false;
          throw new Error('disk full');
        }
        log.push(`binary ${path}`);
        return path;
      },
    }));
    const input = screen.getByTestId('file-preview-image-input') as HTMLInputElement;
    const files = [new File([new Uint8Array([1])], 'a.png', { type: 'image/png' }), new File([new Uint8Array([2])], 'b.png', { type: 'image/png' })];
    Object.defineProperty(input, 'files', { value: files, configurable: true });
    fireEvent.change(input);
    await settle();
    expect(error).toHaveBeenCalledWith('Failed to insert image:', expect.any(Error));
    expect(log).toEqual([expect.stringMatching(/^binary docs\/Plan-attachments\/\d+-b\.png$/)]);
    expect(surface().querySelectorAll('img')).toHaveLength(1);
  });
});

describe('the surface', () => {
  it('pastes the plain text only, as escaped paragraphs', async () => {
    const log: string[] = [];
    const ref = await openEditor('', services(log));
    caretAtEnd();
    const data = { items: [], getData: (type: string) => (type === 'text/plain' ? 'one <b>\r\ntwo\n\nthree' : '<b>rich</b>') };
    fireEvent.paste(surface(), { clipboardData: data });
    await act(() => ref.current!.flushSave());
    expect(lastWrite(log)).toBe('one &lt;b>\ntwo\n\nthree');
  });

  it('Backspace inside a file link removes the whole link', async () => {
    const log: string[] = [];
    const ref = await openEditor('Before\n\n[spec.pdf](docs/Plan-attachments/spec.pdf)\n\nAfter', services(log));
    const link = surface().querySelector('a.file-attachment-link')!;
    const range = document.createRange();
    range.setStart(link.firstChild!, 2);
    document.getSelection()!.removeAllRanges();
    document.getSelection()!.addRange(range);
    fireEvent.keyDown(surface(), { key: 'Backspace' });
    expect(surface().querySelector('.file-attachment-block')).toBeNull();
    await act(() => ref.current!.flushSave());
    expect(lastWrite(log)).toBe('Before\n\nAfter');
  });

  it('a file link opens its resolved path; a web link opens in the browser, also from "Open Link"', async () => {
    const log: string[] = [];
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await openEditor('[spec.pdf](docs/spec.pdf) and [site](https://example.com/a)', services(log));
    fireEvent.click(surface().querySelector('a.file-attachment-link')!);
    await settle();
    expect(log).toEqual(['open /root/products/garden/docs/spec.pdf']);
    fireEvent.click(surface().querySelector('a.editor-link')!);
    await settle();
    expect(log.at(-1)).toBe('url https://example.com/a');
    fireEvent.contextMenu(surface().querySelector('a.editor-link')!, { clientX: 5, clientY: 6 });
    fireEvent.click(screen.getByRole('menuitem', { name: 'Open Link' }));
    await settle();
    expect(log.filter((line) => line === 'url https://example.com/a')).toHaveLength(2);
    expect(error).not.toHaveBeenCalled();
  });

  it('a link opens the address it shows, never a second one it carries', async () => {
    const log: string[] = [];
    await openEditor('[here](https://good.example/)', services(log));
    const link = surface().querySelector('a')!;
    link.setAttribute('data-href', 'https://evil.example/');
    fireEvent.click(link);
    fireEvent.contextMenu(link, { clientX: 5, clientY: 6 });
    fireEvent.click(screen.getByRole('menuitem', { name: 'Open Link' }));
    await settle();
    expect(log).toEqual(['url https://good.example/', 'url https://good.example/']);
  });

  it('a refused open is only logged', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await openEditor('[spec.pdf](docs/spec.pdf)', services([], { openPath: async () => Promise.reject('Command plugin:opener|open_path not allowed by ACL') }));
    fireEvent.click(surface().querySelector('a.file-attachment-link')!);
    await settle();
    expect(error).toHaveBeenCalledWith(expect.stringContaining('[zorva:documents]'), 'Command plugin:opener|open_path not allowed by ACL');
  });
});

describe('toolbar', () => {
  it.each([
    ['Insert', 'Insert'],
    ['Text format', 'Text format'],
    ['Text and highlight colors', 'Text and highlight colors'],
    ['Layout', 'Alignment and lists'],
    ['Doc width', 'Doc width / margins'],
  ])('the "%s" menu button shows no tooltip over its open menu, and keeps its name', async (name, tooltip) => {
    await openEditor('text', services([]));
    const button = screen.getByRole('button', { name });
    expect(button).toHaveAttribute('title', tooltip);
    fireEvent.click(button);
    expect(screen.getByRole('menu')).toBeInTheDocument();
    expect(button).not.toHaveAttribute('title');
    expect(button).toHaveAccessibleName(name);
    fireEvent.click(button);
    expect(button).toHaveAttribute('title', tooltip);
  });

  it('the Find and replace button shows no tooltip over the open find bar, and keeps its name', async () => {
    await openEditor('text', services([]));
    const button = screen.getByRole('button', { name: 'Find and replace' });
    expect(button).toHaveAttribute('title', 'Find and replace');
    fireEvent.click(button);
    expect(screen.getByRole('textbox', { name: 'Replace' })).toBeInTheDocument();
    expect(button).not.toHaveAttribute('title');
    expect(button).toHaveAccessibleName('Find and replace');
    fireEvent.click(screen.getByRole('button', { name: 'Close find' }));
    expect(button).toHaveAttribute('title', 'Find and replace');
  });

  it('every button whose face is a sign or an icon is named by a label of its own, not by its face', async () => {
    await openEditor('text', services([]));
    const toolbar = screen.getByRole('toolbar');
    const iconButtons = Array.from(toolbar.querySelectorAll('button')).filter((button) => !/[a-z]{2}/i.test(button.textContent ?? ''));
    expect(iconButtons.map((button) => button.getAttribute('aria-label'))).toEqual([
      'Decrease font size',
      'Increase font size',
      'Text format',
      'Text and highlight colors',
      'Horizontal rule',
      'Find and replace',
      'Doc width',
      'Doc Settings',
    ]);
  });

  it('a menu command at the caret where it already is leaves the selection alone, and brings back one that was lost', async () => {
    // A command never sets the selection again over the member's own: it would be where the
    // kept range is, which can be behind the keys typed since.
    await openEditor('first', services([]));
    caretAtEnd();
    const selection = document.getSelection()!;
    const reset = vi.spyOn(selection, 'removeAllRanges');
    const commands: string[] = [];
    document.execCommand = ((name: string) => {
      commands.push(`${name} in surface: ${surface().contains(selection.getRangeAt(0).startContainer)}`);
      return true;
    }) as typeof document.execCommand;
    onTestFinished(() => void Reflect.deleteProperty(document, 'execCommand'));
    fireEvent.click(screen.getByRole('button', { name: 'Layout' }));
    fireEvent.click(screen.getByRole('menuitem', { name: 'Bullet list' }));
    expect(reset).not.toHaveBeenCalled();
    // The list is the model's: the line becomes its item, and the caret stays at its end.
    expect(Array.from(surface().children, (block) => block.outerHTML.replace(/\n/g, ''))).toEqual(['<ul><li>first</li></ul>']);
    const caret = document.getSelection()!.getRangeAt(0);
    expect([caret.startContainer.textContent, caret.startOffset]).toEqual(['first', 5]);

    selection.removeAllRanges();
    selection.selectAllChildren(document.body.appendChild(document.createElement('p')));
    reset.mockClear();
    fireEvent.click(screen.getByRole('button', { name: 'Text format' }));
    fireEvent.click(screen.getByRole('menuitem', { name: 'Italic' }));
    expect(reset).toHaveBeenCalled();
    // At a caret, italic is the note's, for what is typed next there: neither command asked the engine.
    expect(commands).toEqual([]);
    surface().dispatchEvent(new InputEvent('beforeinput', { inputType: 'insertText', data: 'x', bubbles: true, cancelable: true }));
    expect(surface().innerHTML.replace(/\n/g, '')).toBe('<ul><li>first<em>x</em></li></ul>');
  });

  it('find and replace: the counter, next wraps, Replace moves on, Replace All empties the count and saves after 2 s', async () => {
    const log: string[] = [];
    await openEditor('cat **c**at dog cat', services(log));
    fireEvent.click(screen.getByRole('button', { name: 'Find and replace' }));
    fireEvent.change(screen.getByRole('textbox', { name: 'Find' }), { target: { value: 'cat' } });
    // The search runs once the keys pause, not on the key itself.
    expect(surface().querySelector('mark')).toBeNull();
    await settle(200);
    expect(screen.getByText('1 of 3')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Find previous' }));
    expect(screen.getByText('3 of 3')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Find next' }));
    expect(screen.getByText('1 of 3')).toBeInTheDocument();
    fireEvent.change(screen.getByRole('textbox', { name: 'Replace' }), { target: { value: 'cow' } });
    fireEvent.click(screen.getByRole('button', { name: 'Replace' }));
    expect(screen.getByText('1 of 2')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Replace All' }));
    expect(screen.queryByText(/ of /)).toBeNull();
    await settle(2_000);
    // The replacement takes the first mark's place, inside the bold.
    expect(lastWrite(log)).toBe('cow **cow** dog cow');
    fireEvent.click(screen.getByRole('button', { name: 'Close find' }));
    expect(surface().querySelector('mark')).toBeNull();
  });

  it('a render of the panel with the uploads sidebar open reads nothing of the surface', async () => {
    await openEditor('', services([]));
    fireEvent.click(screen.getByRole('button', { name: 'Show uploads' }));
    await settle();
    const flush = vi.spyOn(NoteSurface.prototype, 'flush');
    onTestFinished(() => flush.mockRestore());
    // A menu opened and closed renders the panel twice; the note is as it was.
    fireEvent.click(screen.getByRole('button', { name: 'Layout' }));
    fireEvent.click(screen.getByRole('button', { name: 'Layout' }));
    expect(flush).not.toHaveBeenCalled();
  });

  it('the rule goes in at the caret with its colour; the uploads sidebar lists the pictures', async () => {
    const log: string[] = [];
    const ref = await openEditor('Text ![a](docs/a.png)', services(log));
    caretAtEnd();
    fireEvent.click(screen.getByRole('button', { name: 'Horizontal rule' }));
    await act(() => ref.current!.flushSave());
    expect(lastWrite(log)).toContain('<hr class="file-preview-hr" style="border-color:#333333;border-top-color:#333333" />');
    fireEvent.click(screen.getByRole('button', { name: 'Show uploads' }));
    await settle();
    const thumb = document.querySelector('.file-attachments-sidebar img')!;
    expect(thumb.getAttribute('src')).toBe(`http://asset.localhost/${encodeURIComponent('/root/products/garden/docs/a.png')}`);
    expect(thumb.closest('button')).toHaveTextContent(/^a\.png$/);
    fireEvent.click(screen.getByRole('button', { name: 'Hide uploads' }));
    expect(document.querySelector('.file-attachments-sidebar')).toBeNull();
  });
});
