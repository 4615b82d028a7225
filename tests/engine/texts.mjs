// Markdown nobody here wrote: the READMEs shipped with the page's packages and the CommonMark spec
// text (npm commonmark-spec), cut into top-level blocks so that excerpts and sized notes stay whole
// documents' pieces.
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { root } from './harness.mjs';

const modules = join(root, 'frontend/node_modules');

export const SPEC_PATH = 'commonmark-spec/spec.txt';
/**
 * The README note: the first blocks of this one up to 58 KB (52 KB: the block that follows is its
 * 38 KB HTML table of contributors), cut at a block edge.
 */
export const README_PATH = '@testing-library/jest-dom/README.md';

export function moduleText(path) {
  return readFileSync(join(modules, path), 'utf8');
}

/** Every package README of at least 2 KB, in name order: [path, text]. */
export function readmes() {
  const found = [];
  const look = (folder, prefix) => {
    for (const name of readdirSync(folder).sort()) {
      if (name.startsWith('.')) continue;
      if (name.startsWith('@') && !prefix) {
        look(join(folder, name), `${name}/`);
        continue;
      }
      const file = join(folder, name, 'README.md');
      if (existsSync(file) && statSync(file).size >= 2048) found.push([`${prefix}${name}/README.md`, readFileSync(file, 'utf8')]);
    }
  };
  look(modules, '');
  return found;
}

/**
 * The text's top-level blocks: cut at blank lines outside fenced code, so a fence, a list or an
 * HTML block separated by no blank line stays in one piece.
 */
export function blocks(text) {
  const out = [];
  let current = [];
  let fence = null;
  for (const line of text.replace(/\r\n?/g, '\n').split('\n')) {
    const marker = /^ {0,3}(`{3,}|~{3,})/.exec(line)?.[1];
    if (fence) {
      if (marker && marker[0] === fence[0] && marker.length >= fence.length && !line.trim().slice(marker.length).trim()) fence = null;
    } else if (marker) fence = marker;
    if (!fence && !line.trim()) {
      if (current.length) out.push(current.join('\n'));
      current = [];
      continue;
    }
    current.push(line);
  }
  if (current.length) out.push(current.join('\n'));
  return out;
}

/** The first whole blocks of `text` up to `bytes` characters. */
export function leading(text, bytes) {
  let out = '';
  for (const block of blocks(text)) {
    const next = out ? `${out}\n\n${block}` : block;
    if (next.length > bytes) break;
    out = next;
  }
  return out;
}

/** The three benchmark notes: a README of 52 KB, the 205 KB spec text and 1 MB. */
export function benchNotes() {
  const spec = moduleText(SPEC_PATH);
  const readme = leading(moduleText(README_PATH), 58 * 1024);
  // 1 MB of real texts: the CommonMark text, then every README, as many times over as it takes.
  const sources = [spec, ...readmes().map(([, text]) => text)];
  const pieces = [];
  let size = 0;
  for (let i = 0; size < 1024 * 1024; i++) {
    const piece = sources[i % sources.length];
    pieces.push(piece);
    size += piece.length + 2;
  }
  const large = leading(pieces.join('\n\n'), 1024 * 1024);
  return [
    { name: `${Math.round(readme.length / 1024)} KB README (${README_PATH}, first blocks)`, short: 'readme', text: readme },
    { name: '205 KB (the CommonMark spec text)', short: 'spec', text: spec },
    { name: '1 MB (the CommonMark text and package READMEs)', short: '1mb', text: large },
  ];
}

/**
 * One very long block of `bytes` characters made of the lines of real paragraphs (the CommonMark
 * text's prose, then the READMEs'): a bullet list of one item a line, a block quote of those lines,
 * or one paragraph of them broken by single line breaks.
 */
export function longBlock(kind, bytes) {
  const lines = [];
  for (const text of [moduleText(SPEC_PATH), ...readmes().map(([, t]) => t)]) {
    for (const block of blocks(text)) {
      // Prose only: lines that open no other block (a heading, list, quote, fence, table or HTML).
      if (/^\s|^[#>*+\-|<`~=\d[]/.test(block) || block.includes('\n    ')) continue;
      for (const line of block.split('\n')) if (!/^\s*([#>*+\-|<`~=\d[]|$)/.test(line)) lines.push(line.trim());
    }
  }
  const marker = { list: '- ', quote: '> ', paragraph: '' }[kind];
  let out = '';
  for (let i = 0; out.length < bytes; i = (i + 1) % lines.length) out += `${out ? '\n' : ''}${marker}${lines[i]}`;
  return out.slice(0, out.lastIndexOf('\n', bytes));
}
