// Menus, pop-overs, sheets and dialogs close through the shell's layer list alone: a component that
// listened for an outside press or for Escape itself would close beside the list, out of order
// (the dialog under a menu going first, or both at once).
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative, resolve, sep } from 'node:path';
import { describe, expect, it } from 'vitest';

const SOURCE_ROOT = resolve(__dirname, '..');
// The list itself, and the window's full screen, which Escape leaves when no layer takes the key.
const ALLOWED = new Set(['shell/layers.ts', 'shell/useFullscreen.ts']);

const RULES: { what: string; pattern: RegExp }[] = [
  { what: 'a listener for presses or focus', pattern: /addEventListener\(\s*['"](?:mousedown|pointerdown|touchstart|focusin|focusout)['"]/ },
  { what: 'a check for Escape', pattern: /\bkey\s*[!=]==?\s*['"]Esc(?:ape)?['"]|['"]Esc(?:ape)?['"]\s*[!=]==?\s*[\w.]*key\b|case\s+['"]Esc(?:ape)?['"]|keyCode\s*[!=]==?\s*27\b/ },
  { what: 'a backdrop press that closes', pattern: /\.target\s*===\s*\w+\.currentTarget|\.currentTarget\s*===\s*\w+\.target/ },
];

function sources(folder: string, found: Map<string, string> = new Map()): Map<string, string> {
  for (const name of readdirSync(folder)) {
    const path = join(folder, name);
    if (statSync(path).isDirectory()) sources(path, found);
    else if (/\.tsx?$/.test(name) && !/\.test\.tsx?$/.test(name)) found.set(relative(SOURCE_ROOT, path).split(sep).join('/'), readFileSync(path, 'utf8'));
  }
  return found;
}

const withoutComments = (text: string) => text.replace(/\/\*[\s\S]*?\*\//g, '').replace(/\/\/.*$/gm, '');

/** Each rule's offending lines, as "path:line: text". */
function offences(files: Map<string, string>): Record<string, string[]> {
  const found: Record<string, string[]> = {};
  for (const { what, pattern } of RULES) {
    found[what] = [];
    for (const [path, text] of files) {
      if (ALLOWED.has(path) || path.split('/').includes('testing') || path.startsWith('test/')) continue;
      withoutComments(text)
        .split('\n')
        .forEach((line, index) => {
          if (pattern.test(line)) found[what].push(`${path}:${index + 1}: ${line.trim()}`);
        });
    }
  }
  return found;
}

describe('dismissing layers', () => {
  it('finds what it looks for', () => {
    const sample = new Map([
      ['x/Menu.tsx', "document.addEventListener('mousedown', onDown);\nif (event.key === 'Escape') close();\nonMouseDown={(e) => e.target === e.currentTarget && close()}"],
      ['x/Fine.tsx', "window.addEventListener('keydown', onKey); // 'Escape' in a comment"],
    ]);
    expect(Object.values(offences(sample)).map((lines) => lines.length)).toEqual([1, 1, 1]);
  });

  it('no component closes itself on an outside press or Escape beside the shell layer list', () => {
    const found = offences(sources(SOURCE_ROOT));
    expect(found).toEqual(Object.fromEntries(RULES.map(({ what }) => [what, []])));
  });
});
