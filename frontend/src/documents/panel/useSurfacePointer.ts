// The surface's own keys and pointer: Backspace and Delete take a file link or a picture whole; a
// file link opens its file, a web link the browser (also from the menu of a right click); a picture
// clicked gets its bar.
import {
  useState,
  type KeyboardEvent as ReactKeyboardEvent,
  type MouseEvent as ReactMouseEvent,
  type MutableRefObject,
  type RefObject,
} from 'react';
import type { DocumentServices } from '../documentServices';
import { useDismissableLayer } from '../../shell';

export interface LinkMenuPlace {
  x: number;
  y: number;
  href: string;
}

const WEB_LINK = /^(https?:|mailto:)/i;

export function useSurfacePointer(
  surfaceRef: RefObject<HTMLDivElement>,
  propsRef: MutableRefObject<{ productId: string }>,
  services: DocumentServices,
  /** Runs a change of the drawing as one edit, read back into the note at once. */
  editDrawing: (change: () => void) => void,
  showPictureBar: (img: HTMLImageElement) => void,
  editorParts: RefObject<Element>[],
) {
  const [linkMenu, setLinkMenu] = useState<LinkMenuPlace | null>(null);
  useDismissableLayer(linkMenu !== null, () => setLinkMenu(null), { parts: editorParts });

  const openUrl = (href: string) => {
    void services.openUrl(href).catch((error) => console.error('[zorva:documents] Open link failed:', error));
  };

  const onKeyDown = (event: ReactKeyboardEvent<HTMLDivElement>) => {
    if (event.key !== 'Backspace' && event.key !== 'Delete') return;
    const selection = document.getSelection();
    const anchor = selection?.anchorNode ?? null;
    if (!anchor || !surfaceRef.current?.contains(anchor)) return;
    const element = anchor instanceof Element ? anchor : anchor.parentElement;
    const block = element?.closest('.file-attachment-block');
    const picked = anchor instanceof HTMLImageElement ? anchor : null;
    const target = block && surfaceRef.current.contains(block) ? block : picked;
    if (!target) return;
    event.preventDefault();
    editDrawing(() => target.remove());
  };

  /**
   * A link is no editable text: a click on it moves neither the selection nor the focus into this
   * surface, so the keys typed next would go where the selection was, maybe another pane's note.
   * The caret goes beside the link, on the side clicked, in this surface.
   */
  const caretBeside = (link: Element, event: ReactMouseEvent) => {
    const surface = surfaceRef.current;
    const parent = link.parentNode;
    if (!surface || !parent || link.getAttribute('contenteditable') !== 'false' || !surface.contains(link)) return;
    const rects = Array.from(link.getClientRects());
    const first = rects[0];
    const before = !!first && event.clientY < first.bottom && event.clientX < first.left + first.width / 2;
    surface.focus({ preventScroll: true });
    surface.ownerDocument.getSelection()?.collapse(parent, Array.prototype.indexOf.call(parent.childNodes, link) + (before ? 0 : 1));
  };

  const onClick = (event: ReactMouseEvent<HTMLDivElement>) => {
    const target = event.target as Element;
    const attachment = target.closest('a.file-attachment-link, .file-attachment-block');
    if (attachment) {
      caretBeside(attachment, event);
      event.preventDefault();
      const path = attachment.getAttribute('data-path') ?? '';
      void services
        .resolveProductPath(propsRef.current.productId, path)
        .then((absolute) => services.openPath(absolute))
        .catch((error) => console.error('[zorva:documents] Open attachment failed:', error));
      return;
    }
    const link = target.closest('a');
    if (link) {
      caretBeside(link, event);
      const href = link.getAttribute('href') ?? '';
      if (WEB_LINK.test(href)) {
        event.preventDefault();
        openUrl(href);
      }
      return;
    }
    if (target instanceof HTMLImageElement) {
      event.preventDefault();
      showPictureBar(target);
    }
  };

  const onContextMenu = (event: ReactMouseEvent<HTMLDivElement>) => {
    const link = (event.target as Element).closest('a');
    if (!link || link.classList.contains('file-attachment-link')) return;
    const href = link.getAttribute('href') ?? '';
    if (!WEB_LINK.test(href)) return;
    event.preventDefault();
    setLinkMenu({ x: event.clientX, y: event.clientY, href });
  };

  const openLinkMenu = () => {
    if (!linkMenu) return;
    setLinkMenu(null);
    openUrl(linkMenu.href);
  };

  return { onKeyDown, onClick, onContextMenu, linkMenu, openLinkMenu, closeLinkMenu: () => setLinkMenu(null) };
}
