// Each folder under src/ is a group whose index.ts is its face: production code reaches another
// group only through that face, and no group depends on one that depends back on it, also not
// through a longer chain. Tests may reach past a face only for a module they vi.mock (and what a
// mock factory takes), or for a group's testing/ helpers.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, posix, relative, resolve, sep } from 'node:path';
import { describe, expect, it } from 'vitest';

const SOURCE_ROOT = resolve(__dirname, '..');
// Test set-up shared by every group; not a group of its own. It runs before each test file's
// vi.mock calls take hold, so it takes the modules it needs directly: a face it loaded would keep
// the unmocked modules for the whole file.
const TEST_SETUP = 'test';

type Sources = Map<string, string>; // path relative to src/, with '/', to its text

// import … from, export … from, import 'x' and import('x'); "typeof import('x')" is caught too.
const SPECIFIER =
  /\b(?:import|export)\s+(?:type\s+)?(?:[\w$*{}\s,]+?\s+from\s+)?['"]([^'"\n]+)['"]|\bimport\s*\(\s*['"]([^'"\n]+)['"]\s*\)/g;
const MOCK_CALL = /\bvi\.(?:mock|doMock)\(/g;

function withoutComments(text: string): string {
  return text.replace(/\/\*[\s\S]*?\*\//g, '').replace(/^\s*\/\/.*$/gm, '');
}

const isTestFile = (path: string) => /\.test\.tsx?$/.test(path) || path.split('/').includes('testing');

function specifiers(text: string): string[] {
  return [...withoutComments(text).matchAll(SPECIFIER)].map((match) => match[1] ?? match[2]);
}

/**
 * The text of each vi.mock(…) call: its module and its factory. A factory may need the exact
 * modules beside the one it replaces (the face would load the mocked module and wait on itself).
 */
function mockCalls(text: string): string[] {
  const source = withoutComments(text);
  const calls: string[] = [];
  for (const match of source.matchAll(MOCK_CALL)) {
    const start = (match.index ?? 0) + match[0].length;
    let depth = 1;
    let at = start;
    while (at < source.length && depth > 0) {
      if (source[at] === '(') depth += 1;
      else if (source[at] === ')') depth -= 1;
      at += 1;
    }
    calls.push(source.slice(start, at - 1));
  }
  return calls;
}

/** The module a relative specifier names, relative to src/ and without extension, or null. */
function target(from: string, specifier: string): string | null {
  if (!specifier.startsWith('.')) return null;
  const path = posix.normalize(posix.join(posix.dirname(from), specifier)).replace(/\.(tsx?|css)$/, '');
  return path.startsWith('..') ? null : path;
}

function groupOf(path: string, groups: ReadonlySet<string>): string | null {
  const [first, ...rest] = path.split('/');
  return rest.length > 0 && groups.has(first) ? first : null;
}

const isFace = (path: string, group: string) => path === group || path === `${group}/index`;

interface Findings {
  missingFaces: string[];
  reachesPastFace: string[];
  edges: Map<string, Set<string>>;
}

function checkGroups(sources: Sources, groups: ReadonlySet<string>): Findings {
  const missingFaces = [...groups].filter((group) => !sources.has(`${group}/index.ts`)).sort();
  const reachesPastFace: string[] = [];
  const edges = new Map<string, Set<string>>();
  for (const [file, text] of sources) {
    if (file.startsWith(`${TEST_SETUP}/`)) continue;
    const fromGroup = groupOf(file, groups);
    const test = isTestFile(file);
    const calls = test ? mockCalls(text) : [];
    const mocked = new Set(calls.map((call) => target(file, /^\s*['"]([^'"\n]+)['"]/.exec(call)?.[1] ?? '')));
    const inFactories = new Set(calls.flatMap((call) => specifiers(call).map((specifier) => target(file, specifier))));
    for (const specifier of specifiers(text)) {
      const module = target(file, specifier);
      if (module === null) continue;
      const toGroup = groupOf(module, groups) ?? (groups.has(module) ? module : null);
      if (toGroup === null || toGroup === fromGroup) continue;
      if (!test && fromGroup !== null) {
        if (!edges.has(fromGroup)) edges.set(fromGroup, new Set());
        edges.get(fromGroup)?.add(toGroup);
      }
      if (isFace(module, toGroup)) continue;
      if (test && (mocked.has(module) || inFactories.has(module) || module.startsWith(`${toGroup}/testing/`))) continue;
      reachesPastFace.push(`${file} imports '${specifier}'`);
    }
  }
  return { missingFaces, reachesPastFace: reachesPastFace.sort(), edges };
}

/** Every cycle in the group graph, each as a path that starts and ends at the same group. */
function groupCycles(edges: Map<string, Set<string>>): string[] {
  const cycles = new Set<string>();
  const visit = (group: string, path: string[]) => {
    for (const next of [...(edges.get(group) ?? [])].sort()) {
      const at = path.indexOf(next);
      if (at >= 0) {
        const loop = path.slice(at);
        // The same loop found from another starting group is one cycle: name it from its smallest.
        const start = loop.indexOf([...loop].sort()[0]);
        const turned = [...loop.slice(start), ...loop.slice(0, start)];
        cycles.add([...turned, turned[0]].join(' → '));
      } else {
        visit(next, [...path, next]);
      }
    }
  };
  for (const group of [...edges.keys()].sort()) visit(group, [group]);
  return [...cycles].sort();
}

function readSources(): { sources: Sources; groups: Set<string> } {
  const sources: Sources = new Map();
  const walk = (folder: string) => {
    for (const name of readdirSync(folder)) {
      const path = join(folder, name);
      if (statSync(path).isDirectory()) walk(path);
      else if (/\.tsx?$/.test(name)) sources.set(relative(SOURCE_ROOT, path).split(sep).join('/'), readFileSync(path, 'utf8'));
    }
  };
  walk(SOURCE_ROOT);
  const groups = new Set(
    readdirSync(SOURCE_ROOT).filter((name) => name !== TEST_SETUP && statSync(join(SOURCE_ROOT, name)).isDirectory()),
  );
  return { sources, groups };
}

describe('the page’s groups', () => {
  const { sources, groups } = readSources();
  const findings = checkGroups(sources, groups);

  it('each has an index.ts as its face', () => {
    expect(groups.size).toBeGreaterThan(0);
    expect(findings.missingFaces).toEqual([]);
  });

  it('reach each other only through their faces', () => {
    expect(findings.reachesPastFace).toEqual([]);
  });

  it('depend on each other without cycles', () => {
    expect(groupCycles(findings.edges)).toEqual([]);
  });
});

describe('the group check', () => {
  const groups = new Set(['low', 'mid', 'top']);
  const faces: [string, string][] = [
    ['low/index.ts', "export { a } from './a';"],
    ['mid/index.ts', "export { b } from './b';"],
    ['top/index.ts', "export { c } from './c';"],
  ];
  const check = (files: [string, string][]) => checkGroups(new Map([...faces, ...files]), groups);

  it.each([
    ['a named import', "import { a } from '../low/a';"],
    ['a type-only import', "import type { A } from '../low/a';"],
    ['a re-export', "export * from '../low/a';"],
    ['an import split over lines', "import {\n  a,\n  type A,\n} from '../low/a';"],
    ['a side-effect import', "import '../low/a';"],
    ['a dynamic import', "const { a } = await import('../low/a');"],
    ['a nested module', "import { d } from '../low/deep/d';"],
    ['another group’s test helpers', "import { fake } from '../low/testing/fake';"],
  ])('finds %s past the face', (_, line) => {
    expect(check([['mid/b.ts', line]]).reachesPastFace).toHaveLength(1);
  });

  it.each([
    ['the face by folder', "import { a } from '../low';"],
    ['the face by file', "import { a } from '../low/index';"],
    ['its own group', "import { b2 } from './b2';"],
    ['a package', "import { useState } from 'react';"],
    ['a commented-out import', "// import { a } from '../low/a';"],
  ])('accepts %s', (_, line) => {
    expect(check([['mid/b.ts', line]]).reachesPastFace).toEqual([]);
  });

  it('lets a test reach a module it mocks, what a mock factory takes, or a group’s test helpers, and nothing else', () => {
    const test = [
      "vi.mock('../low/a', async (original) => ({ ...(await original<typeof import('../low/a')>()) }));",
      "vi.mock('../low/b', async () => {",
      "  const { a2 } = await import('../low/a2');",
      "  return { b: () => a2() };",
      '});',
      "import { a } from '../low/a';",
      "import { fake } from '../low/testing/fake';",
      "import { other } from '../low/other';",
    ].join('\n');
    expect(check([['mid/b.test.ts', test]]).reachesPastFace).toEqual(["mid/b.test.ts imports '../low/other'"]);
  });

  it('names each cycle once, with its path, also through a longer chain', () => {
    const { edges } = check([
      ['low/a.ts', "import { b } from '../mid';"],
      ['mid/b.ts', "import { c } from '../top';"],
      ['top/c.ts', "import { a } from '../low';"],
    ]);
    expect(groupCycles(edges)).toEqual(['low → mid → top → low']);
  });

  it('leaves tests out of the dependency graph', () => {
    const { edges } = check([
      ['low/a.test.ts', "import { c } from '../top';"],
      ['top/c.ts', "import { a } from '../low';"],
    ]);
    expect(groupCycles(edges)).toEqual([]);
  });

  it('reports a group without a face', () => {
    const findings = checkGroups(new Map([['low/index.ts', ''], ['mid/index.ts', '']]), groups);
    expect(findings.missingFaces).toEqual(['top']);
  });
});
