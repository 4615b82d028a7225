// The page's typed command table against the native command table that the build lists
// (build/zorva-invoke --list, written to build/command_list.txt): a renamed or missing argument key
// on either side fails here.
import { existsSync, readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';

const listFile = resolve(__dirname, '../../../build/command_list.txt');
const tableFile = resolve(__dirname, 'commands.ts');

function nativeCommands(text: string): Map<string, string[]> {
  const commands = new Map<string, string[]>();
  for (const line of text.split('\n')) {
    const [name, ...keys] = line.trim().split(' ');
    if (name) commands.set(name, keys);
  }
  return commands;
}

// Each member of `interface Commands`: `name: { args: NoArgs | { key: T; other?: T }; answer: … };`
function pageCommands(source: string): Map<string, string[]> {
  const body = /export interface Commands \{\n([\s\S]*?)\n\}/.exec(source)?.[1];
  if (!body) throw new Error('no Commands interface in commands.ts');
  const commands = new Map<string, string[]>();
  for (const line of body.split('\n')) {
    const member = /^\s*(\w+): \{ args: (NoArgs|\{([^{}]*)\}); answer: .*\};$/.exec(line);
    if (!member) throw new Error(`unreadable member of Commands: ${line.trim()}`);
    const keys = member[2] === 'NoArgs' ? [] : [...member[3].matchAll(/(\w+)\??:/g)].map((m) => m[1]);
    commands.set(member[1], keys);
  }
  return commands;
}

describe('the typed command table', () => {
  it('reads the page table with its keys', () => {
    const page = pageCommands(readFileSync(tableFile, 'utf8'));
    expect(page.get('fs_move_path')).toEqual(['from', 'to']);
    expect(page.get('terminal_session_start')).toEqual(['productPath']);
    expect(page.get('config_get_storage_path')).toEqual([]);
  });

  it.skipIf(!existsSync(listFile))('names native commands with their argument keys', () => {
    const native = nativeCommands(readFileSync(listFile, 'utf8'));
    expect(native.size).toBeGreaterThan(0);
    const page = pageCommands(readFileSync(tableFile, 'utf8'));
    for (const [name, keys] of page) {
      expect(native.has(name), `${name} is not a native command`).toBe(true);
      expect([...keys].sort(), `argument keys of ${name}`).toEqual([...(native.get(name) ?? [])].sort());
    }
  });
});
