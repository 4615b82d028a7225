// The icon font's faces and classes; a face's file loads only once an element uses it.
import '@fortawesome/fontawesome-free/css/all.css';
import './tokens.css';
import './global.css';
export { media } from './media';
export * from './icons';
export { Placeholder } from './Placeholder';
export { PictureOrLetter } from './PictureOrLetter';
