import './tokens.css';
import './global.css';
export { media } from './media';
export * from './icons';

