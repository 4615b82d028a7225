// The drawing of the note's blocks on the surface: each top-level block is one top-level element,
// drawn from the model, and each element knows the block it draws (and each block its element), so
// that a pass reads only what the engine changed and keeps the elements of the blocks it did not.
import { sanitizeDocumentHtml, sanitizedDocumentNodes } from '../documentSanitizer';
import { PICTURE_PLACEHOLDER, toSurface, type Block, type Note } from '../format';
import { applyStoredStyles } from '../storedStyles';

// Lines drawn empty hold a break, so that they keep their height and the caret can stand in them.
const HOLDS_CARET = 'p, li, h1, h2, h3, h4, h5, h6, td, th';

// Spaces the engine lays out as nothing; a no-break space is text the member typed.
export const blank = (text: string | null) => /^[ \t\n\r\f]*$/.test(text ?? '');

export interface PictureAddresses {
  /** The display address of a product picture's path, when known. */
  pictureAddress: (path: string) => string | null;
  /** A picture whose address is not known yet: resolve it, then show it. */
  resolvePicture: (path: string) => void;
}

export class SurfaceDrawing {
  readonly blockOf = new WeakMap<Node, Block>();
  readonly elementOf = new WeakMap<Block, Element>();

  constructor(
    private surface: HTMLElement,
    private pictures: PictureAddresses,
  ) {}

  /** The element of one block, drawn from the model. */
  draw(block: Block): Element {
    const box = this.surface.ownerDocument.createElement('div');
    box.innerHTML = sanitizeDocumentHtml(toSurface([block]));
    const element = box.firstElementChild ?? this.surface.ownerDocument.createElement('p');
    this.finish(element);
    return this.own(element, block);
  }

  /**
   * The elements of a whole note, as `draw` draws each: one run of the sanitiser for them all,
   * each block's HTML in a box of its own, so that no block's HTML can reach into the next one's.
   */
  drawAll(note: Note): Element[] {
    const drawing = sanitizedDocumentNodes(note.map((block) => `<div>${toSurface([block])}</div>`).join(''));
    const boxes = Array.from(drawing.children);
    if (boxes.length !== note.length) return note.map((block) => this.draw(block));
    this.finish(drawing);
    return note.map((block, i) => {
      let element = boxes[i].firstElementChild;
      if (!element) this.finish((element = this.surface.ownerDocument.createElement('p')));
      return this.own(element, block);
    });
  }

  /**
   * What a drawing needs beyond its HTML, for one block or many at once: no layout newlines,
   * empty lines, pictures' addresses, stored styles.
   */
  finish(root: Element | DocumentFragment): void {
    // The HTML's layout newlines between blocks would show, as the surface keeps white space.
    const layout: Text[] = [];
    const walker = this.surface.ownerDocument.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const text = node as Text;
      if (text.data.includes('\n') && blank(text.data) && !text.parentElement?.closest('pre')) layout.push(text);
    }
    for (const text of layout) text.remove();
    const lines = Array.from(root.querySelectorAll(HOLDS_CARET));
    if (root.nodeType === Node.ELEMENT_NODE) lines.unshift(root as Element);
    for (const line of lines) {
      if (line.matches(HOLDS_CARET) && !line.firstElementChild && blank(line.textContent)) {
        line.textContent = '';
        line.appendChild(this.surface.ownerDocument.createElement('br'));
      }
    }
    for (const img of Array.from(root.querySelectorAll('img'))) {
      const src = img.getAttribute('src') ?? '';
      if (!src.startsWith(PICTURE_PLACEHOLDER)) continue;
      const path = img.getAttribute('data-path') ?? src.slice(PICTURE_PLACEHOLDER.length);
      const address = this.pictures.pictureAddress(path);
      img.setAttribute('src', address ?? '');
      if (address === null) this.pictures.resolvePicture(path);
    }
    applyStoredStyles(root);
  }

  /** `element` is the drawing of `block`. */
  own(element: Element, block: Block): Element {
    this.blockOf.set(element, block);
    this.elementOf.set(block, element);
    return element;
  }

  /** A node that is no drawing any more. */
  forget(node: Node): void {
    const block = this.blockOf.get(node);
    if (block && this.elementOf.get(block) === node) this.elementOf.delete(block);
    this.blockOf.delete(node);
  }

  /** Every picture of `path` waiting for its address shows it. */
  showPicture(path: string, address: string): void {
    for (const img of Array.from(this.surface.querySelectorAll('img'))) {
      if (img.getAttribute('data-path') === path && !img.getAttribute('src')) img.setAttribute('src', address);
    }
  }
}
