// The page's policy ignores style attributes that arrive in markup; only the style object counts.
// After every fill, insertHTML and paste, each element's stored declarations are copied into its
// style object. The engine re-serialises them (hex colours come back as rgb()), so the text as
// stored is remembered and used again for elements nobody has restyled since.

interface Stored {
  original: string;
  applied: string;
}

const storedStyles = new WeakMap<Element, Stored>();

export function applyStoredStyles(root: ParentNode): void {
  const elements: Element[] = [];
  if (root instanceof Element && root.hasAttribute('style')) elements.push(root);
  elements.push(...Array.from(root.querySelectorAll('[style]')));
  for (const element of elements) {
    const original = element.getAttribute('style') ?? '';
    const known = storedStyles.get(element);
    if (known && known.applied === original) continue; // already applied and untouched since
    const style = (element as HTMLElement).style;
    if (!style) continue;
    style.cssText = original;
    storedStyles.set(element, { original, applied: element.getAttribute('style') ?? '' });
  }
}

/** The element's declarations as stored: the original text while untouched, else the current one. */
export function storedStyleText(element: Element): string {
  const current = element.getAttribute('style') ?? '';
  const known = storedStyles.get(element);
  return known && known.applied === current ? known.original : current;
}
