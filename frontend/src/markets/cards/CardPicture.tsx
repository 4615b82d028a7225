import { PictureOrLetter } from '../../design';
import { httpPicture, initialOf } from './cardModel';

/** A lazily loaded picture, or a box with the first character of the text. */
export function CardPicture({ src, text, className = 'dashboard-poly-card__picture' }: { src: string | null | undefined; text: string; className?: string }) {
  const address = httpPicture(src);
  return (
    <PictureOrLetter
      className={className}
      src={address}
      loading="lazy"
      referrerPolicy="no-referrer"
      draggable={false}
      fallback={
        <span className={`${className} ${className}--initial`} aria-hidden="true">
          {initialOf(text)}
        </span>
      }
    />
  );
}
