// The note format: the model, its table of forms, and the four conversions between the stored
// text, the model and the editing surface.
export * from './model';
export * from './forms';
export { fromMarkdown, flattenDeepNesting, MAX_NESTING } from './fromMarkdown';
export { toMarkdown } from './toMarkdown';
export { toSurface } from './toSurface';
export { fromSurface, type StyleOf } from './fromSurface';
export { readStoredNote, writeStoredNote, noteCounts, type StoredNote, type NoteCounts } from './storedNote';
