// What the style sheets and the served pictures promise the window, read from the files the build
// takes them from.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative, resolve } from 'node:path';
import { describe, expect, it } from 'vitest';

const SOURCE_ROOT = resolve(__dirname, '..');
const PUBLIC_ROOT = resolve(SOURCE_ROOT, '../public');

function styleSheets(folder: string): string[] {
  return readdirSync(folder).flatMap((name) => {
    const path = join(folder, name);
    if (statSync(path).isDirectory()) return styleSheets(path);
    return name.endsWith('.css') ? [path] : [];
  });
}

const OVERLAY_LEVEL = Number(/--zorva-overlay-modal-z:\s*(\d+)/.exec(readFileSync(join(SOURCE_ROOT, 'design/tokens.css'), 'utf8'))?.[1]);

/** A z-index value as a number: a plain integer or calc(var(--zorva-overlay-modal-z[, fallback]) ± n). */
function level(value: string): number {
  const text = value.replace(/var\(--zorva-overlay-modal-z(?:,\s*\d+)?\)/g, String(OVERLAY_LEVEL)).trim();
  const calc = /^calc\((\d+)\s*([+-])\s*(\d+)\)$/.exec(text);
  if (calc) return calc[2] === '+' ? Number(calc[1]) + Number(calc[3]) : Number(calc[1]) - Number(calc[3]);
  if (!/^-?\d+$/.test(text)) throw new Error(`unreadable z-index "${value}"`);
  return Number(text);
}

type Layer = { where: string; selector: string; level: number };

function layers(): Layer[] {
  return styleSheets(SOURCE_ROOT).flatMap((path) => {
    const text = readFileSync(path, 'utf8').replace(/\/\*[\s\S]*?\*\//g, '');
    return [...text.matchAll(/([^{}]+)\{([^{}]*)\}/g)].flatMap((rule) => {
      const value = /(?:^|;)\s*z-index:\s*([^;]+)/.exec(rule[2])?.[1];
      return value === undefined ? [] : [{ where: relative(SOURCE_ROOT, path), selector: rule[1].trim(), level: level(value) }];
    });
  });
}

describe('stacking', () => {
  it('draws every toast above every overlay, backdrop and panel of the page', () => {
    const all = layers();
    const toasts = all.filter((layer) => /\.toast\b|-toast\b/.test(layer.selector));
    const others = all.filter((layer) => !toasts.includes(layer));
    expect(toasts.length).toBeGreaterThan(0);
    const lowestToast = Math.min(...toasts.map((layer) => layer.level));
    const above = others.filter((layer) => layer.level >= lowestToast);
    expect(above).toEqual([]);
  });
});

/** Width and height from a PNG's header. */
function pngSize(path: string): [number, number] {
  const bytes = readFileSync(path);
  expect(bytes.subarray(1, 4).toString('latin1')).toBe('PNG');
  return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
}

describe('served pictures', () => {
  it.each([
    ['zorva-bg.png', 4096, 2243],
    ['avatar.png', 1024, 1024],
  ])('/%s is %i × %i and small on disk', (name, width, height) => {
    const path = join(PUBLIC_ROOT, name);
    expect(pngSize(path)).toEqual([width, height]);
    expect(statSync(path).size).toBeLessThan(256 * 1024);
  });
});
