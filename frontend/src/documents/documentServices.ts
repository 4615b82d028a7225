// What the document editor and pages call: the store, the hosted documents by id and the shell.
// Held in a context so the components run against fakes in tests.
import { createContext, useContext } from 'react';
import { shell } from '../shell';
import {
  deleteDocument,
  fetchDocumentById,
  fetchDocumentByPath,
  moveDocumentToProduct,
  updateDocument,
  type HostedDocument,
  type NoteVersion,
  type VersionedNote,
  workspaceStore,
} from '../workspace';

export interface DocumentServices {
  readProductFile(productId: string, relativePath: string): Promise<string>;
  /** A note's text with the version a save made from it names. */
  readProductNote(productId: string, relativePath: string): Promise<VersionedNote>;
  /**
   * Answers the version of the text written. With `base`, writes only over that version of the
   * note and otherwise fails with `NoteChangedElsewhere`.
   */
  writeProductFile(productId: string, relativePath: string, content: string, base?: NoteVersion | null): Promise<NoteVersion | void>;
  deleteProductFile(productId: string, relativePath: string): Promise<void>;
  renameProductFile(productId: string, oldRelativePath: string, newRelativePath: string): Promise<void>;
  /** Moves a note to another product's docs/ folder; answers its new path. */
  moveProductFileToProduct(productId: string, relativePath: string, newProductId: string): Promise<string>;
  resolveProductPath(productId: string, relativePath: string): Promise<string>;
  writeProductBinary(productId: string, relativePath: string, base64: string): Promise<string>;
  saveNoteAs(productId: string, relativePath: string, fileName: string, content?: string): Promise<void>;
  exportNoteAsTxt(productId: string, relativePath: string, fileName: string, content?: string): Promise<void>;
  fetchDocumentById(id: string): Promise<HostedDocument | null>;
  fetchDocumentByPath(productId: string, relativePath: string): Promise<HostedDocument | null>;
  /** As `writeProductFile` for a hosted document's text; `base` applies to a new content only. */
  updateDocument(id: string, changes: { title?: string; content?: string }, base?: NoteVersion | null): Promise<NoteVersion | void>;
  deleteDocument(id: string): Promise<void>;
  moveDocumentToProduct(id: string, newProductId: string): Promise<void>;
  convertFileSrc(path: string): string;
  /** Opens a local file with the system's default application. */
  openPath(path: string): Promise<void>;
  openUrl(url: string): Promise<void>;
  alert(message: string): void;
}

export const pageDocumentServices: DocumentServices = {
  readProductFile: (...a) => workspaceStore.readProductFile(...a),
  readProductNote: (...a) => workspaceStore.readProductNote(...a),
  writeProductFile: (...a) => workspaceStore.writeProductFile(...a),
  deleteProductFile: (...a) => workspaceStore.deleteProductFile(...a),
  renameProductFile: (...a) => workspaceStore.renameProductFile(...a),
  moveProductFileToProduct: (...a) => workspaceStore.moveProductFileToProduct(...a),
  resolveProductPath: (...a) => workspaceStore.resolveProductPath(...a),
  writeProductBinary: (...a) => workspaceStore.writeProductBinary(...a),
  saveNoteAs: (...a) => workspaceStore.saveNoteAs(...a),
  exportNoteAsTxt: (...a) => workspaceStore.exportNoteAsTxt(...a),
  fetchDocumentById: (id) => fetchDocumentById(id),
  fetchDocumentByPath: (productId, path) => fetchDocumentByPath(productId, path),
  updateDocument: (id, changes, base) => updateDocument(id, changes, base),
  deleteDocument: (id) => deleteDocument(id),
  moveDocumentToProduct: (id, productId) => moveDocumentToProduct(id, productId),
  convertFileSrc: (path) => shell.convertFileSrc(path),
  openPath: async (path) => {
    await shell.plugin('opener', 'open_path', { path });
  },
  openUrl: (url) => shell.opener.openUrl(url),
  alert: (message) => window.alert(message),
};

export const DocumentServicesContext = createContext<DocumentServices>(pageDocumentServices);

export function useDocumentServices(): DocumentServices {
  return useContext(DocumentServicesContext);
}

export const errorText = (error: unknown, fallback: string): string => {
  const text = error instanceof Error ? error.message : typeof error === 'string' ? error : '';
  return text.trim() || fallback;
};
