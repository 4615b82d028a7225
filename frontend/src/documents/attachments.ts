// Where a document's pictures and file links live and what they are called.

/** docs/Plan.md keeps its attachments in docs/Plan-attachments. */
export function attachmentFolder(relativePath: string): string {
  const path = relativePath.replace(/\\/g, '/');
  const slash = path.lastIndexOf('/');
  const folder = slash >= 0 ? path.slice(0, slash + 1) : 'docs/';
  const name = (slash >= 0 ? path.slice(slash + 1) : path).replace(/\.md$/i, '');
  return `${folder}${name}-attachments`;
}

/** A picked or dropped file: "<t>-<name>" with white space runs as "-". */
export function pickedPictureName(fileName: string, now: number): string {
  const cleaned = fileName.replace(/\s+/g, '-');
  return `${now}-${cleaned || `image-${now}`}`;
}

/** A pasted picture: "<t>-pasted-<t>.<ext>". */
export function pastedPictureName(mediaType: string, first: number, second: number): string {
  const slash = mediaType.indexOf('/');
  let ext = slash >= 0 ? mediaType.slice(slash + 1) : 'png';
  if (ext === 'jpeg') ext = 'jpg';
  return `${first}-pasted-${second}.${ext}`;
}

/** The shown name of a stored picture: the part after its time stamp. */
export function pictureAlt(storedName: string): string {
  return storedName.replace(/^\d+-/, '');
}

const PICTURE_EXTENSIONS = new Set(['jpg', 'jpeg', 'png', 'gif', 'webp', 'bmp', 'svg']);

export function isPictureReference(reference: string): boolean {
  if (reference.startsWith('data:image/')) return true;
  const match = /\.([a-z0-9]+)$/i.exec(reference.split('?')[0]);
  return match ? PICTURE_EXTENSIONS.has(match[1].toLowerCase()) : false;
}

/** Markdown picture targets in order, then inline data pictures; each once. */
export function pictureReferences(markdown: string): string[] {
  const found: string[] = [];
  const seen = new Set<string>();
  const add = (reference: string) => {
    if (!reference || seen.has(reference)) return;
    seen.add(reference);
    found.push(reference);
  };
  for (const match of markdown.matchAll(/!\[[^\]]*\]\(\s*(<[^>]*>|[^)\s]+)(?:\s+"[^"]*")?\s*\)/g)) {
    const target = match[1];
    add(target.startsWith('<') && target.endsWith('>') ? target.slice(1, -1) : target);
  }
  for (const match of markdown.matchAll(/data:image\/[a-z0-9.+-]+;base64,[A-Za-z0-9+/=]+/gi)) add(match[0]);
  return found;
}

/** A data address's content after its first ",". */
export function base64OfDataUrl(dataUrl: string): string {
  const comma = dataUrl.indexOf(',');
  return comma >= 0 ? dataUrl.slice(comma + 1) : '';
}

export function readFileAsDataUrl(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(typeof reader.result === 'string' ? reader.result : '');
    reader.onerror = () => reject(reader.error ?? new Error('read failed'));
    reader.readAsDataURL(file);
  });
}
