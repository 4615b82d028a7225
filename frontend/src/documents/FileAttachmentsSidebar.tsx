// The uploads sidebar: every picture and file the document refers to, as thumbnails and tiles.
import { useEffect, useRef, useState } from 'react';
import { isPictureReference, pictureAlt, pictureReferences } from './attachments';
import { useDocumentServices } from './documentServices';

export interface FileAttachmentsSidebarProps {
  content: string;
  productId: string;
  onClose: () => void;
  onOpenPicture?: (src: string) => void;
}

const usedAsIs = (reference: string) => /^(data:|http|asset:)/i.test(reference);
const resolvable = (reference: string) => !reference.startsWith('/') && !reference.includes('..');

export function FileAttachmentsSidebar({ content, productId, onClose, onOpenPicture }: FileAttachmentsSidebarProps) {
  const services = useDocumentServices();
  const references = pictureReferences(content);
  // The first answer for a path is kept while the editor is open.
  const resolved = useRef(new Map<string, string>());
  const [, redraw] = useState(0);

  useEffect(() => {
    let live = true;
    for (const reference of pictureReferences(content)) {
      if (!isPictureReference(reference) || usedAsIs(reference) || !resolvable(reference)) continue;
      if (resolved.current.has(reference)) continue;
      services
        .resolveProductPath(productId, reference)
        .then((absolute) => {
          if (!resolved.current.has(reference)) resolved.current.set(reference, services.convertFileSrc(absolute));
          if (live) redraw((n) => n + 1);
        })
        .catch(() => undefined);
    }
    return () => {
      live = false;
    };
  }, [content, productId, services]);

  const sourceOf = (reference: string) => (usedAsIs(reference) ? reference : resolved.current.get(reference) ?? reference);

  return (
    <aside className="file-attachments-sidebar" aria-label="Uploads">
      <div className="file-attachments-sidebar__head">
        <span>Uploads</span>
        <button type="button" aria-label="Close uploads" onClick={onClose}>
          ×
        </button>
      </div>
      {references.length === 0 ? (
        <p className="file-attachments-sidebar__empty">No uploads</p>
      ) : (
        <div className="file-attachments-sidebar__grid">
          {references.map((reference) => {
            const segment = reference.split('/').pop() ?? '';
            if (isPictureReference(reference)) {
              const src = sourceOf(reference);
              // A stored picture is named as the editor named it, without its time stamp.
              const name = reference.startsWith('data:') ? '' : pictureAlt(segment);
              return (
                <button key={reference} type="button" className="file-attachments-thumb" title={name || undefined} onClick={() => onOpenPicture?.(src)}>
                  <img src={src} alt="" />
                  {name && <span className="file-attachments-thumb__name">{name}</span>}
                </button>
              );
            }
            return (
              <div key={reference} className="file-attachments-tile" title={segment || 'File'}>
                📄 {segment.slice(0, 12)}
              </div>
            );
          })}
        </div>
      )}
    </aside>
  );
}
