import { useState, type ImgHTMLAttributes, type ReactNode } from 'react';

type PictureAttributes = Omit<ImgHTMLAttributes<HTMLImageElement>, 'src' | 'onError'>;

/**
 * A picture that gives way to its fallback (usually a name's first letter) when there is no
 * address or the picture fails to load, so a dead address never shows the engine's broken-image icon.
 */
export function PictureOrLetter({ src, fallback, alt = '', ...attributes }: PictureAttributes & { src: string | null | undefined; fallback: ReactNode }) {
  const [failed, setFailed] = useState<string | null>(null);
  if (!src || failed === src) return <>{fallback}</>;
  return <img decoding="async" {...attributes} src={src} alt={alt} onError={() => setFailed(src)} />;
}
