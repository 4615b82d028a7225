// An in-memory file system behind the file commands of a fake bridge, with the native texts.
import type { FsDirEntry } from '../commands';
import type { FakeBridge } from './fakeBridge';

export interface MemoryFs {
  files: Map<string, string>;
  folders: Set<string>;
  write(path: string, text: string): void;
  read(path: string): string | undefined;
  exists(path: string): boolean;
  /** Makes the next calls of one command on one path fail with a text. */
  failOn(cmd: string, path: string, text: string): void;
}

/** The native version of a text file: "sha256:" and the digest of its UTF-8 bytes. */
async function textVersion(text: string): Promise<string> {
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', new TextEncoder().encode(text)));
  return `sha256:${Array.from(digest, (byte) => byte.toString(16).padStart(2, '0')).join('')}`;
}

const parentOf = (path: string) => path.slice(0, Math.max(path.lastIndexOf('/'), 0)) || '/';

export function attachMemoryFs(fake: FakeBridge, home = '/home/u'): MemoryFs {
  const files = new Map<string, string>();
  const folders = new Set<string>(['/']);
  const failures = new Map<string, string>();
  let clock = 1_700_000_000_000;

  const makeFolders = (path: string) => {
    let current = path;
    while (current && current !== '/' && !folders.has(current)) {
      folders.add(current);
      current = parentOf(current);
    }
  };
  const fail = (cmd: string, path: string) => {
    const text = failures.get(`${cmd} ${path}`);
    if (text !== undefined) throw text;
  };
  const below = (path: string) => (entry: string) => entry === path || entry.startsWith(`${path}/`);
  const stamps = new Map<string, number>();

  const fs: MemoryFs = {
    files,
    folders,
    write(path, text) {
      makeFolders(parentOf(path));
      files.set(path, text);
      stamps.set(path, clock++);
    },
    read: (path) => files.get(path),
    exists: (path) => files.has(path) || folders.has(path),
    failOn: (cmd, path, text) => void failures.set(`${cmd} ${path}`, text),
  };

  for (const folder of [home, `${home}/Documents`]) makeFolders(folder);

  fake.handle('fs_well_known_dirs', () => [
    { label: 'Home', path: home },
    { label: 'Documents', path: `${home}/Documents` },
  ]);
  fake.handle('fs_read_dir', ({ path }) => {
    const folder = String(path);
    fail('fs_read_dir', folder);
    if (!folders.has(folder)) throw files.has(folder) ? 'Path is not a directory' : 'No such file or directory (os error 2)';
    const entries: FsDirEntry[] = [];
    for (const child of folders) {
      if (child !== folder && parentOf(child) === folder) {
        entries.push({ name: child.slice(folder.length + 1), path: child, isDir: true, size: 0, modifiedMs: 0 });
      }
    }
    for (const [file, text] of files) {
      if (parentOf(file) === folder) {
        entries.push({ name: file.slice(folder.length + 1), path: file, isDir: false, size: text.length, modifiedMs: stamps.get(file) ?? 0 });
      }
    }
    return entries.sort((a, b) => Number(b.isDir) - Number(a.isDir) || (a.name.toLowerCase() < b.name.toLowerCase() ? -1 : 1));
  });
  fake.handle('fs_read_file', ({ path }) => {
    const file = String(path);
    fail('fs_read_file', file);
    const text = files.get(file);
    if (text === undefined) throw folders.has(file) ? 'Path is not a file' : 'No such file or directory (os error 2)';
    return text;
  });
  fake.handle('fs_write_text_file', ({ path, contents }) => {
    fail('fs_write_text_file', String(path));
    fs.write(String(path), String(contents));
    return null;
  });
  // The compare and the write in one step, as the native command does under the file's lock.
  fake.handle('fs_write_text_file_if_unchanged', async ({ path, expectedVersion, contents }) => {
    const file = String(path);
    fail('fs_write_text_file_if_unchanged', file);
    if (folders.has(file)) throw 'Path is not a file';
    const current = files.get(file);
    if (current === undefined) return { written: false, version: null, content: null };
    const version = await textVersion(current);
    if (version !== expectedVersion) return { written: false, version, content: current };
    fs.write(file, String(contents));
    return { written: true, version: await textVersion(String(contents)), content: null };
  });
  fake.handle('fs_remove_path', ({ path }) => {
    const target = String(path);
    fail('fs_remove_path', target);
    if (!fs.exists(target)) throw 'Path does not exist';
    for (const file of [...files.keys()].filter(below(target))) files.delete(file);
    for (const folder of [...folders].filter(below(target))) folders.delete(folder);
    return null;
  });
  fake.handle('fs_move_path', ({ from, to }) => {
    const source = String(from);
    const target = String(to);
    fail('fs_move_path', source);
    if (!fs.exists(source)) throw 'Source does not exist';
    if (fs.exists(target)) throw 'Destination already exists';
    makeFolders(parentOf(target));
    for (const file of [...files.keys()].filter(below(source))) {
      const text = files.get(file) as string;
      files.delete(file);
      files.set(target + file.slice(source.length), text);
    }
    for (const folder of [...folders].filter(below(source))) {
      folders.delete(folder);
      folders.add(target + folder.slice(source.length));
    }
    return null;
  });
  return fs;
}
