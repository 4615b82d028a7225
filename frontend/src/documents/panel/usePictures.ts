// Pictures picked, pasted or dropped are stored beside the note and put in at the caret; a pasted
// text goes in as plain paragraphs. A picture clicked gets the bar that sizes it or shows it whole.
import {
  useRef,
  useState,
  type ClipboardEvent as ReactClipboardEvent,
  type DragEvent as ReactDragEvent,
  type MutableRefObject,
  type RefObject,
} from 'react';
import { attachmentFolder, base64OfDataUrl, pastedPictureName, pickedPictureName, pictureAlt, readFileAsDataUrl } from '../attachments';
import type { DocumentServices } from '../documentServices';
import { useDismissableLayer, useEscapeLayer } from '../../shell';

const LOG_INSERT = 'Failed to insert image:';
const LOG_DROP = 'Failed to drop image:';
const LOG_PASTE = 'Failed to paste image:';

/** The caret place under a point of the window. */
function caretAt(x: number, y: number): { node: Node; offset: number } | null {
  const doc = document as Document & { caretRangeFromPoint?: (x: number, y: number) => Range | null };
  const range = doc.caretRangeFromPoint?.(x, y);
  return range ? { node: range.startContainer, offset: range.startOffset } : null;
}

export interface PictureBarPlace {
  img: HTMLImageElement;
  left: number;
  top: number;
}

export function usePictures(
  propsRef: MutableRefObject<{ productId: string; relativePath: string }>,
  services: DocumentServices,
  insertPicture: (src: string, path: string, alt: string) => void,
  insertPlainText: (text: string) => void,
  /** Runs a change of the drawing as one edit, read back into the note at once. */
  editDrawing: (change: () => void) => void,
  pictureBarRef: RefObject<Element>,
) {
  const fileInputRef = useRef<HTMLInputElement>(null);
  const [pictureBar, setPictureBar] = useState<PictureBarPlace | null>(null);
  const [fullView, setFullView] = useState<string | null>(null);
  useDismissableLayer(pictureBar !== null, () => setPictureBar(null), { parts: [pictureBarRef], focusLeave: false });
  useEscapeLayer(fullView !== null, () => setFullView(null));

  const storePicture = async (dataUrl: string, storedName: string): Promise<void> => {
    const base64 = base64OfDataUrl(dataUrl);
    if (!base64) return;
    const p = propsRef.current;
    const relative = `${attachmentFolder(p.relativePath)}/${storedName}`;
    const stored = await services.writeProductBinary(p.productId, relative, base64);
    const absolute = await services.resolveProductPath(p.productId, stored || relative);
    // A picture stands on a line of its own, as the note's text writes pictures.
    insertPicture(services.convertFileSrc(absolute), stored || relative, pictureAlt(storedName));
  };

  const storeFiles = async (files: File[], log: string) => {
    for (const file of files) {
      try {
        await storePicture(await readFileAsDataUrl(file), pickedPictureName(file.name, Date.now()));
      } catch (error) {
        console.error(log, error);
      }
    }
  };

  const onPickFiles = async () => {
    const input = fileInputRef.current;
    if (!input) return;
    await storeFiles(Array.from(input.files ?? []), LOG_INSERT);
    input.value = '';
  };

  const onPaste = (event: ReactClipboardEvent<HTMLDivElement>) => {
    event.preventDefault();
    const items = Array.from(event.clipboardData?.items ?? []);
    const picture = items.find((item) => item.type.startsWith('image/'));
    if (picture) {
      const file = picture.getAsFile();
      if (!file) return;
      const type = picture.type;
      void (async () => {
        try {
          const first = Date.now();
          await storePicture(await readFileAsDataUrl(file), pastedPictureName(type, first, Date.now()));
        } catch (error) {
          console.error(LOG_PASTE, error);
        }
      })();
      return;
    }
    const text = event.clipboardData?.getData('text/plain') ?? '';
    if (text) insertPlainText(text);
  };

  const onDragOver = (event: ReactDragEvent<HTMLDivElement>) => {
    event.preventDefault();
    if (event.dataTransfer) event.dataTransfer.dropEffect = 'copy';
  };

  const onDrop = (event: ReactDragEvent<HTMLDivElement>) => {
    event.preventDefault();
    const files = Array.from(event.dataTransfer?.files ?? []).filter((file) => file.type.startsWith('image/'));
    if (files.length) {
      void storeFiles(files, LOG_DROP);
      return;
    }
    // A dropped text goes in where it was dropped, as a pasted one does.
    const text = event.dataTransfer?.files.length ? '' : (event.dataTransfer?.getData('text/plain') ?? '');
    const at = text ? caretAt(event.clientX, event.clientY) : null;
    if (!at) return;
    const selection = document.getSelection();
    selection?.collapse(at.node, at.offset);
    insertPlainText(text);
  };

  const showPictureBar = (img: HTMLImageElement) => {
    const rect = img.getBoundingClientRect();
    setPictureBar({ img, left: rect.left + rect.width / 2 - 120, top: rect.top - 40 });
  };

  const resizePicture = (width: number) => {
    if (!pictureBar) return;
    const img = pictureBar.img;
    editDrawing(() => {
      img.style.width = `${width}%`;
      img.style.maxWidth = '100%';
      img.setAttribute('data-width', String(width));
    });
    setPictureBar(null);
  };

  const viewFull = () => {
    const src = pictureBar?.img.getAttribute('src') ?? '';
    setPictureBar(null);
    setFullView(src);
  };

  return {
    fileInputRef,
    onPickFiles,
    onPaste,
    onDragOver,
    onDrop,
    pictureBar,
    showPictureBar,
    closePictureBar: () => setPictureBar(null),
    resizePicture,
    viewFull,
    fullView,
    showFull: setFullView,
    closeFull: () => setFullView(null),
  };
}
